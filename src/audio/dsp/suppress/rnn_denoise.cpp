/*
 * Turns one frame of 16-bit samples into a suppression gain per spectral bin. A frame is high-pass
 * filtered, joined to the previous one, windowed and transformed; a half-rate pitch search then
 * finds an earlier stretch of signal to correlate it with. Band energies, correlations, pitch and
 * cepstral history become the features of a small recurrent network, whose band gains are spread
 * back over the bins. Filter memories, pitch buffer, cepstral ring and network state live in the
 * caller's state record and carry over between frames, so frames must arrive in order. The lookup
 * tables in the record are built on first analysis, the float weights on the first network run
 * with a model.
 */
#include "audio/dsp/suppress/rnn_denoise.h"

#include <emmintrin.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <cstring>
#include <numbers>

namespace {

using Complex = std::complex<float>;

// Band centres in units of four bins: the last, 40, is bin 160, the top of the 320-point spectrum.
// The values must keep rising, because the differences between neighbours are used as divisors.
constexpr int32_t kEdges[kRnnBands] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10,
                                       12, 14, 16, 20, 22, 24, 26, 28, 31, 35, 40};
constexpr int32_t kDeltaCeps = 6;
// Applied to a neuron's whole sum just before its activation, so biases and weights share one
// unit: a bias of 128 adds 0.5.
constexpr float kWeightScale = 1.0f / 256.0f;
constexpr float kSilentEnergy = 0.04f;
constexpr float kSilentGain = 0.01f;
// Also the distance from the start of the pitch buffer to its newest 320-sample window (576 - 320
// = 256), so a longer period would read before the buffer.
constexpr int32_t kMaxPeriod = 256;
constexpr int32_t kMinPeriod = 20;
constexpr int32_t kHalfBuffer = kRnnPitchBuffer / 2;  // 288
constexpr int32_t kPitchOffset = 300;                 // the period feature's offset
constexpr int32_t kFft64 = 64;
// Room for the joined inputs that RunNetwork copies together without a length check; it must grow
// with the layer sizes or the feature count.
constexpr int32_t kMaxInputs = 114;

// The table is filled on the first call and covers 0 to 8 in steps of 0.04; Rnn_Tanh handles
// larger arguments before it indexes, so 200 is the highest index needed.
const float* TanhTable() {
  static const auto table = [] {
    std::array<float, 201> t{};
    for (int32_t i = 0; i <= 200; ++i) t[i] = static_cast<float>(std::tanh(0.04 * i));
    return t;
  }();
  return table.data();
}

float Activate(int32_t activation, float x) {
  switch (activation) {
    case kRnnSigmoid:
      return Rnn_Sigmoid(x);
    case kRnnRelu:
      return x > 0.0f ? x : 0.0f;
    default:
      return Rnn_Tanh(x);
  }
}

// Adds in[j] times the weights of kLanes consecutive outputs to accumulators that stay in
// registers for the whole input; kLanes is a multiple of 4 up to 32 (eight chains of additions
// keep the adder busy while each waits for its previous sum).
template <int32_t kLanes>
void AccumulateBlock(const float* weights, int32_t stride, const float* in, int32_t inputs,
                     float* sums) {
  constexpr int32_t kVectors = kLanes / 4;
  __m128 acc[kVectors];
  // Starts from the sums already there, so the bias and the terms of an earlier call are kept; Gru
  // relies on this when it adds the recurrent part to the input part.
  for (int32_t v = 0; v < kVectors; ++v) acc[v] = _mm_loadu_ps(sums + 4 * v);
  for (int32_t j = 0; j < inputs; ++j) {
    const float* row = weights + j * stride;
    const __m128 x = _mm_set1_ps(in[j]);
    for (int32_t v = 0; v < kVectors; ++v) {
      acc[v] = _mm_add_ps(acc[v], _mm_mul_ps(_mm_loadu_ps(row + 4 * v), x));
    }
  }
  for (int32_t v = 0; v < kVectors; ++v) _mm_storeu_ps(sums + 4 * v, acc[v]);
}

// sums[i] += sum over j of weights[j * stride + i] * in[j], for i < kCount. Each lane holds one
// output's sum and takes its terms in the order of j, as a loop over one neuron's weights at a
// time would, with a separate multiply and add, so the result is the same to the last bit.
template <int32_t kCount>
void Accumulate(const float* weights, int32_t stride, const float* in, int32_t inputs,
                float* sums) {
  // Splits the outputs into the widest blocks first. With 22 outputs, 16 go to one block, 4 to the
  // next and the last 2 to the scalar loop.
  int32_t i = 0;
  for (; i + 32 <= kCount; i += 32) AccumulateBlock<32>(weights + i, stride, in, inputs, sums + i);
  if (i + 16 <= kCount) {
    AccumulateBlock<16>(weights + i, stride, in, inputs, sums + i);
    i += 16;
  }
  if (i + 8 <= kCount) {
    AccumulateBlock<8>(weights + i, stride, in, inputs, sums + i);
    i += 8;
  }
  if (i + 4 <= kCount) {
    AccumulateBlock<4>(weights + i, stride, in, inputs, sums + i);
    i += 4;
  }
  for (; i < kCount; ++i) {
    float sum = sums[i];
    for (int32_t j = 0; j < inputs; ++j) sum += weights[j * stride + i] * in[j];
    sums[i] = sum;
  }
}

template <size_t kSize>
void Widen(const int8_t* from, float (&to)[kSize]) {
  // The destination array fixes how many weights are read, so the model's array must hold at least
  // that many.
  for (size_t i = 0; i < kSize; ++i) to[i] = from[i];
}

