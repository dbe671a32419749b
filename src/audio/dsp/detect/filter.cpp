/*
 * Runs one of four filter kinds over 16-bit samples, chosen by the type set at initialisation.
 * Stereo is handled as two passes with a stride of 2, each using its own channel's history.
 * Results are computed in wider types and saturated only on output, and the histories carry over,
 * so a stream may be cut into frames of any length.
 */
#include "audio/dsp/detect/filter.h"

#include <cmath>
#include <cstring>

#include "audio/dsp/kernels/biquad_cascade.h"
#include "audio/dsp/kernels/iir_sections.h"
#include "audio/dsp/kernels/saturate.h"

namespace {

constexpr float kFlushBelow = 1e-6f;

// A filter of this length needs length - 1 past samples, so length - 2 are shifted and the newest
// goes in front.
void PushInput(int16_t* history, int32_t length, int16_t x) {
  if (length < 2) return;
  std::memmove(history + 1, history, sizeof(int16_t) * (length - 2));
  history[0] = x;
}

void ProcessChannel(Filter* f, int32_t c, const int16_t* in, int32_t stride, int32_t frames,
                    int16_t* out) {
  switch (f->type) {
    case kFilterFir:
      for (int32_t i = 0; i < frames; ++i) {
        // The input is copied before the output is written, because both may be the same buffer.
        const int16_t x = in[i * stride];
        float acc = f->num[0] * x;
        for (int32_t k = 1; k < f->numLength; ++k) acc += f->num[k] * f->xHistory[c][k - 1];
        PushInput(f->xHistory[c], f->numLength, x);
        out[i * stride] = SaturateSample(acc);
      }
      break;
    case kFilterIir:
      for (int32_t i = 0; i < frames; ++i) {
        const int16_t x = in[i * stride];
        float acc = f->num[0] * x;
        for (int32_t k = 1; k < f->numLength; ++k) acc += f->num[k] * f->xHistory[c][k - 1];
        // There is no division by den[0], so the denominator must be normalised to a leading 1.
        for (int32_t k = 1; k < f->denLength; ++k) acc -= f->den[k] * f->yHistory[c][k - 1];
        PushInput(f->xHistory[c], f->numLength, x);
        if (f->denLength > 1) {
          std::memmove(f->yHistory[c] + 1, f->yHistory[c], sizeof(float) * (f->denLength - 2));
          // Feedback values under 1e-6 become zero, so a decaying tail does not linger as tiny
          // floats. The history keeps the unsaturated result.
          f->yHistory[c][0] = std::fabs(acc) < kFlushBelow ? 0.0f : acc;
        }
        out[i * stride] = SaturateSample(acc);
      }
      break;
    case kFilterSections: {
      float block[256];
      // The cascade's delay lines persist between blocks, so the split into 256 samples does not
      // interrupt the filter.
      for (int32_t done = 0; done < frames; done += 256) {
        const int32_t k = frames - done < 256 ? frames - done : 256;
        for (int32_t i = 0; i < k; ++i) block[i] = in[(done + i) * stride];
        BiquadCascade_Process(f->sectionB, f->sectionA, f->sections, block, k, f->sectionX[c],
                              f->sectionY[c]);
        for (int32_t i = 0; i < k; ++i) out[(done + i) * stride] = SaturateSample(block[i]);
      }
      break;
    }
    case kFilterMovingAverage: {
      const int32_t n = f->averageLength;
      const float scale = 1.0f / static_cast<float>(n);
      for (int32_t i = 0; i < frames; ++i) {
        const int16_t x = in[i * stride];
        int32_t& pos = f->averagePos[c];
        // Swaps the oldest sample for the newest in a running sum. Integer arithmetic keeps it
        // exact, so no error builds up, provided the sum and the ring are cleared together.
        f->averageSum[c] += x - f->averageRing[c][pos];
        f->averageRing[c][pos] = x;
        pos = (pos + 1) % n;
        out[i * stride] = SaturateSample(static_cast<float>(f->averageSum[c]) * scale);
      }
      break;
    }
    default:
      for (int32_t i = 0; i < frames; ++i) out[i * stride] = in[i * stride];
      break;
  }
}

}  // namespace

void Filter_Reset(Filter* f) {
  std::memset(f->sectionX, 0, sizeof f->sectionX);
  std::memset(f->sectionY, 0, sizeof f->sectionY);
  std::memset(f->xHistory, 0, sizeof f->xHistory);
  std::memset(f->yHistory, 0, sizeof f->yHistory);
  std::memset(f->averageSum, 0, sizeof f->averageSum);
  std::memset(f->averageRing, 0, sizeof f->averageRing);
  std::memset(f->averagePos, 0, sizeof f->averagePos);
}

void Filter_Init(Filter* f, const double* numerator, const double* denominator, int32_t type) {
  f->type = type;
  f->channels = 1;
  f->numLength = kFilterCoefficients;
  f->denLength = kFilterCoefficients;
  f->sections = kFilterSectionCount;
  f->sectionOrder = 2;
  f->averageLength = 1;
  if (type == kFilterSections) {
    if (Iir_ToSections(f->sectionB, f->sectionA, numerator, denominator, kFilterSectionCount) !=
        0) {
      // A failed conversion leaves the cascade with no sections.
      f->sections = 0;
    }
  } else {
    for (int32_t i = 0; i < kFilterCoefficients; ++i) {
      f->num[i] = static_cast<float>(numerator[i]);
      f->den[i] = static_cast<float>(denominator[i]);
    }
  }
  Filter_Reset(f);
}

void Filter_InitMovingAverage(Filter* f, int32_t length) {
  f->type = kFilterMovingAverage;
  f->channels = 1;
  // The clamp keeps the ring position inside its array and the divisor above zero.
  f->averageLength = length < 1 ? 1 : (length > kFilterMaxAverage ? kFilterMaxAverage : length);
  Filter_Reset(f);
}

// With two channels an odd last sample is not processed.
void Filter_Process(Filter* f, const int16_t* in, int32_t n, int16_t* out) {
  if (f->channels == 2) {
    const int32_t frames = n / 2;
    ProcessChannel(f, 0, in, 2, frames, out);
    ProcessChannel(f, 1, in + 1, 2, frames, out + 1);
  } else {
    ProcessChannel(f, 0, in, 1, n, out);
  }
}
