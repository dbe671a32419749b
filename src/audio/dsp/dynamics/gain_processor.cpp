/*
 * Each class holds one range-controller state on the heap and passes 16-bit PCM through it, as one
 * input with a gain or two inputs mixed. The constructors set the state up for the default format,
 * and Process sets it up again only when the caller's format or gain differs from the stored one.
 * If the allocation fails the object still constructs with a null state, and Process then returns
 * -1.
 */
#include "audio/dsp/dynamics/gain_processor.h"

#include "platform/object/object.h"

namespace {

DrcState* NewState() {
  auto* state = static_cast<DrcState*>(VyraAlloc(sizeof(DrcState)));
  if (state) Drc_ClearState(state);
  return state;
}

}  // namespace

CGainProcessor::CGainProcessor() : state_(NewState()) {
  if (state_) {
    Drc_InitGain(state_, static_cast<int32_t>(format_.sampleRate),
                 static_cast<int32_t>(format_.channels), gain_);
  }
}

CGainProcessor::~CGainProcessor() {
  VyraFree(state_);
  state_ = nullptr;
}

int32_t CGainProcessor::SetGain(const PcmFormat& format, float gain) {
  format_ = format;
  gain_ = gain;
  if (!state_) return -1;
  return Drc_InitGain(state_, static_cast<int32_t>(format.sampleRate),
                      static_cast<int32_t>(format.channels), gain);
}

int32_t CGainProcessor::Process(const PcmFormat& format, const int16_t* in, int32_t n, int16_t* out,
                                float gain) {
  // The gain is compared exactly, so a caller that changes it slightly on successive calls runs
  // the setup each time.
  if (format.sampleRate != format_.sampleRate || format.channels != format_.channels ||
      gain != gain_) {
    SetGain(format, gain);
  }
  if (!state_ || n > kDrcMaxSamples || !in || !out) return -1;
  const int16_t* inputs[1] = {in};
  Drc_Process(state_, inputs, n, out, nullptr);
  return 0;
}

CLimiterProcessor::CLimiterProcessor() : state_(NewState()) {
  if (state_) {
    Drc_InitLimiter(state_, static_cast<int32_t>(format_.sampleRate),
                    static_cast<int32_t>(format_.channels), 0, gains_);
  }
}

CLimiterProcessor::~CLimiterProcessor() {
  VyraFree(state_);
  state_ = nullptr;
}

int32_t CLimiterProcessor::Process(const PcmFormat& format, const int16_t* in1, const int16_t* in2,
                                   int16_t* out, int32_t n) {
  if (format.sampleRate != format_.sampleRate || format.channels != format_.channels) {
    // Checked before format_ is overwritten, so the stored format keeps its value when there is no
    // state to configure.
    if (!state_) return -1;
    format_ = format;
    Drc_InitLimiter(state_, static_cast<int32_t>(format.sampleRate),
                    static_cast<int32_t>(format.channels), 0, gains_);
  }
  if (!state_ || n > kDrcMaxSamples || !in1 || !in2 || !out) return -1;
  const int16_t* inputs[2] = {in1, in2};
  Drc_Process(state_, inputs, n, out, nullptr);
  return 0;
}
