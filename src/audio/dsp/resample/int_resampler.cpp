#include "audio/dsp/resample/int_resampler.h"

#include <speex/speex_resampler.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "audio/dsp/kernels/saturate.h"
#include "audio/dsp/resample/fir_design.h"
#include "platform/object/object.h"

namespace {

constexpr int32_t kSpeexQuality = 2;
constexpr uint32_t kCreateInRateHz = 44100;
constexpr uint32_t kCreateOutRateHz = 16000;

// The rates the integer kernels serve; other rates in range go through speexdsp.
constexpr std::array<uint32_t, 14> kTableRatesHz = {8000,  9600,  12000,  16000, 24000,
                                                    22050, 32000, 44100,  48000, 64000,
                                                    88200, 96000, 176400, 192000};
// Rates of the 44.1 kHz family (and 9600) always go through speexdsp.
constexpr std::array<uint32_t, 5> kSpeexRatesHz = {9600, 22050, 44100, 88200, 176400};

bool Contains(const auto& table, uint32_t rate) {
  return std::find(table.begin(), table.end(), rate) != table.end();
}

// One low-pass table per single-stage ratio: taps, the 3 dB point as a fraction of the
// lower rate's Nyquist frequency, and the stop-band depth that sets the Kaiser window.
// The ratio-6 edge lies so close to the Nyquist frequency that 144 taps cannot reach a deep
// stop band before it: a 70 dB window lets tones 10 % above the Nyquist frequency through only
// about 21 dB down. A 43 dB window trades depth for a steeper transition and keeps every alias
// and image from 1.1 times the Nyquist frequency on about 43 dB down.
struct KernelSpec {
  int32_t ratio;
  int32_t taps;
  double edgeOfNyquist;
  double stopBandDb;
};
constexpr std::array<KernelSpec, 4> kKernelSpecs = {{
    {2, 86, 0.92, 70.0},
    {3, 132, 0.96, 70.0},
    {4, 128, 0.90, 70.0},
    {6, 144, 0.97, 43.0},
}};
constexpr int32_t kMaxKernelTaps = 144;

struct KernelTables {
  std::array<std::array<int16_t, kMaxKernelTaps>, kKernelSpecs.size()> q15{};
};

const KernelTables& Tables() {
  static const KernelTables tables = [] {
    KernelTables t;
    std::array<double, kMaxKernelTaps> taps{};
    for (size_t i = 0; i < kKernelSpecs.size(); ++i) {
      const KernelSpec& s = kKernelSpecs[i];
      const double edge = s.edgeOfNyquist / (2.0 * s.ratio);  // cycles per high-rate sample
      DesignLowPassAtEdge(taps.data(), s.taps, edge, KaiserBetaForAttenuation(s.stopBandDb));
      for (int32_t k = 0; k < s.taps; ++k) {
        t.q15[i][k] = static_cast<int16_t>(std::lround(taps[k] * 32768.0));
      }
    }
    return t;
  }();
  return tables;
}

// The stages of one ratio: (stage-1 ratio, stage-2 ratio), stage 2 absent when 1.
struct StagePlan {
  int32_t ratio;
  int32_t first;
  int32_t second;
};
constexpr std::array<StagePlan, 8> kStagePlans = {{
    {2, 2, 1},
    {3, 3, 1},
    {4, 4, 1},
    {6, 6, 1},
    {8, 4, 2},
    {12, 6, 2},
    {16, 4, 4},
    {24, 6, 4},
}};

const StagePlan* PlanFor(int32_t ratio) {
  for (const StagePlan& p : kStagePlans) {
    if (p.ratio == ratio) return &p;
  }
  return nullptr;
}

// One FIR stage over its mirrored history.
struct Stage {
  const int16_t* h;
  int32_t taps;
  int16_t* history;
  int32_t* position;
  int32_t* phase;
  int32_t ratio;

