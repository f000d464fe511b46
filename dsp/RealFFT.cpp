#include "dsp/RealFFT.h"

#include <fftw3.h>

#include <algorithm>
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
    fftwf_free(real_);
    fftwf_free(imag_);
    time_ = nullptr;
    real_ = nullptr;
    imag_ = nullptr;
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
    real_ = fftwf_alloc_real(n / 2 + 1);
    imag_ = fftwf_alloc_real(n / 2 + 1);
    if (!time_ || !real_ || !imag_) {
        release();
        throw std::bad_alloc();
    }
    std::fill(time_, time_ + n, 0.0f);
    std::fill(real_, real_ + n / 2 + 1, 0.0f);
    std::fill(imag_, imag_ + n / 2 + 1, 0.0f);

    forwardPlans_.assign(maxLog2Size + 1, nullptr);
    inversePlans_.assign(maxLog2Size + 1, nullptr);
    bool planned = true;
    {
        std::lock_guard<std::mutex> lock(plannerMutex());
        // Every size runs on the same largest buffers, the ones it was planned for.
        // The split-array form hands the spectrum over as separate real and imaginary
        // arrays, which the per-bin loops read with unit stride.
        for (std::uint32_t l = 1; l <= maxLog2Size && planned; ++l) {
            fftwf_iodim dim{1 << l, 1, 1};
            forwardPlans_[l] = fftwf_plan_guru_split_dft_r2c(1, &dim, 0, nullptr, time_, real_, imag_, FFTW_ESTIMATE);
            inversePlans_[l] = fftwf_plan_guru_split_dft_c2r(1, &dim, 0, nullptr, real_, imag_, time_, FFTW_ESTIMATE);
            planned = forwardPlans_[l] && inversePlans_[l];
        }
    }
    if (!planned) {
        release();
        throw std::bad_alloc();
    }
    maxLog2_ = maxLog2Size;
}

void RealFFT::forwardHalfSpectrum(std::uint32_t log2Size)
{
    fftwf_execute(static_cast<fftwf_plan>(forwardPlans_[log2Size]));
}

void RealFFT::inverseHalfSpectrum(std::uint32_t log2Size)
{
    fftwf_execute(static_cast<fftwf_plan>(inversePlans_[log2Size]));
}

void RealFFT::forward(std::uint32_t log2Size, float* realp, float* imagp)
{
    // The packed layout holds 2·X, with the real Nyquist term in place of the (zero)
    // imaginary part of X[0]. Doubling is exact.
    const std::uint32_t half = 1u << (log2Size - 1);
    forwardHalfSpectrum(log2Size);
    realp[0] = 2.0f * real_[0];
    imagp[0] = 2.0f * real_[half];
    for (std::uint32_t k = 1; k < half; ++k) {
        realp[k] = 2.0f * real_[k];
        imagp[k] = 2.0f * imag_[k];
    }
}

void RealFFT::inverse(std::uint32_t log2Size, const float* realp, const float* imagp)
{
    // FFTW's c2r reads the half spectrum X[0 .. N/2] of a Hermitian sequence and sums all
    // N terms, which is exactly Y0 + YN·(−1)^n + 2·Σ Re(Y[k]·e^(2πikn/N)).
    const std::uint32_t half = 1u << (log2Size - 1);
    real_[0] = realp[0];
    imag_[0] = 0.0f;
    real_[half] = imagp[0];
    imag_[half] = 0.0f;
    for (std::uint32_t k = 1; k < half; ++k) {
        real_[k] = realp[k];
        imag_[k] = imagp[k];
    }
    inverseHalfSpectrum(log2Size);
}

} // namespace quorvel
