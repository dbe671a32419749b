// The transforms of the echo canceller and the post-filter: a 16-bit fixed-point 128-point
// complex FFT, and real FFTs (a fixed 128-point one and one for any power of two from 4 to
// 1024) in the packed layout below, with its unpacking into a two-sided spectrum.
//
// Packed real spectrum of a[0..n-1]: a[0] = sum a[j] (bin 0), a[1] = sum a[j] (-1)^j (bin
// n/2), and for 0 < k < n/2 a[2k] = sum a[j] cos(2 pi j k / n), a[2k+1] = sum a[j] sin(...).
// So X[k] = sum a[j] e^(-2 pi i j k / n) has Re X[k] = a[2k] and Im X[k] = -a[2k+1].
// The inverses return n/2 times the input of the forward transform.
#pragma once

#include <cstdint>

constexpr int32_t kRdftMaxSize = 1024;

// In-place radix-2 FFT of 128 complex 16-bit values (interleaved real, imaginary) given in
// 7-bit bit-reversed order. Every stage halves, so the result is the DFT divided by 128,
// rounded. Returns 0.
int32_t FixedFft128(int16_t* data, int32_t n);
// The 7-bit index reversal the caller applies before FixedFft128.
int32_t BitReverse7(int32_t index);

// The tables of one real-transform size, made once by Rdft_Init: the split-radix transform
// reads them and computes no sine or index on the way.
struct RdftSetup {
  int32_t n;
  // [0] the twiddle count n/4, [1] the cosine count n/4, from [2] the start offsets of the
  // bit-reversal permutation of n/2 complex points.
  int32_t work[128];
  // n/4 twiddles (cosine, sine pairs in bit-reversed order) followed by n/4 cosine values of
  // the real post-processing.
  float tables[kRdftMaxSize / 2];
  float scale;  // 2 / n, the caller's inverse normalisation
};

// -1 (set-up unchanged) for sizes that are not a power of two from 4 to 1024; else 0.
int32_t Rdft_Init(RdftSetup* setup, int32_t n);
void Rdft_Forward(const RdftSetup* setup, float* a);
void Rdft_Inverse(const RdftSetup* setup, float* a);
// The fixed 128-point transforms.
void Rdft128_Forward(float* a);
void Rdft128_Inverse(float* a);
// The two-sided spectrum of a packed one: re[0..n-1], im[0..n-1].
void Rdft_Unpack(const float* a, int32_t n, float* re, float* im);
