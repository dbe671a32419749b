/*
 * Turns successive hops of 16-bit samples into overlapping windowed frames, keeping the overlap
 * unwindowed between calls. Framer_MakeWindow must run first and after a change of length, hop or
 * type, since it clamps the sizes and builds the table Framer_Frame reads.
 */
#include "audio/dsp/kernels/framer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

void Framer_MakeWindow(Framer* f) {
  const int32_t l = std::clamp(f->length, 1, kFramerMaxLength);
  f->length = l;
  f->hop = std::clamp(f->hop, 1, l);
  const double denom = l > 1 ? l - 1 : 1;
  for (int32_t i = 0; i < l; ++i) {
    const double phase = 2.0 * std::numbers::pi * i / denom;
    double w;
    switch (f->type) {
      case kWindowHamming:
        w = 0.54 - 0.46 * std::cos(phase);
        break;
      case kWindowTriangular:
        w = i < l / 2 ? 2.0 * i / denom : 2.0 - 2.0 * i / denom;
        break;
      default:
        w = 0.5 - 0.5 * std::cos(phase);
        break;
    }
    f->window[i] = static_cast<float>(w);
  }
  std::memset(f->last, 0, sizeof f->last);
}

void Framer_Frame(Framer* f, const int16_t* x, float* frame) {
  const int32_t l = f->length, h = f->hop, keep = l - h;
  for (int32_t i = 0; i < keep; ++i) frame[i] = f->last[i] * f->window[i];
  for (int32_t i = 0; i < h; ++i) frame[keep + i] = x[i] * f->window[keep + i];
  // The new kept samples: the last L - H of [kept, new].
  if (h >= keep) {
    std::memcpy(f->last, x + h - keep, sizeof(int16_t) * keep);
  } else {
    // With length 400 and hop 100, the newest 200 of the 300 kept samples move to the front, then
    // the hop fills places 200 to 299.
    std::memmove(f->last, f->last + h, sizeof(int16_t) * (keep - h));
    std::memcpy(f->last + keep - h, x, sizeof(int16_t) * h);
  }
}

int32_t SqrtFloor(int32_t value) {
  if (value <= 0) return 0;
  int32_t root = 0;
  for (int32_t bit = 15; bit >= 0; --bit) {
    const int32_t trial = root | (1 << bit);
    // Squared in 64 bits because a trial of 46341 or more would overflow int32_t.
    if (static_cast<int64_t>(trial) * trial <= value) root = trial;
  }
  return root;
}