// The model's weights as floats, once per model: the products then read four at a time with no
// conversion in the loop.
void LayOutWeights(RnnDenoiseState* s) {
  const RnnModel& m = *s->model;
  RnnFloatWeights& w = s->weights;
  Widen(m.input.weights, w.input);
  Widen(m.voice.inputWeights, w.voiceInput);
  Widen(m.voice.recurrentWeights, w.voiceRecurrent);
  Widen(m.noise.inputWeights, w.noiseInput);
  Widen(m.noise.recurrentWeights, w.noiseRecurrent);
  Widen(m.denoise.inputWeights, w.denoiseInput);
  Widen(m.denoise.recurrentWeights, w.denoiseRecurrent);
  Widen(m.gain.weights, w.gain);
  // Remembers the model by its address. RunNetwork compares this pointer alone, so weights edited
  // in place behind the same pointer are not converted again.
  s->weightsOf = s->model;
}

// The layers' shapes are those that RnnModel_Valid admits; kNeurons is the layer's own.
template <int32_t kNeurons>
void Dense(const RnnDenseLayer& layer, const float* weights, const float* in, float* out) {
  float sum[kNeurons];
  for (int32_t i = 0; i < kNeurons; ++i) sum[i] = layer.bias[i];
  // Weights are stored input by input, with the weights of all neurons for one input side by side,
  // hence a stride of kNeurons.
  Accumulate<kNeurons>(weights, kNeurons, in, layer.inputs, sum);
  for (int32_t i = 0; i < kNeurons; ++i) {
    out[i] = Activate(layer.activation, kWeightScale * sum[i]);
  }
}

// The update gate z and the reset gate r see the input and the state; the candidate sees the
// input and the state under the reset gate.
template <int32_t kNeurons>
void Gru(const RnnGruLayer& layer, const float* inputWeights, const float* recurrentWeights,
         const float* in, float* state) {
  // The sums lie in three runs of n: update gate, reset gate, candidate. Both weight tables use
  // the same order within a row, so one stride serves them all.
  constexpr int32_t n = kNeurons, stride = 3 * kNeurons;
  float sum[stride], z[n], gated[n];
  for (int32_t i = 0; i < stride; ++i) sum[i] = layer.bias[i];
  Accumulate<stride>(inputWeights, stride, in, layer.inputs, sum);
  // Covers the two gates alone. The candidate needs the state after the reset gate, which is not
  // known until the loop below has run.
  Accumulate<2 * n>(recurrentWeights, stride, state, n, sum);
  for (int32_t i = 0; i < n; ++i) {
    z[i] = Rnn_Sigmoid(kWeightScale * sum[i]);
    gated[i] = state[i] * Rnn_Sigmoid(kWeightScale * sum[n + i]);
  }
  float* candidate = sum + 2 * n;
  Accumulate<n>(recurrentWeights + 2 * n, stride, gated, n, candidate);
  for (int32_t i = 0; i < n; ++i) {
    // The update gate is the share of the old state that stays: with z = 0.75, a state of 0.4 and
    // a candidate of 0.8 give 0.3 + 0.2 = 0.5. The state can be overwritten here because the gates
    // and the gated copy are already computed.
    state[i] =
        z[i] * state[i] + (1.0f - z[i]) * Activate(layer.activation, kWeightScale * candidate[i]);
  }
}

// Builds the window, cosine and twiddle tables. Only the rising half of the window is stored; the
// squares of entries i and kRnnFrame - 1 - i add up to 1.
void InitTables(RnnDenoiseState* s) {
  for (int32_t i = 0; i < kRnnFrame; ++i) {
    const double v = std::sin(0.5 * std::numbers::pi * (i + 0.5) / kRnnFrame);
    s->window[i] = static_cast<float>(std::sin(0.5 * std::numbers::pi * v * v));
  }
  for (int32_t i = 0; i < kRnnBands; ++i) {
    for (int32_t j = 0; j < kRnnBands; ++j) {
      double v = std::cos(std::numbers::pi * j * (i + 0.5) / kRnnBands);
      // Together with the factor sqrt(2 / kRnnBands) in Dct this makes the transform orthonormal.
      if (j == 0) v *= std::sqrt(0.5);
      s->dct[i][j] = static_cast<float>(v);
    }
  }
  for (int32_t k = 0; k < kRnnWindow; ++k) {
    const double a = -2.0 * std::numbers::pi * k / kRnnWindow;
    s->twiddleRe[k] = static_cast<float>(std::cos(a));
    s->twiddleIm[k] = static_cast<float>(std::sin(a));
  }
  for (int32_t half = 1; half < kFft64; half <<= 1) {
    for (int32_t j = 0; j < half; ++j) {
      // The stage with span 2 * half keeps its factors at half to 2 * half - 1, so all stages
      // share one array without overlap. For half = 32 the step through the 320-point table is 5,
      // for half = 1 it is 160.
      s->stageRe[half + j] = s->twiddleRe[j * (kRnnWindow / (2 * half))];
      s->stageIm[half + j] = s->twiddleIm[j * (kRnnWindow / (2 * half))];
    }
  }
  for (int32_t r = 1; r < 5; ++r) {
    for (int32_t k = 0; k < kRnnBins; ++k) {
      // The product r * k reaches 640, past the end of the table, and wraps because the factors
      // repeat after 320: r = 4 and k = 100 use entry 80.
      s->joinRe[r - 1][k] = s->twiddleRe[(r * k) % kRnnWindow];
      s->joinIm[r - 1][k] = s->twiddleIm[(r * k) % kRnnWindow];
    }
  }
  s->initialised = 1;
}

