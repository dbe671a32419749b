#include "audio/packet/jitter/time_scale.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace {

constexpr float kQuietDb = -65.0f;
constexpr float kQuietQuality = 5.0f;
constexpr float kLowEnergyDb = -40.0f;
constexpr int kFrameCountLimit = 1637;
constexpr int kQuietBlocks = 10;

int16_t Saturate(float v) {
  const float r = v >= 0 ? std::floor(v + 0.5f) : std::ceil(v - 0.5f);
  return static_cast<int16_t>(std::clamp(r, -32768.0f, 32767.0f));
}

bool IsQuiet(const int16_t* x, int length) {
  const int block = length / kQuietBlocks;
  if (block <= 0) return true;
  for (int b = 0; b < kQuietBlocks; ++b) {
    double energy = 0;
    for (int i = 0; i < block; ++i) {
      const double v = x[b * block + i] / 32768.0;
      energy += v * v;
    }
    energy /= block;
    if (energy > 0 && 10 * std::log10(energy) > kQuietDb) return false;
  }
  return true;
}

// Plain correlation of the fixed segment at `base` with the candidate `lag` samples away.
double Correlation(const time_scale_state_t* s, const int16_t* base, int lag, int step) {
  double sum = 0;
  for (int i = 0; i < s->segment; i += step) sum += static_cast<double>(base[i]) * base[i + lag];
  return sum;
}

// Coarse-to-fine search of the lag in [from, to) whose segment matches the one at `base` best.
int Search(time_scale_state_t* s, const int16_t* base, int from, int to, bool preferLater) {
  const int ch = s->channels;
  const int step = (s->correlationStep > 1 || ch > 1) ? ch * s->correlationStep : 1;
  int decimation = std::max(s->decimation, 1);
  int best = from;
  while (true) {
    double bestValue = -1e300;
    for (int lag = from; lag < to; lag += ch * decimation) {
      const double c = Correlation(s, base, lag, step);
      if (c > bestValue || (preferLater && c == bestValue)) {
        bestValue = c;
        best = lag;
      }
    }
    if (decimation == 1) break;
    // Narrow the range around the best lag and search it more finely.
    const int half = std::max(ch * decimation, (to - from) / 4);
    from = std::max(from, best - half);
    to = std::min(to, best + half + ch);
    decimation = std::max(decimation / 2, 1);
  }
  s->lastSyncPosition = best;
  return best;
}

// Normalised correlation of channel c at lag k, every second sample; the norm is returned too.
double NormCorrelation(const time_scale_state_t* s, const int16_t* base, int c, int k,
                       double* norm) {
  const int ch = s->channels;
  double xy = 0, xx = 0, yy = 0;
  for (int i = c; i < s->segment; i += 2 * ch) {
    const double x = base[i];
    const double y = base[i + k];
    xy += x * y;
    xx += x * x;
    yy += y * y;
  }
  *norm = std::sqrt(xx * yy);
  return xy / std::max(1.0, *norm);
}

// How alike the signal stays when shifted by d; `lowest` and `highest` bound the lags that the
// buffer around `base` can serve.
float Quality(const time_scale_state_t* s, const int16_t* base, int d, int lowest, int highest) {
  const int ch = s->channels;
  float best = 0;
  double bestNorm = -1;
  auto lagOk = [&](int k) { return k >= lowest && k + s->segment <= highest; };
  for (int c = 0; c < ch; ++c) {
    const int lags[4] = {d, 2 * d, (3 * d / 2) / ch * ch, (d / 2) / ch * ch};
    double values[4];
    double norms = 0;
    for (int j = 0; j < 4; ++j) {
      double norm = 0;
      const int k = lagOk(lags[j]) ? lags[j] : d;
      values[j] = NormCorrelation(s, base, c, k, &norm);
      norms += norm;
    }
    const float q = values[0] > 0
                        ? static_cast<float>(values[0] * values[1] + values[2] * values[3])
                        : static_cast<float>(values[0]);
    if (norms > bestNorm) {
      bestNorm = norms;
      float quality = q;
      const double db = 10 * std::log10(std::max(norms, 1e-30) / (s->segment * 4294967296.0));
      if (db < kLowEnergyDb) {
        quality +=
            std::min(2.0f, 2 * (kLowEnergyDb - std::max(static_cast<float>(db), kQuietDb)) / 25);
      }
      best = quality;
    }
  }
  return best;
}

