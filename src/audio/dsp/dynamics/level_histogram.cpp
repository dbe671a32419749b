/*
 * Each update sums a frame's levels into a short ring, averages the window and files that mean in
 * a 1 dB bin; the estimate then searches the bins from the loudest down. The sample store is
 * independent of the histogram and keeps its data contiguous from index 0.
 */
#include "audio/dsp/dynamics/level_histogram.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr float kSilenceDb = -150.0f;
constexpr float kFrameSeconds = 0.02f;

int32_t WindowLength(const LevelHistogram* h) {
  return std::clamp(h->windowLength, 1, kLevelHistogramRing);
}

}  // namespace

void LevelHistogram_Reset(LevelHistogram* h) {
  // The sum a silent 20 ms frame would give: 48000 * -150 * 0.02 = -144000. The window therefore
  // starts out as silence, and windowSum matches its ring entries.
  const float frameSum = static_cast<float>(h->sampleRate) * kSilenceDb * kFrameSeconds;
  h->frameCount = 0;
  h->ringIndex = 0;
  h->windowSum = static_cast<float>(WindowLength(h)) * frameSum;
  for (float& v : h->windowRing) v = frameSum;
  std::memset(h->binMean, 0, sizeof h->binMean);
  std::memset(h->binCount, 0, sizeof h->binCount);
}

void LevelHistogram_Update(LevelHistogram* h, const float* levels, int32_t m) {
  if (m < 1) return;
  const int32_t length = WindowLength(h);
  h->frameCount += 1;
  float s = 0.0f;
  for (int32_t i = 0; i < m; ++i) s += levels[i];
  // The outgoing entry has to be subtracted before the next line overwrites it.
  h->windowSum += s - h->windowRing[h->ringIndex];
  h->windowRing[h->ringIndex] = s;
  h->ringIndex = (h->ringIndex + 1) % length;
  // Dividing by the current m presumes that the frames in the window have equal lengths.
  const float mean =
      std::max(h->windowSum / (static_cast<float>(length) * static_cast<float>(m)), kSilenceDb);
  // Truncation puts -12.7 dB in bin 12; a mean above 0 dB is clamped to bin 0.
  const int32_t bin = std::clamp<int32_t>(static_cast<int16_t>(-mean), 0, kLevelHistogramBins - 1);
  h->binCount[bin] += 1;
  const float count = static_cast<float>(h->binCount[bin]);
  h->binMean[bin] = ((count - 1.0f) * h->binMean[bin] + mean) / count;
}

float LevelHistogram_Estimate(const LevelHistogram* h) {
  if (h->frameCount == 0) return kLevelEstimateEmpty;
  const float total = static_cast<float>(h->frameCount);
  auto share = [&](int32_t b) { return static_cast<double>(h->binCount[b] / total); };
  for (int32_t b = 0; b < kLevelHistogramBins - 1; ++b) {
    const double p = share(b), next = share(b + 1);
    // Sparse loud bins are passed over. With 1000 frames, 10 in this bin and 7 in the next
    // qualify: 0.010 exceeds 0.0078 and the drop of 0.003 is under 0.004.
    if ((p > 0.0078 && (next - p > -0.004 || next > 0.01)) || p > 0.015) {
      double weighted = 0.0, frames = 0.0;
      for (int32_t k = 0; k <= b; ++k) {
        weighted += static_cast<double>(h->binCount[k]) * h->binMean[k];
        frames += h->binCount[k];
      }
      return static_cast<float>(weighted / frames);
    }
  }
  return h->binCount[kLevelHistogramBins - 1] > 0 ? h->binMean[kLevelHistogramBins - 1]
                                                  : kLevelEstimateNoBin;
}

float LevelToGrade(float x) {
  if (x >= -2.5f) return 4.4f + (x + 2.5f) * 0.13999996f;
  if (x >= -6.8f) return 3.5f + (x + 6.8f) * 0.20930234f;
  if (x >= -13.5f) return 2.5f + (x + 13.5f) * 0.14925374f;
  if (x >= -23.5f) return 1.5f + (x + 23.5f) * 0.1f;
  if (x >= -38.0f) return 0.5f + (x + 38.0f) * 0.06896552f;
  return (x + 150.0f) * 0.004464286f;
}

void SampleFifo_Append(SampleFifo* f, const int16_t* samples, int32_t n) {
  const int32_t count = std::clamp(f->count, 0, kSampleFifoCapacity);
  const int32_t take = std::clamp(n, 0, kSampleFifoCapacity - count);
  std::memcpy(f->samples + count, samples, sizeof(int16_t) * take);
  f->count = count + take;
}

void SampleFifo_Consume(SampleFifo* f, int32_t n) {
  if (n <= 0) return;
  if (n >= f->count) {
    f->count = 0;
    return;
  }
  // The regions can overlap, which memcpy does not allow.
  std::memmove(f->samples, f->samples + n, sizeof(int16_t) * (f->count - n));
  f->count -= n;
}
