/*
 * Subtracts a slowly adapting per-channel mean from the samples, with the state carried from frame
 * to frame.
 */
#include "audio/dsp/detect/dc_remover.h"
#include "audio/dsp/kernels/saturate.h"

#include <cstring>

namespace {

constexpr float kKeep = 0.85f;
constexpr float kTake = 0.15f;

}  // namespace

void DcRemover_Process(DcRemover* s, const int16_t* in, int32_t n, int32_t channels, int16_t* out) {
  if (channels != 1 && channels != 2) {
    if (out != in) std::memmove(out, in, sizeof(int16_t) * n);
    return;
  }
  const int32_t frames = n / channels;
  if (frames < 1) return;
  for (int32_t c = 0; c < channels; ++c) {
    int64_t sum = 0;
    for (int32_t i = 0; i < frames; ++i) sum += in[i * channels + c];
    const float mean = static_cast<float>(static_cast<double>(sum) / frames);
    // Updated before the subtraction, so this frame already counts: with a constant offset of 100
    // and a zeroed state, the mean becomes 15, then 27.75.
    s->mean[c] = kKeep * s->mean[c] + kTake * mean;
    for (int32_t i = 0; i < frames; ++i) {
      out[i * channels + c] = SaturateSample(static_cast<float>(in[i * channels + c]) - s->mean[c]);
    }
  }
}