// The index pairs that the 64-point transform's bit-reversed order swaps.
struct BitReversal {
  int32_t count = 0;
  std::array<std::array<uint8_t, 2>, kFft64 / 2> pairs{};
};

// Counts i upwards while j counts with its bits mirrored: i = 1, 2, 3 give j = 32, 16, 48.
constexpr BitReversal MakeBitReversal() {
  BitReversal r;
  for (int32_t i = 1, j = 0; i < kFft64; ++i) {
    int32_t bit = kFft64 >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    // Lists a pair once and leaves out indices that map to themselves; a pair listed twice would
    // be swapped back. That makes 28 pairs for 64 points, within the 32 reserved.
    if (i < j) r.pairs[r.count++] = {static_cast<uint8_t>(i), static_cast<uint8_t>(j)};
  }
  return r;
}

constexpr BitReversal kBitReversal = MakeBitReversal();

// One butterfly: x times w, added to and taken from u, as std::complex would without its checks.
inline void Butterfly(float wr, float wi, float* ur, float* ui, float* xr, float* xi) {
  const float vr = *xr * wr - *xi * wi, vi = *xr * wi + *xi * wr;
  // The old u is saved because both outputs need it and the first store overwrites it.
  const float u0 = *ur, u1 = *ui;
  *ur = u0 + vr;
  *ui = u1 + vi;
  *xr = u0 - vr;
  *xi = u1 - vi;
}

// A 64-point transform in place over separate real and imaginary parts; from the span of 8 on,
// four butterflies at a time with the same operations in each lane.
void Fft64(const RnnDenoiseState* s, float* re, float* im) {
  for (int32_t p = 0; p < kBitReversal.count; ++p) {
    std::swap(re[kBitReversal.pairs[p][0]], re[kBitReversal.pairs[p][1]]);
    std::swap(im[kBitReversal.pairs[p][0]], im[kBitReversal.pairs[p][1]]);
  }
  // Spans 2 and 4 have fewer than four butterflies per group, too few to fill a vector, so they
  // run one at a time.
  for (int32_t half = 1; half < 4; half <<= 1) {
    for (int32_t i = 0; i < kFft64; i += 2 * half) {
      for (int32_t j = 0; j < half; ++j) {
        Butterfly(s->stageRe[half + j], s->stageIm[half + j], &re[i + j], &im[i + j],
                  &re[i + j + half], &im[i + j + half]);
      }
    }
  }
  for (int32_t half = 4; half < kFft64; half <<= 1) {
    for (int32_t i = 0; i < kFft64; i += 2 * half) {
      for (int32_t j = 0; j < half; j += 4) {
        const __m128 wr = _mm_loadu_ps(s->stageRe + half + j);
        const __m128 wi = _mm_loadu_ps(s->stageIm + half + j);
        float* ar = re + i + j;
        float* ai = im + i + j;
        const __m128 xr = _mm_loadu_ps(ar + half), xi = _mm_loadu_ps(ai + half);
        const __m128 vr = _mm_sub_ps(_mm_mul_ps(xr, wr), _mm_mul_ps(xi, wi));
        const __m128 vi = _mm_add_ps(_mm_mul_ps(xr, wi), _mm_mul_ps(xi, wr));
        const __m128 ur = _mm_loadu_ps(ar), ui = _mm_loadu_ps(ai);
        _mm_storeu_ps(ar, _mm_add_ps(ur, vr));
        _mm_storeu_ps(ai, _mm_add_ps(ui, vi));
        _mm_storeu_ps(ar + half, _mm_sub_ps(ur, vr));
        _mm_storeu_ps(ai + half, _mm_sub_ps(ui, vi));
      }
    }
  }
}

// Bins 0..160 of the 320-point transform of a real block, scaled by 1/320: five interleaved
// 64-point transforms joined by the 320-point twiddles, four bins at a time.
void Transform320(const RnnDenoiseState* s, const float* x, Complex* out) {
  // The join below uses aligned loads, which fault on unaligned addresses. A row is 256 bytes
  // long, so the alignment of the first row holds for the others, and m is a multiple of 4 there.
  alignas(16) float re[5][kFft64], im[5][kFft64];
  for (int32_t r = 0; r < 5; ++r) {
    for (int32_t m = 0; m < kFft64; ++m) {
      re[r][m] = x[5 * m + r];
      im[r][m] = 0.0f;
    }
    Fft64(s, re[r], im[r]);
  }
  constexpr float kScale = 1.0f / kRnnWindow;
  // The standard lets an array of std::complex<float> be accessed as alternating real and
  // imaginary floats, which is the order the unpack instructions below produce.
  float* bins = reinterpret_cast<float*>(out);
  int32_t k = 0;
  for (; k + 4 <= kRnnBins; k += 4) {
    // A 64-point spectrum repeats after 64 bins, so bin 100 of the result reads entry 36 of the
    // five parts.
    const int32_t m = k & (kFft64 - 1);
    __m128 sr = _mm_load_ps(re[0] + m), si = _mm_load_ps(im[0] + m);
    for (int32_t r = 1; r < 5; ++r) {
      const __m128 wr = _mm_loadu_ps(s->joinRe[r - 1] + k);
      const __m128 wi = _mm_loadu_ps(s->joinIm[r - 1] + k);
      const __m128 pr = _mm_load_ps(re[r] + m), pi = _mm_load_ps(im[r] + m);
      sr = _mm_add_ps(sr, _mm_sub_ps(_mm_mul_ps(pr, wr), _mm_mul_ps(pi, wi)));
      si = _mm_add_ps(si, _mm_add_ps(_mm_mul_ps(pr, wi), _mm_mul_ps(pi, wr)));
    }
    sr = _mm_mul_ps(sr, _mm_set1_ps(kScale));
    si = _mm_mul_ps(si, _mm_set1_ps(kScale));
    _mm_storeu_ps(bins + 2 * k, _mm_unpacklo_ps(sr, si));
    _mm_storeu_ps(bins + 2 * k + 4, _mm_unpackhi_ps(sr, si));
  }
  // With 161 bins the vector loop ends at 160, leaving just the top bin for this loop.
  for (; k < kRnnBins; ++k) {
    const int32_t m = k & (kFft64 - 1);
    float sr = re[0][m], si = im[0][m];
    for (int32_t r = 1; r < 5; ++r) {
      const float wr = s->joinRe[r - 1][k], wi = s->joinIm[r - 1][k];
      sr += re[r][m] * wr - im[r][m] * wi;
      si += re[r][m] * wi + im[r][m] * wr;
    }
    out[k] = Complex(sr * kScale, si * kScale);
  }
}