  void Write(int16_t x) const {
    history[*position] = x;
    history[*position + taps] = x;
  }
  int16_t Output() const {
    const int16_t* window = history + *position;
    // A full-scale input that follows the signs of all taps would overflow one 32-bit sum;
    // each half of the taps stays within 32 bits (the tables are checked for it).
    const int32_t half = taps / 2;
    int32_t lo = 0, hi = 0;
    for (int32_t k = 0; k < half; ++k) lo += static_cast<int32_t>(h[k]) * window[k];
    for (int32_t k = half; k < taps; ++k) hi += static_cast<int32_t>(h[k]) * window[k];
    return SaturateSample((static_cast<int64_t>(lo) + hi) >> 15);
  }
  void StepDown() const { *position = *position == 0 ? taps - 1 : *position - 1; }
};

Stage MakeStage(IntResampler* r, int32_t ratio, bool second) {
  int32_t taps = 0;
  const int16_t* h = IntResampler_KernelTable(ratio, &taps);
  if (second) {
    return {h, taps, r->history + kStage2HistoryOffset, &r->position2, &r->phase2, ratio};
  }
  return {h, taps, r->history, &r->position1, &r->phase1, ratio};
}

// Upward: every sample is written `ratio` times, each write followed by one output.
uint32_t ProcessUp(IntResampler* r, const StagePlan& plan, const int16_t* in, uint32_t n,
                   int16_t* out, uint32_t capacity, uint32_t* consumed) {
  const Stage s1 = MakeStage(r, plan.first, false);
  const Stage s2 = plan.second != 1 ? MakeStage(r, plan.second, true) : s1;
  const uint32_t perInput = static_cast<uint32_t>(plan.ratio);
  const uint32_t count = std::min(n, capacity / perInput);
  uint32_t produced = 0;
  for (uint32_t i = 0; i < count; ++i) {
    for (int32_t j = 0; j < plan.first; ++j) {
      s1.Write(in[i]);
      const int16_t y1 = s1.Output();
      s1.StepDown();
      if (plan.second == 1) {
        out[produced++] = y1;
        continue;
      }
      for (int32_t k = 0; k < plan.second; ++k) {
        s2.Write(y1);
        out[produced++] = s2.Output();
        s2.StepDown();
      }
    }
  }
  *consumed = count;
  return produced;
}

// Downward: a stage-1 output is taken from the window whose newest sample is the first of
// each group of `ratio` inputs, before the rest of the group is written, so no tap that the
// output still needs is overwritten. Stage 2 outputs after every second-ratio-th stage-1 output.
uint32_t ProcessDown(IntResampler* r, const StagePlan& plan, const int16_t* in, uint32_t n,
                     int16_t* out, uint32_t capacity, uint32_t* consumed) {
  const Stage s1 = MakeStage(r, plan.first, false);
  const bool twoStage = plan.second != 1;
  const Stage s2 = twoStage ? MakeStage(r, plan.second, true) : s1;
  uint32_t produced = 0;
  uint32_t i = 0;
  for (; i < n; ++i) {
    const bool stage1Emits = r->phase1 == 0;
    const bool emits = stage1Emits && (!twoStage || r->phase2 == plan.second - 1);
    if (emits && produced == capacity) break;
    s1.Write(in[i]);
    if (stage1Emits) {
      const int16_t y1 = s1.Output();
      if (!twoStage) {
        out[produced++] = y1;
      } else {
        s2.Write(y1);
        if (++r->phase2 == plan.second) {
          out[produced++] = s2.Output();
          r->phase2 = 0;
        }
        s2.StepDown();
      }
    }
    r->phase1 = (r->phase1 + 1) % plan.first;
    s1.StepDown();
  }
  *consumed = i;
  return produced;
}

bool RateAccepted(uint32_t rate) {
  return rate >= kIntResamplerMinRateHz && rate <= kIntResamplerMaxRateHz;
}

void SetSpeexRates(IntResampler* r, uint32_t inRate, uint32_t outRate) {
  speex_resampler_reset_mem(r->speex);
  speex_resampler_set_rate_frac(r->speex, inRate, outRate, inRate, outRate);
}

}  // namespace

const int16_t* IntResampler_KernelTable(int32_t ratio, int32_t* taps) {
  for (size_t i = 0; i < kKernelSpecs.size(); ++i) {
    if (kKernelSpecs[i].ratio == ratio) {
      if (taps) *taps = kKernelSpecs[i].taps;
      return Tables().q15[i].data();
    }
  }
  if (taps) *taps = 0;
  return nullptr;
}

