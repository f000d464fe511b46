// A performance from arbitrary bytes: MIDI messages of every kind (notes, pedals,
// bends, controllers, bytes with the wrong bits set), parameter values of any bit
// pattern (NaN, infinities, far outside 0..1) and slices of any length, all on a
// loaded sample. Every sample rendered must be a finite number.

#include "fuzz/FuzzInput.h"
#include "fuzz/FuzzInstrument.h"
#include "plugin/QuorvelParameters.h"
#include "plugin/QuorvelProperties.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace quorvel;
    fuzz::FuzzInput input(data, size);
    fuzz::FuzzInstrument& instrument = fuzz::FuzzInstrument::prepared();
    instrument.handOverSample(1 + input.word() % 20000);
    const AudioUnit unit = instrument.unit();
    for (int step = 0; step < 64 && !input.empty(); ++step) {
        const std::uint8_t op = input.byte();
        switch (op % 4) {
        case 0:
        case 1:
            MusicDeviceMIDIEvent(unit, input.byte(), input.byte(), input.byte(), 0);
            break;
        case 2: {
            const AudioUnitParameterID id = input.byte() % (kNumberOfParameters + 2);
            const float value = (op & 0x80) ? input.anyFloat() : float(input.byte()) / 255.0f;
            AudioUnitSetParameter(unit, id, kAudioUnitScope_Global, 0, value, 0);
            break;
        }
        case 3: {
            // Slices are few but may be long, so that long grains get to sound.
            const std::uint32_t slices = 1 + input.byte() % 8;
            for (std::uint32_t i = 0; i < slices; ++i)
                instrument.render(1 + input.word() % fuzz::FuzzInstrument::kMaxFrames);
            if (op & 0x40) {
                const UInt32 bounds[2] = {input.word() % 30000, input.word() % 30000};
                AudioUnitSetProperty(unit, kQuorvelProperty_LoopBounds, kAudioUnitScope_Global, 0, bounds,
                                     sizeof bounds);
            }
            break;
        }
        }
    }
    instrument.render(fuzz::FuzzInstrument::kMaxFrames);
    return 0;
}