// Accepts or refuses a change of the given quality, adapting the counts.
bool Accept(time_scale_state_t* s, float quality) {
  if (s->qualityThreshold - 0.1f * s->badCount + 0.2f * s->goodCount > quality) {
    s->badCount = std::min(s->badCount + 1, s->maxBad);
    s->goodCount = std::max(s->goodCount - 1, 0);
    return false;
  }
  s->badCount = std::max(s->badCount - 1, 0);
  s->goodCount = std::min(s->goodCount + 1, s->maxGood);
  return true;
}

// Joins a (fading out) with b (fading in) over one segment, channel by channel.
void CrossFade(const time_scale_state_t* s, const int16_t* a, const int16_t* b, int16_t* out) {
  const int ch = s->channels;
  const int n = s->segment / ch;
  for (int i = 0; i < n; ++i) {
    const float in = s->window[i];
    for (int c = 0; c < ch; ++c) {
      out[i * ch + c] = Saturate(a[i * ch + c] * (1 - in) + b[i * ch + c] * in);
    }
  }
}

int Compress(time_scale_state_t* s, const int16_t* x, int maxChange, int16_t* out) {
  const int F = s->frame;
  const int S = s->segment;
  const int from = s->minShift;
  const int to = std::min(s->maxShift + s->minShift, F - S);
  int shift;
  float quality;
  if (IsQuiet(x, S)) {
    quality = kQuietQuality;
    shift = to - s->channels;
    if (maxChange > 0 && to > maxChange + 1) shift = maxChange;
  } else {
    shift = Search(s, x, from, to, /*preferLater=*/true);
    quality = Quality(s, x, shift, 0, F);
  }
  if (!Accept(s, quality) || shift <= 0) {
    std::memcpy(out, x, sizeof(int16_t) * F);
    return F;
  }
  CrossFade(s, x, x + shift, out);
  std::memcpy(out + S, x + S + shift, sizeof(int16_t) * (F - S - shift));
  return F - shift;
}

int Stretch(time_scale_state_t* s, const int16_t* work, int16_t* out) {
  const int F = s->frame;
  const int S = s->segment;
  const int16_t* frame = work + F;
  const int from = std::max(-(s->maxShift + s->minShift), -F);
  const int to = -s->minShift;
  int position;
  float quality;
  if (IsQuiet(frame, S)) {
    quality = kQuietQuality;
    position = from + s->channels;
  } else {
    position = Search(s, frame, from, to, /*preferLater=*/false);
    quality = Quality(s, frame, position, -F, F);
  }
  if (!Accept(s, quality) || position >= 0) {
    std::memcpy(out, frame, sizeof(int16_t) * F);
    return F;
  }
  CrossFade(s, frame, frame + position, out);
  std::memcpy(out + S, frame + S + position, sizeof(int16_t) * (F - S - position));
  return F - position;
}

}  // namespace

bool TimeScaleSetRate(time_scale_state_t* s, int rate, int channels) {
  if (s == nullptr || rate < 1000 || rate > kTimeScaleMaxRate || channels < 1 || channels > 2) {
    return false;
  }
  const int decimation = s->decimation;
  const int step = s->correlationStep;
  *s = time_scale_state_t{};
  s->decimation = decimation;
  s->correlationStep = step;
  // The quality adaptation stays off until a threshold is set.
  s->maxBad = s->maxGood = 0;
  s->rate = rate;
  s->channels = channels;
  const int n = rate / 100;
  s->segment = n * channels;
  s->frame = rate / 50 * channels;
  s->minShift = rate / 400 * channels;
  s->maxShift = rate / 80 * channels;
  for (int i = 0; i < n; ++i) {
    s->window[i] = static_cast<float>(0.5 * (1 - std::cos(2 * std::numbers::pi * i / (2.0 * n))));
    s->window[n + i] = 1 - s->window[i];
  }
  return true;
}