void WindowedTransform(const RnnDenoiseState* s, const float* block, Complex* out) {
  float x[kRnnWindow];
  for (int32_t i = 0; i < kRnnFrame; ++i) {
    // One stored half serves both sides: the falling half of the window is the rising half
    // mirrored.
    x[i] = block[i] * s->window[i];
    x[kRnnWindow - 1 - i] = block[kRnnWindow - 1 - i] * s->window[i];
  }
  Transform320(s, x, out);
}

// Triangular band sums of per-bin values; the two end bands doubled.
template <class F>
void BandSums(float* bands, F value) {
  std::fill(bands, bands + kRnnBands, 0.0f);
  for (int32_t b = 0; b + 1 < kRnnBands; ++b) {
    // Example: bands 10 and 11 have edges 10 and 12, so n = 8 and the span is bins 40 to 47. Bin
    // 42 has f = 0.25 and gives three quarters of its value to band 10 and a quarter to band 11.
    // Bin 160 is not read.
    const int32_t n = 4 * (kEdges[b + 1] - kEdges[b]);
    for (int32_t j = 0; j < n; ++j) {
      const float f = static_cast<float>(j) / n;
      const float v = value(4 * kEdges[b] + j);
      bands[b] += (1.0f - f) * v;
      bands[b + 1] += f * v;
    }
  }
  // The end bands receive one slope of the triangle where the inner bands receive two; doubling
  // makes up for it.
  bands[0] *= 2.0f;
  bands[kRnnBands - 1] *= 2.0f;
}

// --- Pitch analysis (an open-loop estimator at half rate) ---

void Levinson4(const float* ac, float* lpc) {
  float error = ac[0];
  std::fill(lpc, lpc + 4, 0.0f);
  // An all-zero block leaves the predictor at zero, so whitening does little more than a fixed
  // filter, and the division by the error below is avoided.
  if (ac[0] == 0.0f) return;
  for (int32_t i = 0; i < 4; ++i) {
    float rr = 0.0f;
    for (int32_t j = 0; j < i; ++j) rr += lpc[j] * ac[i - j];
    rr += ac[i + 1];
    const float r = -rr / error;
    lpc[i] = r;
    // Updates the coefficients in mirrored pairs from their old values. When i is odd the middle
    // one pairs with itself, and both stores write the same result.
    for (int32_t j = 0; j < (i + 1) / 2; ++j) {
      const float t1 = lpc[j], t2 = lpc[i - 1 - j];
      lpc[j] = t1 + r * t2;
      lpc[i - 1 - j] = t2 + r * t1;
    }
    error -= r * r * error;
    // Stops once the prediction error is below a thousandth of the energy; the remaining
    // coefficients stay zero.
    if (error < 0.001f * ac[0]) break;
  }
}

// Halves the rate with a 1/4, 1/2, 1/4 low-pass, then flattens the spectrum with a short
// predictor, so that formants disturb the pitch correlation less. The first sample has no left
// neighbour and is computed without one.
void DownsampleAndWhiten(const float* p, float* d) {
  d[0] = 0.5f * (0.5f * p[1] + p[0]);
  for (int32_t i = 1; i < kHalfBuffer; ++i) {
    d[i] = 0.5f * (0.5f * (p[2 * i - 1] + p[2 * i + 1]) + p[2 * i]);
  }
  float ac[5];
  for (int32_t k = 0; k <= 4; ++k) {
    float sum = 0.0f;
    for (int32_t i = k; i < kHalfBuffer; ++i) sum += d[i] * d[i - k];
    ac[k] = sum;
  }
  // A slight lift of lag 0 and a slight taper of the others (about 0.1 percent at lag 4) keep the
  // recursion well conditioned on strongly tonal input.
  ac[0] *= 1.0001f;
  for (int32_t k = 1; k <= 4; ++k) ac[k] -= ac[k] * (0.008f * k) * (0.008f * k);
  float lpc[4];
  Levinson4(ac, lpc);
  float tmp = 1.0f;
  for (float& c : lpc) {
    // Scales the coefficients by 0.9, 0.81, 0.729 and 0.6561, which widens the predictor's
    // resonances and softens the whitening.
    tmp *= 0.9f;
    c *= tmp;
  }
  constexpr float c1 = 0.8f;
  // The product of the predictor filter and a first-order filter with coefficient 0.8, multiplied
  // out into five taps.
  const float taps[5] = {lpc[0] + c1, lpc[1] + c1 * lpc[0], lpc[2] + c1 * lpc[1],
                         lpc[3] + c1 * lpc[2], c1 * lpc[3]};
  float mem[5] = {};
  for (int32_t i = 0; i < kHalfBuffer; ++i) {
    float y = d[i];
    for (int32_t k = 0; k < 5; ++k) y += taps[k] * mem[k];
    std::memmove(mem + 1, mem, sizeof(float) * 4);
    // The memory takes the unfiltered sample before d[i] is replaced, so the in-place filter has
    // no feedback.
    mem[0] = d[i];
    d[i] = y;
  }
}

