/*
 * Resamples by taking one dot product per output and channel between the input and a filter phase
 * from a shared table. Set-up reduces the rates, looks up the table and derives the steps; the
 * process functions then share one loop. Only the phase carries over between calls, so the
 * unconsumed input must come back at the front of the next block.
 */
#include "audio/dsp/resample/fir_resampler.h"

#include <algorithm>
#include <array>
#include <numeric>

#include "audio/dsp/kernels/saturate.h"
#include "audio/dsp/resample/channel_converter.h"
#include "audio/dsp/resample/fir_design.h"

namespace {

// Interpolators pass up to 0.97 of the input Nyquist frequency (their half-amplitude point);
// phase j of L samples the prototype at a delay of 127.5 + j / L taps, so phase 0 is the
// half-sample point. Decimators are 3 dB down at the stated fraction of the output Nyquist
// frequency with the stated stop band.
constexpr double kInterpolatorCutoffOfNyquist = 0.97;
constexpr double kInterpolatorStopBandDb = 100.0;
constexpr double kHalfSampleCentre = (kFirResamplerTaps - 1) / 2.0;

struct FirRow {
  int32_t in;
  int32_t out;
  double edgeOfNyquist;  // decimators only
  double stopBandDb;     // decimators only
};
constexpr std::array<FirRow, 6> kRows = {{
    {1, 2, 0.0, 0.0},
    {1, 3, 0.0, 0.0},
    {1, 6, 0.0, 0.0},
    {2, 1, 0.93, 119.0},
    {3, 1, 0.90, 119.0},
    {6, 1, 0.79, 118.0},
}};
// The sum of the out column of kRows. A new row must be counted here too, as this sizes the array
// that Tables() fills.
constexpr int32_t kTotalPhases = 2 + 3 + 6 + 1 + 1 + 1;

struct FirTables {
  std::array<float, kTotalPhases * kFirResamplerTaps> coefficients{};
  std::array<int32_t, kRows.size()> offset{};
};

// Built once, on the first call, and kept for the process, so resamplers can hold plain pointers
// into it. The row offsets come out as 0, 512, 1280, 2816, 3072 and 3328 floats.
const FirTables& Tables() {
  static const FirTables tables = [] {
    FirTables t;
    std::array<double, kFirResamplerTaps> taps{};
    int32_t offset = 0;
    for (size_t i = 0; i < kRows.size(); ++i) {
      const FirRow& row = kRows[i];
      t.offset[i] = offset;
      for (int32_t phase = 0; phase < row.out; ++phase) {
        if (row.out > 1) {
          // Each phase is scaled to sum to 1 on its own, so no extra gain of L is needed. For 1:2
          // the centres are 127.5 and 128.
          const double centre = kHalfSampleCentre + static_cast<double>(phase) / row.out;
          DesignWindowedSinc(taps.data(), kFirResamplerTaps, kInterpolatorCutoffOfNyquist / 2.0,
                             centre, KaiserBetaForAttenuation(kInterpolatorStopBandDb));
        } else {
          // From a fraction of the output Nyquist frequency to cycles per input sample: 2:1 gives
          // 0.93 / 4 = 0.2325.
          const double edge = row.edgeOfNyquist / (2.0 * row.in);
          DesignLowPassAtEdge(taps.data(), kFirResamplerTaps, edge,
                              KaiserBetaForAttenuation(row.stopBandDb));
        }
        for (int32_t k = 0; k < kFirResamplerTaps; ++k) {
          t.coefficients[offset + k] = static_cast<float>(taps[k]);
        }
        offset += kFirResamplerTaps;
      }
    }
    return t;
  }();
  return tables;
}

// Runs while a full window of input and room for one output frame remain. Mono 2:1 with 600 bytes
// (300 frames) and ample room gives 23 outputs, advances 46 frames and reports 508 bytes left. The
// early returns do not write *remainingBytes.
uint32_t Run(FirResampler* r, const int16_t* in, uint32_t inBytes, uint32_t* remainingBytes,
             int16_t* out, uint32_t outCapacity, int32_t channels) {
  if (r->magic != kDspMagicValid) return static_cast<uint32_t>(-1);
  if (!in || !out || !remainingBytes || inBytes == 0) return 0;
  const uint32_t frameBytes = static_cast<uint32_t>(channels) * 2;
  int64_t m = inBytes / frameBytes;
  int64_t c = outCapacity / frameBytes;
  int64_t x = 0, produced = 0;
  const int32_t taps = r->taps;
  while (m >= taps && c >= 1) {
    const float* h = r->coefficients + static_cast<int64_t>(r->phase) * taps;
    for (int32_t ch = 0; ch < channels; ++ch) {
      const int16_t* src = in + x * channels + ch;
      // Eight partial sums, so that the dot product runs in vector registers.
      float part[8] = {};
      // Steps of eight need taps to be a multiple of 8, as 256 is.
      for (int32_t k = 0; k < taps; k += 8) {
        for (int32_t j = 0; j < 8; ++j)
          part[j] += static_cast<float>(src[(k + j) * channels]) * h[k + j];
      }
      const float y =
          ((part[0] + part[1]) + (part[2] + part[3])) + ((part[4] + part[5]) + (part[6] + part[7]));
      out[produced * channels + ch] = SaturateSample(y);
    }
    ++produced;
    --c;
    x += r->intStep;
    m -= r->intStep;
    // For 1:2 the phase runs 0, 1, 0 and the input moves one frame at each wrap; for 3:1 fracStep
    // is 0, so the phase stays 0 and intStep moves three frames.
    r->phase += r->fracStep;
    if (r->phase >= r->outReduced) {
      r->phase -= r->outReduced;
      ++x;
      --m;
    }
  }
  *remainingBytes = inBytes - static_cast<uint32_t>(x) * frameBytes;
  return static_cast<uint32_t>(produced) * frameBytes;
}

}  // namespace

