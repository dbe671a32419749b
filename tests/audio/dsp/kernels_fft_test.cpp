/*
 * Checks the transforms and small signal kernels against slow references or values worked out by
 * hand. The float and fixed-point FFTs are compared with a direct DFT that shares their sign
 * convention, each with its own packing and scale. The ring buffer, framer and smoother keep state
 * between calls, so the steps in their tests depend on the ones before.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

#include "audio/dsp/kernels/asym_smooth.h"
#include "audio/dsp/kernels/fft.h"
#include "audio/dsp/kernels/framer.h"
#include "audio/dsp/kernels/ring_buf.h"

namespace {

std::vector<std::complex<double>> NaiveDft(const std::vector<std::complex<double>>& x) {
  const size_t n = x.size();
  std::vector<std::complex<double>> out(n);
  for (size_t k = 0; k < n; ++k) {
    for (size_t j = 0; j < n; ++j) {
      // Reducing j * k modulo n keeps the angle within one turn without changing the result: for n
      // = 8, 15 and 7 name the same point. No scaling is applied.
      out[k] += x[j] * std::polar(1.0, -2.0 * std::numbers::pi * double(j * k % n) / n);
    }
  }
  return out;
}

// Every real transform size gives the packed spectrum of a naive DFT, and the inverse returns
// n/2 times the input.
TEST(RdftTest, MatchesANaiveDftAndInverts) {
  std::mt19937 rng(4);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  for (int32_t n = 4; n <= 1024; n *= 2) {
    SCOPED_TRACE(n);
    RdftSetup setup;
    ASSERT_EQ(Rdft_Init(&setup, n), 0);
    std::vector<float> a(n);
    std::vector<std::complex<double>> x(n);
    for (int32_t i = 0; i < n; ++i) x[i] = a[i] = u(rng);
    const auto expected = NaiveDft(x);
    const std::vector<float> input = a;
    Rdft_Forward(&setup, a.data());
    // A float transform of log2(n) stages errs by a few float steps per stage times the size
    // of a bin, which is the input's energy by Parseval.
    double energy = 0.0;
    for (const auto& v : x) energy += std::norm(v);
    const double tolerance = 2.0 * FLT_EPSILON * std::log2(double(n)) * std::sqrt(energy);
    EXPECT_NEAR(a[0], expected[0].real(), tolerance);
    // A real signal has purely real first and middle bins, so the middle one takes the slot where
    // the first bin's imaginary part would be.
    EXPECT_NEAR(a[1], expected[n / 2].real(), tolerance);
    for (int32_t k = 1; k < n / 2; ++k) {
      ASSERT_NEAR(a[2 * k], expected[k].real(), tolerance) << k;
      // Imaginary parts are packed with the opposite sign to the reference DFT. For n = 8, a[2]
      // and a[3] hold the real and negated imaginary part of bin 1.
      ASSERT_NEAR(a[2 * k + 1], -expected[k].imag(), tolerance) << k;
    }
    std::vector<float> re(n), im(n);
    // Unpacking restores the sign and fills in the mirrored upper half. It must leave the packed
    // data intact, since the inverse below runs on the same array.
    Rdft_Unpack(a.data(), n, re.data(), im.data());
    for (int32_t k = 0; k < n; ++k) {
      ASSERT_NEAR(re[k], expected[k].real(), tolerance) << k;
      ASSERT_NEAR(im[k], expected[k].imag(), tolerance) << k;
    }
    // Back again: each output sums n/2 bins, each off by up to the tolerance, at random.
    Rdft_Inverse(&setup, a.data());
    const double backTolerance = 2.0 * std::sqrt(double(n)) * tolerance;
    for (int32_t i = 0; i < n; ++i) ASSERT_NEAR(a[i], input[i] * n / 2, backTolerance) << i;
  }
  // The set-up tables of the 128-point size: twiddles in bit-reversed order, the cosines of
  // the real post-processing and the starts of the bit-reversal permutation.
  RdftSetup t;
  ASSERT_EQ(Rdft_Init(&t, 128), 0);
  // Cosine and sine pairs for the angles 0, pi/4, pi/8, 3pi/8 and pi/16.
  const float twiddles[] = {1.0f,        0.0f,        0.70710677f, 0.70710677f, 0.9238795f,
                            0.38268343f, 0.38268343f, 0.9238795f,  0.98078525f, 0.19509032f};
  for (int i = 0; i < 10; ++i) EXPECT_FLOAT_EQ(t.tables[i], twiddles[i]) << i;
  // The twiddles take the first n / 4 = 32 floats, and the cosines follow.
  const float* cosines = t.tables + 32;
  EXPECT_FLOAT_EQ(cosines[0], 0.70710677f);
  EXPECT_FLOAT_EQ(cosines[16], 0.70710677f / 2);
  EXPECT_FLOAT_EQ(cosines[1], 0.5f * std::cos(std::numbers::pi / 64));
  EXPECT_FLOAT_EQ(cosines[31], 0.5f * std::sin(std::numbers::pi / 64));
  // These are 0, 1, 2 and 3 with their seven bits reversed: 1 becomes 64, 2 becomes 32 and 3
  // becomes 96.
  EXPECT_EQ(std::vector<int32_t>(t.work + 2, t.work + 6), (std::vector<int32_t>{0, 64, 32, 96}));

  RdftSetup untouched{};
  // A marker value: a refused size, too large or no power of two, must not change the setup's n.
  untouched.n = 77;
  EXPECT_EQ(Rdft_Init(&untouched, 2048), -1);
  EXPECT_EQ(Rdft_Init(&untouched, 96), -1);
  EXPECT_EQ(untouched.n, 77);

  // The fixed 128-point transform is the same transform.
  std::vector<float> b(128), c(128);
  for (int i = 0; i < 128; ++i) b[i] = c[i] = u(rng);
  RdftSetup s128;
  Rdft_Init(&s128, 128);
  Rdft128_Forward(b.data());
  Rdft_Forward(&s128, c.data());
  // Compared bit for bit, not within a tolerance, so both versions must do the same arithmetic in
  // the same order.
  EXPECT_EQ(b, c);
  Rdft128_Inverse(b.data());
  Rdft_Inverse(&s128, c.data());
  EXPECT_EQ(b, c);
}

TEST(FixedFftTest, MatchesANaiveDftScaledBy128) {
  std::vector<int16_t> impulse(256, 0);
  // Input is expected in bit-reversed order, but index 0 maps to itself, so the impulse needs no
  // reordering. Its flat spectrum is 16384 / 128 = 128.
  impulse[0] = 16384;
  ASSERT_EQ(FixedFft128(impulse.data(), 128), 0);
  for (int k = 0; k < 128; ++k) {
    EXPECT_EQ(impulse[2 * k], 128) << k;
    EXPECT_EQ(impulse[2 * k + 1], 0) << k;
  }
  std::mt19937 rng(6);
  std::uniform_int_distribution<int> u(-20000, 20000);
  std::vector<std::complex<double>> x(128);
  std::vector<int16_t> data(256);
  for (int i = 0; i < 128; ++i) {
    x[i] = {double(u(rng)), double(u(rng))};
    // Sample 1 goes to slot 64, for example. The output comes back in natural order, so the bins
    // below are read directly.
    const int r = BitReverse7(i);
    data[2 * r] = static_cast<int16_t>(x[i].real());
    data[2 * r + 1] = static_cast<int16_t>(x[i].imag());
  }
  FixedFft128(data.data(), 128);
  const auto expected = NaiveDft(x);
  for (int k = 0; k < 128; ++k) {
    // The margin of 4 absorbs the rounding of the 16-bit stages.
    ASSERT_NEAR(data[2 * k], expected[k].real() / 128, 4.0) << k;
    ASSERT_NEAR(data[2 * k + 1], expected[k].imag() / 128, 4.0) << k;
  }
  EXPECT_EQ(FixedFft128(data.data(), 64), -1);
}

TEST(RingBufTest, ReadsInOnePieceOrCopiesAcrossTheEnd) {
  RingBuf* ring = nullptr;
  ASSERT_EQ(RingBuf_Create(&ring, 10), 0);
  const int16_t a[] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(RingBuf_Write(ring, a, 8), 8u);
  int16_t buffer[10];
  const int16_t* data = nullptr;
  EXPECT_EQ(RingBuf_Read(ring, &data, buffer, 6), 6u);
  EXPECT_EQ(data, ring->data);               // one piece: no copy
  // Two samples were left, so eight more fill the ring exactly: 1 and 2 go into the last two slots
  // and 3 to 8 wrap to the front.
  EXPECT_EQ(RingBuf_Write(ring, a, 8), 8u);  // wraps; 10 held
  EXPECT_EQ(RingBuf_Write(ring, a, 1), 0u);  // full
  EXPECT_EQ(RingBuf_Read(ring, &data, buffer, 5), 5u);
  EXPECT_EQ(data, buffer);  // across the end: copied, in order
  EXPECT_EQ(std::vector<int16_t>(buffer, buffer + 5), (std::vector<int16_t>{7, 8, 1, 2, 3}));
  EXPECT_EQ(RingBuf_Available(ring), 5u);
  // Without a place for the data pointer nothing is read, and the five held samples stay, as the
  // next moves confirm.
  EXPECT_EQ(RingBuf_Read(ring, nullptr, buffer, 5), 0u);
  // Moving back is limited by the free space, forward by what is available.
  EXPECT_EQ(RingBuf_MoveReadPtr(ring, -100), -5);
  EXPECT_EQ(RingBuf_Available(ring), 10u);
  EXPECT_EQ(RingBuf_MoveReadPtr(ring, 100), 10);
  EXPECT_EQ(RingBuf_Available(ring), 0u);
  RingBuf_Free(ring);

  RingBuf* small = nullptr;
  ASSERT_EQ(RingBuf_Create(&small, 40), 0);
  const int16_t ten[10] = {};
  RingBuf_Write(small, ten, 10);
  // Ten of forty are held, which leaves 30 slots to move back over.
  EXPECT_EQ(RingBuf_MoveReadPtr(small, -100), -30);
  RingBuf_Free(small);
}

TEST(FramerTest, WindowsAndOverlaps) {
  Framer f{};
  f.length = 8;
  f.hop = 4;
  f.type = kWindowHann;
  // The window is built from length and type, so it has to be rebuilt after each change of type.
  Framer_MakeWindow(&f);
  EXPECT_FLOAT_EQ(f.window[0], 0.0f);
  EXPECT_NEAR(f.window[7], 0.0f, 1e-7);
  f.type = kWindowHamming;
  Framer_MakeWindow(&f);
  EXPECT_NEAR(f.window[0], 0.08f, 1e-6);
  f.type = kWindowTriangular;
  Framer_MakeWindow(&f);
  // The triangle rises as 2i / 7 and falls as 2 - 2i / 7, so indices 3 and 4 both give 6/7.
  EXPECT_NEAR(f.window[3], 6.0f / 7.0f, 1e-6);
  EXPECT_NEAR(f.window[4], 2.0f - 8.0f / 7.0f, 1e-6);
  // Rectangular check of the overlap through a flat window.
  for (float& w : f.window) w = 1.0f;
  const int16_t x1[] = {1, 2, 3, 4}, x2[] = {5, 6, 7, 8};
  float frame[8];
  // The framer starts zeroed, so the first frame has four zeros of history before the new hop. The
  // second frame begins with the hop kept from this call.
  Framer_Frame(&f, x1, frame);
  EXPECT_EQ(std::vector<float>(frame, frame + 8), (std::vector<float>{0, 0, 0, 0, 1, 2, 3, 4}));
  Framer_Frame(&f, x2, frame);
  EXPECT_EQ(std::vector<float>(frame, frame + 8), (std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST(SqrtFloorTest, IsTheLargestRootNotAbove) {
  EXPECT_EQ(SqrtFloor(0), 0);
  // 46340 squared is 2147395600, while 46341 squared already exceeds the 32-bit maximum.
  EXPECT_EQ(SqrtFloor(2147483647), 46340);
  for (int32_t v : {1, 2, 3, 4, 15, 16, 17, 99999, 1 << 30}) {
    const int32_t r = SqrtFloor(v);
    // Squares are taken in 64 bits so that the check itself cannot overflow.
    EXPECT_LE(int64_t{r} * r, v);
    EXPECT_GT(int64_t{r + 1} * (r + 1), v);
  }
}

TEST(AsymSmoothTest, FallsAndRisesWithTheirOwnCoefficients) {
  const float in[] = {0.0f, 0.0f, 1.0f};
  float out[3], previous = 1.0f, last = -1.0f;
  // Starting from 1, two zeros halve the state to 0.5 and 0.25. The rising input then uses the
  // slow pair: 0.1 * 1 + 0.9 * 0.25 = 0.325. The final output goes to previous and the final input
  // to last, ready for the next call.
  EXPECT_EQ(AsymSmooth_Process(in, out, &previous, &last, 0.5f, 0.5f, 0.1f, 0.9f, 3), 1.0f);
  EXPECT_FLOAT_EQ(out[0], 0.5f);
  EXPECT_FLOAT_EQ(out[1], 0.25f);
  EXPECT_FLOAT_EQ(out[2], 0.25f * 0.9f + 0.1f);
  EXPECT_FLOAT_EQ(previous, out[2]);
  EXPECT_EQ(last, 1.0f);
}

}  // namespace
