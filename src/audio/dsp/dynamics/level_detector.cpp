/*
 * Converts blocks of 16-bit or 32-bit samples to one dBFS level per frame. Both process functions
 * share the Follow template, and the mean and maximum run it through Scan in pieces that fit a
 * stack buffer. The held level lives in the detector, so it carries over from piece to piece and
 * from call to call.
 */
#include "audio/dsp/dynamics/level_detector.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

constexpr double kFallDb = 80.0;
constexpr int32_t kChunkFrames = 3840;

struct DbTable {
  std::array<float, kLevelDbTableSize> db;
  DbTable() {
    db[0] = -std::numeric_limits<float>::infinity();
    for (int32_t i = 1; i < kLevelDbTableSize; ++i) {
      db[i] = static_cast<float>(20.0 * std::log10(static_cast<double>(i) / 32768.0));
    }
  }
};

template <class Sample>
int64_t Magnitude(Sample v) {
  // Widened first, so -32768 yields 32768, the last table index, and the lowest 32-bit value has a
  // valid magnitude too.
  return std::llabs(static_cast<int64_t>(v));
}

template <class Sample>
void Follow(LevelDetector* d, const Sample* x, int32_t n, float* levels) {
  const float* table = LevelDbTable();
  float p = d->level;
  if (d->channels == 1) {
    for (int32_t i = 0; i < n; ++i) {
      const int64_t m = Magnitude(x[i]);
      const float db = m < kLevelDbTableSize ? table[m] : LevelDetector_ToDb(m);
      // A zero sample reads minus infinity from the table and loses this comparison, so digital
      // silence just lets the held level fall by decay.
      p = std::max(db, p - d->decay);
      levels[i] = p;
    }
  } else if (d->channels == 2) {
    for (int32_t i = 0; i < n / 2; ++i) {
      const int64_t m = std::max(Magnitude(x[2 * i]), Magnitude(x[2 * i + 1]));
      const float db = m < kLevelDbTableSize ? table[m] : LevelDetector_ToDb(m);
      p = std::max(db, p - d->decay);
      levels[i] = p;
    }
  } else {
    // Leaves both the held level and the output array untouched.
    return;
  }
  d->level = p;
}

// Runs the detector over a block in pieces and hands each piece's levels to `use`.
template <class Use>
void Scan(LevelDetector* d, const int16_t* x, int32_t n, Use use) {
  if (d->channels != 1 && d->channels != 2) return;
  float levels[kChunkFrames];
  const int32_t step = kChunkFrames * d->channels;
  // The condition needs one whole frame, so a stereo block with a single sample left over ends
  // here.
  for (int32_t pos = 0; pos + d->channels <= n; pos += step) {
    const int32_t k = std::min(step, n - pos);
    Follow(d, x + pos, k, levels);
    use(levels, k / d->channels);
  }
}

}  // namespace

const float* LevelDbTable() {
  static const DbTable table;
  return table.db.data();
}

float LevelDetector_ToDb(int64_t magnitude) {
  if (magnitude >= 0 && magnitude < kLevelDbTableSize) return LevelDbTable()[magnitude];
  return static_cast<float>(20.0 * std::log10(static_cast<double>(magnitude) * (1.0 / 32768.0)));
}

void LevelDetector_Init(LevelDetector* d) {
  // At 48000 Hz with a release of 100 ms this is 80000 / 4800000, about 0.0167 dB per frame, or 80
  // dB over 4800 frames.
  d->decay = static_cast<float>(
      kFallDb * 1000.0 /
      (static_cast<double>(static_cast<float>(d->sampleRate)) * static_cast<double>(d->releaseMs)));
  // Builds the table during setup, so that the first processing call does not have to compute
  // 32768 logarithms.
  LevelDbTable();
}

void LevelDetector_Init(LevelDetector* d, float initialLevelDb, int32_t channels,
                        int32_t sampleRate, float factor, float releaseMs) {
  d->level = initialLevelDb;
  d->channels = channels;
  d->sampleRate = sampleRate;
  d->factor = factor;
  d->releaseMs = releaseMs;
  LevelDetector_Init(d);
}

void LevelDetector_Process(LevelDetector* d, const int16_t* x, int32_t n, float* levels) {
  Follow(d, x, n, levels);
}

void LevelDetector_Process32(LevelDetector* d, const int32_t* x, int32_t n, float* levels) {
  Follow(d, x, n, levels);
}

float LevelDetector_FrameMean(LevelDetector* d, const int16_t* x, int32_t n) {
  float sum = 0.0f;
  int32_t frames = 0;
  Scan(d, x, n, [&](const float* levels, int32_t k) {
    for (int32_t i = 0; i < k; ++i) sum += levels[i];
    frames += k;
  });
  return frames ? sum / static_cast<float>(frames) : 0.0f;
}

float LevelDetector_FrameMax(LevelDetector* d, const int16_t* x, int32_t n) {
  float peak = -std::numeric_limits<float>::infinity();
  int32_t frames = 0;
  Scan(d, x, n, [&](const float* levels, int32_t k) {
    for (int32_t i = 0; i < k; ++i) peak = std::max(peak, levels[i]);
    frames += k;
  });
  return frames ? peak : d->level;
}