// Finds the two offsets with the largest squared correlation per unit of energy. The ratios are
// compared by cross-multiplication, without division. y must hold len + maxPitch samples, since
// the energy update reads one past the last window.
void FindBestPitch(const float* xcorr, const float* y, int32_t len, int32_t maxPitch,
                   int32_t* best) {
  float syy = 1.0f;
  for (int32_t j = 0; j < len; ++j) syy += y[j] * y[j];
  // A numerator of -1 over 0 loses to the first positive correlation. If there is none, offsets 0
  // and 1 are returned.
  float bestNum[2] = {-1.0f, -1.0f}, bestDen[2] = {0.0f, 0.0f};
  best[0] = 0;
  best[1] = 1;
  for (int32_t i = 0; i < maxPitch; ++i) {
    if (xcorr[i] > 0.0f) {
      const float num = xcorr[i] * xcorr[i];
      if (num * bestDen[1] > bestNum[1] * syy) {
        if (num * bestDen[0] > bestNum[0] * syy) {
          bestNum[1] = bestNum[0];
          bestDen[1] = bestDen[0];
          best[1] = best[0];
          bestNum[0] = num;
          bestDen[0] = syy;
          best[0] = i;
        } else {
          bestNum[1] = num;
          bestDen[1] = syy;
          best[1] = i;
        }
      }
    }
    syy += y[i + len] * y[i + len] - y[i] * y[i];
    // Rounding in the running sum could push the energy to zero or below, which would upset the
    // comparisons.
    syy = std::max(1.0f, syy);
  }
}

float Dot(const float* a, const float* b, int32_t n) {
  float s = 0.0f;
  for (int32_t i = 0; i < n; ++i) s += a[i] * b[i];
  return s;
}

// The full-rate lag L of the best match of the newest 160 half-rate samples.
int32_t PitchSearch(const float* d) {
  // Offsets count from the oldest sample, not back from the newest: offset i is a half-rate lag of
  // 128 - i. The caller therefore subtracts the result from kMaxPeriod; offset 48 without
  // adjustment returns 96, a period of 160.
  constexpr int32_t len = 160, maxPitch = 98;
  const float* x = d + 128;
  float x4[len / 2], y4[(len + maxPitch) / 2 + 1];
  for (int32_t j = 0; j < len / 2; ++j) x4[j] = x[2 * j];
  for (int32_t j = 0; j < (len + maxPitch) / 2; ++j) y4[j] = d[2 * j];
  float xcorr[maxPitch];
  // A coarse pass on every second sample picks two candidates at a quarter of the correlation
  // length and offset count combined.
  for (int32_t i = 0; i < maxPitch / 2; ++i) xcorr[i] = Dot(x4, y4 + i, len / 2);
  int32_t best[2];
  FindBestPitch(xcorr, y4, len / 2, maxPitch / 2, best);
  for (int32_t i = 0; i < maxPitch; ++i) {
    xcorr[i] = 0.0f;
    // The finer pass correlates only within 2 of the doubled candidates: a coarse 20 refines 38 to
    // 42. The others stay at zero, which FindBestPitch ignores.
    if (std::abs(i - 2 * best[0]) > 2 && std::abs(i - 2 * best[1]) > 2) continue;
    xcorr[i] = std::max(-1.0f, Dot(x, d + i, len));
  }
  FindBestPitch(xcorr, d, len, maxPitch, best);
  int32_t offset = 0;
  if (best[0] > 0 && best[0] < maxPitch - 1) {
    const float a = xcorr[best[0] - 1], b = xcorr[best[0]], c = xcorr[best[0] + 1];
    if (c - a > 0.7f * (b - a)) {
      offset = 1;
    } else if (a - c > 0.7f * (b - c)) {
      offset = -1;
    }
  }
  return 2 * best[0] - offset;
}

// Normalised correlation; the added 1 keeps silence from dividing by zero.
float PitchGain(float xy, float xx, float yy) { return xy / std::sqrt(1.0f + xx * yy); }

