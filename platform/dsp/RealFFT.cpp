#include "platform/dsp/RealFFT.h"

#include <fftw3.h>

#include <mutex>
#include <new>
#include <stdexcept>
#include <string>

namespace quorvel {

namespace {

// FFTW's planner keeps global state; every plan creation and destruction in the
// process goes through this one lock. Executing a plan needs no lock.
std::mutex& plannerMutex()
{
    static std::mutex m;
    return m;
}

fftwf_complex* asComplex(float* p) { return reinterpret_cast<fftwf_complex*>(p); }

} // namespace

RealFFT::~RealFFT() { release(); }

void RealFFT::release()
{
    {
        std::lock_guard<std::mutex> lock(plannerMutex());
        for (void* p : forwardPlans_)
            if (p)
                fftwf_destroy_plan(static_cast<fftwf_plan>(p));
        for (void* p : inversePlans_)
            if (p)
                fftwf_destroy_plan(static_cast<fftwf_plan>(p));
    }
    forwardPlans_.clear();
    inversePlans_.clear();
    fftwf_free(time_);
    fftwf_free(spectrum_);
    time_ = nullptr;
    spectrum_ = nullptr;
    maxLog2_ = 0;
}

void RealFFT::allocate(std::uint32_t maxLog2Size)
{
    if (maxLog2Size > kMaxLog2Size)
        throw std::invalid_argument("RealFFT::allocate: size 2^" + std::to_string(maxLog2Size)
                                    + " is above the largest supported 2^"
                                    + std::to_string(kMaxLog2Size) + "; ask for a smaller grain");
    release();
    if (maxLog2Size == 0)
        return;

    const std::size_t n = std::size_t{1} << maxLog2Size;
    time_ = fftwf_alloc_real(n);
    spectrum_ = reinterpret_cast<float*>(fftwf_alloc_complex(n / 2 + 1));
    if (!time_ || !spectrum_) {
        release();
        throw std::bad_alloc();
    }
    for (std::size_t i = 0; i < n; ++i)
        time_[i] = 0.0f;
    for (std::size_t i = 0; i < n + 2; ++i)
        spectrum_[i] = 0.0f;

    forwardPlans_.assign(maxLog2Size + 1, nullptr);
    inversePlans_.assign(maxLog2Size + 1, nullptr);
    bool planned = true;
    {
        std::lock_guard<std::mutex> lock(plannerMutex());
        // Every size shares the largest buffers, so every plan sees the same alignment
        // and may be executed on them through the new-array interface.
        for (std::uint32_t l = 1; l <= maxLog2Size && planned; ++l) {
            const int size = 1 << l;
            forwardPlans_[l] = fftwf_plan_dft_r2c_1d(size, time_, asComplex(spectrum_), FFTW_ESTIMATE);
            inversePlans_[l] = fftwf_plan_dft_c2r_1d(size, asComplex(spectrum_), time_, FFTW_ESTIMATE);
            planned = forwardPlans_[l] && inversePlans_[l];
        }
    }
    if (!planned) {
        release();
        throw std::bad_alloc();
    }
    maxLog2_ = maxLog2Size;
}

void RealFFT::forward(std::uint32_t log2Size, float* realp, float* imagp)
{
    const std::uint32_t half = 1u << (log2Size - 1);
    fftwf_execute_dft_r2c(static_cast<fftwf_plan>(forwardPlans_[log2Size]), time_, asComplex(spectrum_));
    const float* s = spectrum_;
    realp[0] = 2.0f * s[0];
    imagp[0] = 2.0f * s[2 * half];
    for (std::uint32_t k = 1; k < half; ++k) {
        realp[k] = 2.0f * s[2 * k];
        imagp[k] = 2.0f * s[2 * k + 1];
    }
}

void RealFFT::inverse(std::uint32_t log2Size, const float* realp, const float* imagp)
{
    const std::uint32_t half = 1u << (log2Size - 1);
    float* s = spectrum_;
    // FFTW's c2r reads the half spectrum X[0 .. N/2] of a Hermitian sequence and sums
    // all N terms, which is exactly Y0 + YN·(−1)^n + 2·Σ Re(Y[k]·e^(2πikn/N)).
    s[0] = realp[0];
    s[1] = 0.0f;
    s[2 * half] = imagp[0];
    s[2 * half + 1] = 0.0f;
    for (std::uint32_t k = 1; k < half; ++k) {
        s[2 * k] = realp[k];
        s[2 * k + 1] = imagp[k];
    }
    fftwf_execute_dft_c2r(static_cast<fftwf_plan>(inversePlans_[log2Size]), asComplex(spectrum_), time_);
}

} // namespace quorvel
