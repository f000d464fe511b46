#include "spectral/FrequencyShifter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

namespace {

std::atomic<long> allocations{0};

// Kept out of line so that the compiler does not pair a malloc it can see with the
// delete operators below and warn about a mismatch the replacement makes deliberate.
[[gnu::noinline]] void* countedAllocation(std::size_t size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size ? size : 1);
}

[[gnu::noinline]] void release(void* p) { std::free(p); }

} // namespace

void* operator new(std::size_t size)
{
    if (void* p = countedAllocation(size))
        return p;
    throw std::bad_alloc();
}

void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }

namespace quorvel {
namespace {

TEST(FrequencyShifterAllocation, ProcessAllocatesNothing)
{
    FrequencyShifter s(44100.0f);
    s.allocateFFTBuffer(13230);
    std::vector<float> grain(13230, 0.1f), window(13230, 1.0f);
    s.setDryWet(0.5f);
    s.setShiftFrequency(250.0f);
    struct Setting { float spread, clip; };
    for (const Setting& set : {Setting{0.0f, 0.0f}, Setting{0.5f, 0.0f}, Setting{1.0f, 0.7f}}) {
        s.setPhaseRandomization(set.spread);
        s.setSpectralClip(set.clip);
        for (std::uint32_t count : {13230u, 441u, 1u}) {
            const long before = allocations.load();
            s.process(window.data(), grain.data(), count);
            s.reset();
            EXPECT_EQ(allocations.load(), before) << "spread " << set.spread << ", count " << count;
        }
    }
}

} // namespace
} // namespace quorvel