IntResampler* IntResampler_Create() {
  auto* r = static_cast<IntResampler*>(VyraAlloc(sizeof(IntResampler)));
  if (!r) return nullptr;
  std::memset(r, 0, sizeof(*r));
  r->inRate = kCreateInRateHz;
  r->outRate = kCreateOutRateHz;
  r->ratio = 1;
  r->useSpeex = 1;
  r->history = static_cast<int16_t*>(VyraAlloc(kIntResamplerHistorySamples * sizeof(int16_t)));
  int err = 0;
  r->speex = speex_resampler_init(1, kCreateInRateHz, kCreateOutRateHz, kSpeexQuality, &err);
  if (!r->history || !r->speex) {
    IntResampler_Destroy(r);
    return nullptr;
  }
  std::memset(r->history, 0, kIntResamplerHistorySamples * sizeof(int16_t));
  Tables();  // design the kernels now, not on the first block
  return r;
}

int32_t IntResampler_Init(IntResampler* r, uint32_t inRate, uint32_t outRate) {
  if (!r || !r->history || !r->speex) return 2;
  if (inRate == outRate || !RateAccepted(inRate) || !RateAccepted(outRate)) return 1;
  const uint32_t lo = std::min(inRate, outRate), hi = std::max(inRate, outRate);
  const int32_t ratio = hi % lo == 0 ? static_cast<int32_t>(hi / lo) : 1;
  const StagePlan* plan = PlanFor(ratio);
  const bool kernel = plan && Contains(kTableRatesHz, inRate) && Contains(kTableRatesHz, outRate) &&
                      !Contains(kSpeexRatesHz, inRate) && !Contains(kSpeexRatesHz, outRate);

  std::memset(r->history, 0, kIntResamplerHistorySamples * sizeof(int16_t));
  r->inRate = inRate;
  r->outRate = outRate;
  r->useSpeex = kernel ? 0 : 1;
  if (kernel) {
    int32_t taps1 = 0, taps2 = 0;
    IntResampler_KernelTable(plan->first, &taps1);
    r->position1 = taps1 - 1;
    if (plan->second != 1) {
      IntResampler_KernelTable(plan->second, &taps2);
      r->position2 = taps2 - 1;
    }
  }
  r->phase1 = 0;
  r->phase2 = 0;
  SetSpeexRates(r, inRate, outRate);
  r->ratio = ratio;
  return 0;
}

int32_t IntResampler_Process(IntResampler* r, const int16_t* in, uint32_t inRate, uint32_t* inCount,
                             int16_t* out, uint32_t outRate, uint32_t* outCount) {
  if (!inCount || !outCount) return 2;
  const uint32_t n = *inCount, capacity = *outCount;
  *inCount = 0;
  *outCount = 0;
  if (!r || !in || !out) return 2;
  if (inRate == outRate) {
    const uint32_t m = std::min(n, capacity);
    std::memmove(out, in, m * sizeof(int16_t));
    *inCount = m;
    *outCount = m;
    return 0;
  }
  if (inRate != r->inRate || outRate != r->outRate) {
    const int32_t result = IntResampler_Init(r, inRate, outRate);
    if (result != 0) return result;
  }
  if (r->useSpeex) {
    spx_uint32_t inLen = n, outLen = capacity;
    speex_resampler_process_int(r->speex, 0, in, &inLen, out, &outLen);
    *inCount = inLen;
    *outCount = outLen;
    return 0;
  }
  const StagePlan* plan = PlanFor(r->ratio);
  uint32_t consumed = 0;
  *outCount = inRate <= outRate ? ProcessUp(r, *plan, in, n, out, capacity, &consumed)
                                : ProcessDown(r, *plan, in, n, out, capacity, &consumed);
  *inCount = consumed;
  return 0;
}

int32_t IntResampler_Destroy(IntResampler* r) {
  if (!r) return -1;
  VyraFree(r->history);
  if (r->speex) speex_resampler_destroy(r->speex);
  VyraFree(r);
  return 0;
}
