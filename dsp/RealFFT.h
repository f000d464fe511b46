#pragma once

#include <cstdint>
#include <vector>

namespace quorvel {

// Real FFT of every power-of-two size from 2 up to an allocated maximum, in the packed
// split-complex layout and with the scaling the spectral code is written against.
//
// For a size N = 2^log2Size and a real input x[0..N):
//   forward:  X[k] = Σ x[n]·e^(−2πikn/N); realp[0] = 2·X[0], imagp[0] = 2·X[N/2]
//             (both real), and realp[k] + i·imagp[k] = 2·X[k] for 1 ≤ k < N/2.
//   inverse:  y[n] = Y0 + YN·(−1)^n + 2·Σ(k = 1 .. N/2 − 1) Re(Y[k]·e^(2πikn/N)) with
//             Y0 = realp[0], YN = imagp[0], Y[k] = realp[k] + i·imagp[k].
// A forward transform followed by the inverse scales the signal by 2N.
//
// allocate() makes the FFTW plans for every size and the aligned buffers they run on;
// forward() and inverse() only execute existing plans, so they allocate nothing, take
// no lock and give the same bytes for the same input in every run (the plans are made
// by estimate, never by timing). Planning is serialised process-wide, as FFTW's planner
// is not thread-safe.
class RealFFT {
public:
    static constexpr std::uint32_t kMaxLog2Size = 30;

    RealFFT() = default;   // CT: no plans, no buffers
    ~RealFFT();            // CT
    RealFFT(const RealFFT&) = delete;
    RealFFT& operator=(const RealFFT&) = delete;

    // Plans every size 2^1 .. 2^maxLog2Size, replacing any earlier allocation; a
    // maxLog2Size of 0 only releases. Throws std::invalid_argument above kMaxLog2Size
    // and std::bad_alloc when FFTW cannot allocate or plan.                   // CT
    void allocate(std::uint32_t maxLog2Size);

    std::uint32_t maxLog2Size() const { return maxLog2_; }   // RT

    // Input of forward() and output of inverse(): 2^maxLog2Size floats.      // RT
    float* timeData() { return time_; }
    const float* timeData() const { return time_; }

    // Transforms timeData()[0 .. 2^log2Size) into realp/imagp[0 .. 2^log2Size / 2).
    // log2Size must lie in 1 .. maxLog2Size().                               // RT
    void forward(std::uint32_t log2Size, float* realp, float* imagp);

    // Transforms realp/imagp[0 .. 2^log2Size / 2) into timeData()[0 .. 2^log2Size).
    // log2Size must lie in 1 .. maxLog2Size().                               // RT
    void inverse(std::uint32_t log2Size, const float* realp, const float* imagp);

    // The same transforms without the packing, for callers that fold it into their own
    // loops: forwardHalfSpectrum() leaves the unscaled X[0 .. N/2] in halfReal() and
    // halfImag(); inverseHalfSpectrum() reads them (halfImag()[0] and halfImag()[N/2]
    // must be 0), may overwrite them, and writes timeData().                 // RT
    void forwardHalfSpectrum(std::uint32_t log2Size);
    void inverseHalfSpectrum(std::uint32_t log2Size);
    float* halfReal() { return real_; }
    float* halfImag() { return imag_; }

private:
    void release();

    std::uint32_t maxLog2_ = 0;
    // fftwf_malloc'd: 2^maxLog2 floats of signal, and the half spectrum as separate real
    // and imaginary arrays of 2^maxLog2 / 2 + 1 floats each.
    float* time_ = nullptr;
    float* real_ = nullptr;
    float* imag_ = nullptr;
    std::vector<void*> forwardPlans_;   // index log2Size; entry 0 unused
    std::vector<void*> inversePlans_;
};

} // namespace quorvel
