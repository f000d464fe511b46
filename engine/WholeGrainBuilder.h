#pragma once

#include "engine/GrainSource.h"

#include <cstdint>
#include <memory>

namespace quorvel {

struct ModulatorSteps;

// The ring modulator's controls a grain is built with.
struct ModulatorControls {
    float depth = 0.0f;
    float smooth = 0.0f;
    float pitch = 0.0f;
};

// Reads a grain whole and ring-modulates it from a given phase on: the work of a grain
// that is built at once rather than as the output reaches it. It holds nothing from one
// grain to the next but its scratch for the modulator's phases, so an engine and each
// worker thread that builds its grains ahead have one each and build the same bits.
class WholeGrainBuilder {
public:
    explicit WholeGrainBuilder(float sampleRate);   // CT: allocates the phase scratch
    ~WholeGrainBuilder();                           // CT
    WholeGrainBuilder(const WholeGrainBuilder&) = delete;
    WholeGrainBuilder& operator=(const WholeGrainBuilder&) = delete;

    // grain[0 .. n) read from `source` (`plain` as source.readsPlainData(n)) and
    // modulated with `controls`; `phase` is the modulator's phase before the first
    // frame and after the last.                                             // RT
    void build(float* grain, const GrainSource& source, std::uint32_t n, bool plain,
               const ModulatorControls& controls, float& phase);

    // The phase recursion over grain[0 .. n), from `phase` on, with the steps of
    // `params` (its grain pointer unused); with `modulate`, every frame is
    // ring-modulated in place by the sine of its phase as the recursion passes it.  // RT
    void runPhase(float* grain, std::uint32_t n, const ModulatorSteps& params, bool modulate, float depth, float dry,
                  float& phase);

    static constexpr std::uint32_t kPhaseScratch = 2048;

private:
    enum class ModMode { phaseOnly, fixedPhase, full };
    template <ModMode mode>
    void modulate(float* grain, std::uint32_t n, const ModulatorControls& controls, float& phase);

    float sampleRate_;
    std::unique_ptr<float[]> phaseScratch_;   // the phases of up to kPhaseScratch frames
};

} // namespace quorvel