bool TimeScaleSetQuality(time_scale_state_t* s, float threshold) {
  if (s == nullptr || threshold < -2.0f || threshold > 3.1f) return false;
  s->qualityThreshold = threshold;
  s->badCount = s->goodCount = 0;
  s->maxBad = s->maxGood = 4;
  return true;
}

void TimeScaleSetPercent(time_scale_state_t* s, int percent) {
  if (s == nullptr || s->percent == percent) return;
  s->percent = percent;
  s->accumulatedDifference = 0;
  s->frameCount = 0;
}

void TimeScaleSetDecimation(time_scale_state_t* s, int decimation, int correlationStep) {
  if (s == nullptr) return;
  s->decimation = std::max(decimation, 1);
  s->correlationStep = std::max(correlationStep, 1);
}

int TimeScaleProcess(time_scale_state_t* s, const int16_t* in, int inLength, int maxChange,
                     int16_t* out, int* outLength) {
  if (s == nullptr) return kTimeScaleNoState;
  if (s->rate == 0) return kTimeScaleNoRate;
  const int F = s->frame;
  if (inLength != F || in == nullptr || out == nullptr || outLength == nullptr) {
    return kTimeScaleBadLength;
  }
  // The planned total change after this frame, against what was changed so far.
  const double planned = static_cast<double>(s->percent - 100) * F / 100.0 * (s->frameCount + 1);
  const int64_t d = static_cast<int64_t>(planned >= 0 ? planned + 0.5 : planned - 0.5);
  const int64_t target = F - s->accumulatedDifference + d;

  int length = F;
  if (s->historyCount >= F && s->percent != 100) {
    int16_t work[2 * 2 * kTimeScaleMaxRate / 50];
    std::memcpy(work, s->history.data() + s->historyCount - F, sizeof(int16_t) * F);
    std::memcpy(work + F, in, sizeof(int16_t) * F);
    length = s->percent < 100 ? Compress(s, in, maxChange, out) : Stretch(s, work, out);
    const bool tooLarge = maxChange > 0 && std::abs(length - F) > maxChange;
    // Held back only once the plan asks for more than a frame's length (or less than none).
    const bool overshoots =
        std::llabs(target) > F && std::llabs(F - target) < std::llabs(length - target);
    if (tooLarge || overshoots) length = F;
  }
  if (length == F) std::memcpy(out, in, sizeof(int16_t) * F);

  // Only the last F samples are ever read back: when the output does not fit, the history
  // starts again from the last F - length samples, so that with the output they make F. This
  // moves at most a frame once every few hundred milliseconds, not the whole history each frame.
  if (s->historyCount + length > kTimeScaleHistorySamples) {
    const int keep = std::max(0, F - length);
    std::memmove(s->history.data(), s->history.data() + s->historyCount - keep,
                 sizeof(int16_t) * keep);
    s->historyCount = keep;
  }
  if (s->historyCount + length > kTimeScaleHistorySamples) return kTimeScaleHistoryFull;
  std::memcpy(s->history.data() + s->historyCount, out, sizeof(int16_t) * length);
  s->historyCount += length;

  s->totalInput += F;
  if (s->frameCount >= kFrameCountLimit) {
    s->frameCount /= 4;
    s->accumulatedDifference /= 4;
  } else {
    s->accumulatedDifference += length - F;
    ++s->frameCount;
  }
  *outLength = length;
  return kTimeScaleOk;
}
