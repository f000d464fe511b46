#pragma once

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

#include <cstdint>

namespace quorvel {

// Sets flush-to-zero and denormals-are-zero for the current thread while it lives and
// puts back whatever mode the caller had. A tail decaying into subnormal floats costs
// several times the CPU of normal numbers; with both set such values are zero instead.
// Placed at the top of every render entry.                                   // RT
class DenormalGuard {
public:
#if defined(__SSE__) || defined(__x86_64__)
    // MXCSR bit 15 flushes results, bit 6 treats subnormal inputs as zero.
    static constexpr unsigned kFlushBits = 0x8040u;

    DenormalGuard() : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | kFlushBits); }
    ~DenormalGuard() { _mm_setcsr(saved_); }
    static bool active() { return (_mm_getcsr() & kFlushBits) == kFlushBits; }

private:
    unsigned saved_;
#elif defined(__aarch64__)
    // FPCR.FZ (bit 24) does both for single and double precision.
    static constexpr std::uint64_t kFlushBits = std::uint64_t{1} << 24;

    DenormalGuard() : saved_(read()) { write(saved_ | kFlushBits); }
    ~DenormalGuard() { write(saved_); }
    static bool active() { return (read() & kFlushBits) != 0; }

private:
    static std::uint64_t read()
    {
        std::uint64_t v;
        asm volatile("mrs %0, fpcr" : "=r"(v));
        return v;
    }
    static void write(std::uint64_t v) { asm volatile("msr fpcr, %0" : : "r"(v)); }
    std::uint64_t saved_;
#else
    DenormalGuard() = default;
    static bool active() { return false; }
#endif

public:
    DenormalGuard(const DenormalGuard&) = delete;
    DenormalGuard& operator=(const DenormalGuard&) = delete;
};

} // namespace quorvel
