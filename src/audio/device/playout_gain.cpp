#include "audio/device/playout_gain.h"

#include <new>

#include "audio/dsp/dynamics/gain_processor.h"

PlayoutGain::PlayoutGain() : stage_(new (std::nothrow) CGainProcessor()) {}
PlayoutGain::~PlayoutGain() = default;

int32_t PlayoutGain::Set(uint32_t rate, uint32_t channels, float gain) {
  if (!stage_) return -1;
  return stage_->SetGain(PcmFormat{rate, channels, 16}, gain);
}

int32_t PlayoutGain::Process(uint32_t rate, uint32_t channels, int16_t* samples, int32_t n,
                             float gain) {
  if (!stage_) return -1;
  return stage_->Process(PcmFormat{rate, channels, 16}, samples, n, samples, gain);
}