// Checks the period's submultiples and returns the pitch gain; *period becomes full rate.
float RemoveDoubling(const float* d, int32_t* period, int32_t lastPeriod, float lastGain) {
  constexpr int32_t maxPeriod = kMaxPeriod / 2, minPeriod = kMinPeriod / 2, n = 160;
  constexpr int32_t secondCheck[16] = {0, 0, 3, 2, 3, 2, 5, 2, 3, 2, 3, 2, 5, 2, 3, 2};
  const float* x = d + maxPeriod;
  // A period of 256 would give 128. The cap at 127 leaves room for the comparison with lag t + 1
  // at the end, which then starts exactly at d[0].
  int32_t t0 = std::min(*period / 2, maxPeriod - 1);
  const int32_t prev = lastPeriod / 2;
  float yyLookup[maxPeriod + 1];
  const float xx = Dot(x, x, n);
  float xy = Dot(x, x - t0, n);
  float yy = xx;
  yyLookup[0] = xx;
  for (int32_t i = 1; i <= maxPeriod; ++i) {
    // Slides the window back one sample at a time, so the energy at each lag costs two products
    // instead of a full sum.
    yy += x[-i] * x[-i] - x[n - i] * x[n - i];
    yyLookup[i] = std::max(0.0f, yy);
  }
  yy = yyLookup[t0];
  float bestXy = xy, bestYy = yy;
  const float g0 = PitchGain(xy, xx, yy);
  float g = g0;
  int32_t t = t0;
  for (int32_t k = 2; k <= 15; ++k) {
    // Rounds t0 / k to the nearest integer; as k grows the lag shrinks, so the loop can stop at
    // the first one that is too short.
    const int32_t t1 = (2 * t0 + k) / (2 * k);
    if (t1 < minPeriod) break;
    int32_t t1b;
    if (k == 2) {
      t1b = t1 + t0 > maxPeriod ? t0 : t0 + t1;
    } else {
      // A true period also matches at its multiples, so a second one is tested as well: t0 = 100
      // and k = 3 check lags 33 and 67.
      t1b = (2 * secondCheck[k] * t0 + k) / (2 * k);
    }
    xy = 0.5f * (Dot(x, x - t1, n) + Dot(x, x - t1b, n));
    yy = 0.5f * (yyLookup[t1] + yyLookup[t1b]);
    const float g1 = PitchGain(xy, xx, yy);
    float cont = 0.0f;
    // A candidate near the previous frame's period gets a lower threshold, which steadies the
    // pitch track from frame to frame.
    if (std::abs(t1 - prev) <= 1) {
      cont = lastGain;
    } else if (std::abs(t1 - prev) <= 2 && 5 * k * k < t0) {
      cont = 0.5f * lastGain;
    }
    // With g0 = 0.8 and no continuity bonus a candidate must exceed 0.56, or 0.68 if its lag is
    // below 30 half-rate samples, where chance matches are more likely.
    float thresh = std::max(0.3f, 0.7f * g0 - cont);
    if (t1 < 3 * minPeriod) thresh = std::max(0.4f, 0.85f * g0 - cont);
    // Candidates are measured against g0, not against the last one accepted, so the shortest lag
    // that passes wins.
    if (g1 > thresh) {
      bestXy = xy;
      bestYy = yy;
      t = t1;
      g = g1;
    }
  }
  bestXy = std::max(0.0f, bestXy);
  float pg = bestYy <= bestXy ? 1.0f : bestXy / (bestYy + 1.0f);
  float xc[3];
  for (int32_t k = 0; k < 3; ++k) xc[k] = Dot(x, x - (t + k - 1), n);
  int32_t offset = 0;
  // Recovers the odd full-rate periods lost by halving: correlations 10, 18 and 17 give 7 > 5.6,
  // so t = 40 becomes 81 rather than 80.
  if (xc[2] - xc[0] > 0.7f * (xc[1] - xc[0])) {
    offset = 1;
  } else if (xc[0] - xc[2] > 0.7f * (xc[1] - xc[2])) {
    offset = -1;
  }
  pg = std::min(pg, g);
  *period = std::max(2 * t + offset, kMinPeriod);
  return pg;
}

void Dct(const RnnDenoiseState* s, const float* in, float* out) {
  const float scale = std::sqrt(2.0f / kRnnBands);
  for (int32_t j = 0; j < kRnnBands; ++j) {
    float sum = 0.0f;
    for (int32_t i = 0; i < kRnnBands; ++i) sum += in[i] * s->dct[i][j];
    out[j] = sum * scale;
  }
}