const float* FirResampler_Table(int32_t inReduced, int32_t outReduced) {
  for (size_t i = 0; i < kRows.size(); ++i) {
    if (kRows[i].in == inReduced && kRows[i].out == outReduced) {
      return Tables().coefficients.data() + Tables().offset[i];
    }
  }
  return nullptr;
}

int32_t FirResampler_Init(FirResampler* r, int32_t channels, uint32_t inRate, uint32_t outRate) {
  if (!r) return -1;
  r->magic = kDspMagicValid;
  r->channels = channels;
  r->inRate = inRate;
  r->outRate = outRate;
  r->inBits = 16;
  r->outBits = 16;
  if (channels == 1) {
    r->process = FirResampler_ProcessMono;
  } else if (channels == 2) {
    r->process = FirResampler_ProcessStereo;
  } else {
    r->magic = kDspMagicInvalid;
    r->process = nullptr;
    return -1;
  }
  // The gcd is 0 only when both rates are 0. Any zero rate gives a ratio without a row, so the
  // table check returns before the modulo by outReduced.
  const uint32_t g = std::gcd(inRate, outRate);
  r->inReduced = g ? static_cast<int32_t>(inRate / g) : 0;
  r->outReduced = g ? static_cast<int32_t>(outRate / g) : 0;
  r->coefficients = FirResampler_Table(r->inReduced, r->outReduced);
  if (!r->coefficients) {
    // Without a table it must not run: a later call reports -1 instead of reading null.
    r->magic = kDspMagicInvalid;
    return -1;
  }
  r->taps = kFirResamplerTaps;
  r->fracStep = r->inReduced % r->outReduced;
  r->intStep = r->inReduced / r->outReduced;
  r->phase = 0;
  return 0;
}

uint32_t FirResampler_ProcessMono(FirResampler* r, const int16_t* in, uint32_t inBytes,
                                  uint32_t* remainingBytes, int16_t* out, uint32_t outCapacity) {
  if (!r) return 0;
  return Run(r, in, inBytes, remainingBytes, out, outCapacity, 1);
}

uint32_t FirResampler_ProcessStereo(FirResampler* r, const int16_t* in, uint32_t inBytes,
                                    uint32_t* remainingBytes, int16_t* out, uint32_t outCapacity) {
  if (!r) return 0;
  return Run(r, in, inBytes, remainingBytes, out, outCapacity, 2);
}
