#include "audio/dsp/resample/channel_converter.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

uint32_t StereoToMono(const int16_t* in, int16_t* out, uint32_t inBytes) {
  const uint32_t frames = inBytes / 4;
  for (uint32_t i = 0; i < frames; ++i) {
    const int32_t sum = static_cast<int32_t>(in[2 * i]) + in[2 * i + 1];
    out[i] = static_cast<int16_t>(sum / 2);  // C++ division truncates toward zero
  }
  return frames * 2;
}

uint32_t StereoToMonoInputFor(uint32_t outCapacity) { return outCapacity * 2; }
uint32_t StereoToMonoOutputFor(uint32_t inBytes) { return inBytes / 2; }

uint32_t MonoToStereo(const int16_t* in, int16_t* out, uint32_t inBytes) {
  const uint32_t samples = inBytes / 2;
  // Backwards, so that a block converted in place (out == in) is not overwritten early.
  uint32_t i = samples;
#if defined(__SSE2__)
  // Eight samples a time from the end, each block read before its sixteen are written: the
  // same as sample by sample wherever the output starts at or after the input or apart
  // from it.
  const auto inAt = reinterpret_cast<uintptr_t>(in);
  const auto outAt = reinterpret_cast<uintptr_t>(out);
  if (outAt >= inAt || outAt + 4 * uintptr_t{samples} <= inAt) {
    for (; i >= 8; i -= 8) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i - 8));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * (i - 8)), _mm_unpacklo_epi16(v, v));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * (i - 8) + 8), _mm_unpackhi_epi16(v, v));
    }
  }
#endif
  while (i-- > 0) {
    const int16_t v = in[i];
    out[2 * i] = v;
    out[2 * i + 1] = v;
  }
  return samples * 4;
}

uint32_t MonoToStereoInputFor(uint32_t outCapacity) { return outCapacity / 2; }
uint32_t MonoToStereoOutputFor(uint32_t inBytes) { return inBytes * 2; }

}  // namespace

int32_t ChannelConverter_Init(ChannelConverter* converter, int32_t inChannels,
                              int32_t outChannels) {
  if (!converter) return -1;
  converter->magic = kDspMagicValid;
  converter->inChannels = inChannels;
  converter->outChannels = outChannels;
  converter->inBits = 16;
  converter->outBits = 16;
  if (inChannels == 2 && outChannels == 1) {
    converter->convertBlock = StereoToMono;
    converter->inputBytesFor = StereoToMonoInputFor;
    converter->outputBytesFor = StereoToMonoOutputFor;
    return 0;
  }
  if (inChannels == 1 && outChannels == 2) {
    converter->convertBlock = MonoToStereo;
    converter->inputBytesFor = MonoToStereoInputFor;
    converter->outputBytesFor = MonoToStereoOutputFor;
    return 0;
  }
  converter->convertBlock = nullptr;
  converter->inputBytesFor = nullptr;
  converter->outputBytesFor = nullptr;
  return -1;
}