// The 42 features; false for a silent frame.
bool Features(RnnDenoiseState* s, const Complex* X, const Complex* P, const float* ex,
              const float* ep, int32_t period, float* features) {
  float exp[kRnnBands];
  BandSums(exp, [&](int32_t k) { return (X[k] * std::conj(P[k])).real(); });
  // Turns the cross-spectrum into a correlation per band; the small constant guards bands without
  // energy.
  for (int32_t b = 0; b < kRnnBands; ++b) exp[b] /= std::sqrt(0.001f + ex[b] * ep[b]);

  float ly[kRnnBands], total = 0.0f, logMax = -2.0f, follow = -2.0f;
  for (int32_t b = 0; b < kRnnBands; ++b) {
    ly[b] = std::log10(0.01f + ex[b]);
    // Limits how far a band may fall below its lower neighbours: after a level of 2, an empty band
    // reads 0.5 instead of -2, so deep gaps do not dominate the cepstrum.
    ly[b] = std::max(logMax - 7.0f, std::max(follow - 1.5f, ly[b]));
    logMax = std::max(logMax, ly[b]);
    follow = std::max(follow - 1.5f, ly[b]);
    total += ex[b];
  }
  // Returns before the cepstral ring is touched, so silent frames do not enter the history.
  if (total < kSilentEnergy) return false;

  float c[kRnnBands];
  Dct(s, ly, c);
  c[0] -= 12.0f;
  c[1] -= 4.0f;
  // Takes the slot to overwrite before the index advances; the two before it hold the last two
  // non-silent frames. Adding the ring size keeps the index from going negative.
  float* c0 = s->cepstralMemory[s->memoryIndex];
  const float* c1 = s->cepstralMemory[(s->memoryIndex + kRnnCepstrumRing - 1) % kRnnCepstrumRing];
  const float* c2 = s->cepstralMemory[(s->memoryIndex + kRnnCepstrumRing - 2) % kRnnCepstrumRing];
  std::memcpy(c0, c, sizeof(c));
  s->memoryIndex = (s->memoryIndex + 1) % kRnnCepstrumRing;
  // The layout is fixed by the model's input weights: 0 to 21 cepstrum, with the first six summed
  // over three frames, 22 to 27 first differences, 28 to 33 second differences, 34 to 39 pitch
  // correlation, 40 period, 41 variability.
  for (int32_t i = 0; i < kDeltaCeps; ++i) {
    features[i] = c0[i] + c1[i] + c2[i];
    features[kRnnBands + i] = c0[i] - c2[i];
    features[kRnnBands + kDeltaCeps + i] = c0[i] - 2.0f * c1[i] + c2[i];
  }
  for (int32_t i = kDeltaCeps; i < kRnnBands; ++i) features[i] = c0[i];
  float pitchCeps[kRnnBands];
  Dct(s, exp, pitchCeps);
  for (int32_t i = 0; i < kDeltaCeps; ++i) features[kRnnBands + 2 * kDeltaCeps + i] = pitchCeps[i];
  features[kRnnBands + 2 * kDeltaCeps] -= 1.3f;
  features[kRnnBands + 2 * kDeltaCeps + 1] -= 0.9f;
  // A period of 100 samples becomes -2.0.
  features[kRnnBands + 3 * kDeltaCeps] = 0.01f * static_cast<float>(period - kPitchOffset);
  float variability = 0.0f;
  for (int32_t i = 0; i < kRnnCepstrumRing; ++i) {
    // Measures how far each stored cepstrum lies from its nearest neighbour in the ring; a steady
    // sound gives small distances, changing speech larger ones.
    float nearest = 1e15f;
    for (int32_t j = 0; j < kRnnCepstrumRing; ++j) {
      if (i == j) continue;
      float dist = 0.0f;
      for (int32_t k = 0; k < kRnnBands; ++k) {
        const float v = s->cepstralMemory[i][k] - s->cepstralMemory[j][k];
        dist += v * v;
      }
      nearest = std::min(nearest, dist);
    }
    variability += nearest;
  }
  features[kRnnFeatures - 1] = variability / kRnnCepstrumRing - 2.1f;
  return true;
}

// The recurrent layers run in this order because later ones read the states that earlier ones have
// just updated. The order of the pieces copied into the joined input must match the weight rows.
void RunNetwork(RnnDenoiseState* s, const float* features, float* bandGains) {
  if (s->weightsOf != s->model) LayOutWeights(s);
  const RnnModel& m = *s->model;
  const RnnFloatWeights& w = s->weights;
  float dense[kRnnInputNeurons], in[kMaxInputs];
  Dense<kRnnInputNeurons>(m.input, w.input, features, dense);
  Gru<kRnnVoiceNeurons>(m.voice, w.voiceInput, w.voiceRecurrent, dense, s->voiceState);
  std::memcpy(in, dense, sizeof(dense));
  std::memcpy(in + kRnnInputNeurons, s->voiceState, sizeof(s->voiceState));
  std::memcpy(in + kRnnInputNeurons + kRnnVoiceNeurons, features, sizeof(float) * kRnnFeatures);
  Gru<kRnnNoiseNeurons>(m.noise, w.noiseInput, w.noiseRecurrent, in, s->noiseState);
  std::memcpy(in, s->voiceState, sizeof(s->voiceState));
  std::memcpy(in + kRnnVoiceNeurons, s->noiseState, sizeof(s->noiseState));
  std::memcpy(in + kRnnVoiceNeurons + kRnnNoiseNeurons, features, sizeof(float) * kRnnFeatures);
  Gru<kRnnDenoiseNeurons>(m.denoise, w.denoiseInput, w.denoiseRecurrent, in, s->denoiseState);
  Dense<kRnnBands>(m.gain, w.gain, s->denoiseState, bandGains);
}

bool DenseShape(const RnnDenseLayer& l, int32_t inputs, int32_t neurons, int32_t activation) {
  return l.bias && l.weights && l.inputs == inputs && l.neurons == neurons &&
         l.activation == activation;
}

bool GruShape(const RnnGruLayer& l, int32_t inputs, int32_t neurons, int32_t activation) {
  return l.bias && l.inputWeights && l.recurrentWeights && l.inputs == inputs &&
         l.neurons == neurons && l.activation == activation;
}

}  // namespace

// Checks pointers, shapes and activations but cannot see array lengths. The network's buffers have
// fixed sizes and RunNetwork checks nothing itself, so a model should pass here before it is put
// into a state.
bool RnnModel_Valid(const RnnModel* m) {
  return m && DenseShape(m->input, kRnnFeatures, kRnnInputNeurons, kRnnTanh) &&
         GruShape(m->voice, kRnnInputNeurons, kRnnVoiceNeurons, kRnnTanh) &&
         GruShape(m->noise, kRnnInputNeurons + kRnnVoiceNeurons + kRnnFeatures, kRnnNoiseNeurons,
                  kRnnRelu) &&
         GruShape(m->denoise, kRnnVoiceNeurons + kRnnNoiseNeurons + kRnnFeatures,
                  kRnnDenoiseNeurons, kRnnRelu) &&
         DenseShape(m->gain, kRnnDenoiseNeurons, kRnnBands, kRnnSigmoid);
}

float Rnn_Tanh(float x) {
  // NaN has to be caught before the conversion to an integer index, which would be undefined for
  // it.
  if (!(x == x)) return 0.0f;
  if (x >= 8.0f) return 1.0f;
  if (x <= -8.0f) return -1.0f;
  const float sign = x < 0.0f ? -1.0f : 1.0f;
  const float a = std::fabs(x);
  const auto i = static_cast<int32_t>(std::floor(25.0f * a + 0.5f));
  const float d = a - 0.04f * static_cast<float>(i);
  const float y = TanhTable()[i];
  // Second-order expansion around the nearest table point: 1.01 uses entry 25 (tanh 1.0 = 0.76159)
  // with d = 0.01 and gives 0.76576.
  return sign * (y + d * (1.0f - y * y) * (1.0f - y * d));
}

// Uses the identity with tanh of half the argument, so it is exactly 0 or 1 from 16 in magnitude
// on, and 0.5 for NaN.
float Rnn_Sigmoid(float x) { return 0.5f + 0.5f * Rnn_Tanh(0.5f * x); }

bool RnnDenoise_Analyse(RnnDenoiseState* s, const int16_t* samples, float* features,
                        float* bandEnergy) {
  if (!s->initialised) InitTables(s);
  float x[kRnnFrame];
  for (int32_t i = 0; i < kRnnFrame; ++i) {
    const float in = samples[i];
    const float y = in + s->highPassMemory[0];
    // A second-order high-pass with zero gain at DC. The first memory must be updated before the
    // second, whose old value it reads.
    s->highPassMemory[0] = -2.0f * in + 1.99599f * y + s->highPassMemory[1];
    s->highPassMemory[1] = in - 0.996f * y;
    x[i] = y;
  }
  float block[kRnnWindow];
  // The previous frame is copied out before the new one replaces it in the memory; swapping these
  // steps would lose the overlap.
  std::memcpy(block, s->analysisMemory, sizeof(s->analysisMemory));
  std::memcpy(block + kRnnFrame, x, sizeof(x));
  std::memcpy(s->analysisMemory, x, sizeof(x));
  Complex X[kRnnBins];
  WindowedTransform(s, block, X);
  float ex[kRnnBands];
  BandSums(ex, [&](int32_t k) { return std::norm(X[k]); });
  // Written before the silence test, so the caller gets the energies even when the function
  // returns false.
  if (bandEnergy) std::memcpy(bandEnergy, ex, sizeof(ex));

  std::memmove(s->pitchBuffer, s->pitchBuffer + kRnnFrame,
               sizeof(float) * (kRnnPitchBuffer - kRnnFrame));
  std::memcpy(s->pitchBuffer + kRnnPitchBuffer - kRnnFrame, x, sizeof(x));
  float d[kHalfBuffer];
  DownsampleAndWhiten(s->pitchBuffer, d);
  int32_t period = kMaxPeriod - PitchSearch(d);
  const float gain = RemoveDoubling(d, &period, s->lastPitchPeriod, s->lastPitchGain);
  s->lastPitchPeriod = period;
  s->lastPitchGain = gain;

  Complex P[kRnnBins];
  // The same 320-sample window as the current block, moved back by one period. RemoveDoubling
  // returns 20 to 255, so the start lies between 1 and 236, inside the buffer.
  WindowedTransform(s, s->pitchBuffer + kMaxPeriod - period, P);
  float ep[kRnnBands];
  BandSums(ep, [&](int32_t k) { return std::norm(P[k]); });
  return Features(s, X, P, ex, ep, period, features);
}

// Needs a model in the state and advances the recurrent states, so it should run once per analysed
// frame.
void RnnDenoise_RunNetwork(RnnDenoiseState* s, const float* features, float* bandGains) {
  RunNetwork(s, features, bandGains);
  for (int32_t b = 0; b < kRnnBands; ++b) bandGains[b] = std::min(bandGains[b], 1.0f);
}

void RnnDenoise_InterpolateGains(const float* bandGains, float* gains) {
  for (int32_t b = 0; b + 1 < kRnnBands; ++b) {
    const int32_t n = 4 * (kEdges[b + 1] - kEdges[b]);
    for (int32_t j = 0; j < n; ++j) {
      const float f = static_cast<float>(j) / n;
      // The counterpart of the triangles in BandSums: bin 42 between band gains 0.4 and 0.8 gets
      // 0.75 * 0.4 + 0.25 * 0.8 = 0.5.
      gains[4 * kEdges[b] + j] = (1.0f - f) * bandGains[b] + f * bandGains[b + 1];
    }
  }
  // The loop ends at bin 159, so the top bin needs its own value.
  gains[kRnnBins - 1] = 0.0f;
}

void RnnDenoise_ProcessFrame(RnnDenoiseState* s, const int16_t* samples, float* gains) {
  if (!s->model) {
    // Without a model nothing is analysed and nothing suppressed.
    std::fill(gains, gains + kRnnBins, 1.0f);
    return;
  }
  float features[kRnnFeatures];
  // A silent frame skips the network, whose states then wait unchanged for the next audible one,
  // while the filter and pitch memories have already moved on.
  if (!RnnDenoise_Analyse(s, samples, features, nullptr)) {
    std::fill(gains, gains + kRnnBins, kSilentGain);
    return;
  }
  float g[kRnnBands];
  RnnDenoise_RunNetwork(s, features, g);
  RnnDenoise_InterpolateGains(g, gains);
}
