// The SILK decoder over fuzz bytes: the input is cut into payloads, each led by one byte whose
// low bits give its length and whose high bit marks it lost. Every payload is decoded and
// searched for recovery data, and a found copy is decoded as well. No call may read or write
// outside its buffers, and a successful call gives exactly one 20 ms frame.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "audio/codec/silk/silk_sdk.h"

namespace {

constexpr int32_t kRateHz = 16000;
constexpr int32_t kFrame = kRateHz * kSilkFrameMs / 1000;
constexpr uint8_t kLostBit = 0x80;

void DecodeOne(SilkDecoderState& state, SKP_SILK_SDK_DecControlStruct& control, int32_t lost,
               const std::vector<uint8_t>& payload) {
  std::vector<int16_t> pcm(kFrame);
  int16_t samples = kFrame;
  const int32_t result =
      SKP_Silk_SDK_Decode(&state, &control, lost, payload.data(),
                          static_cast<int32_t>(payload.size()), pcm.data(), &samples);
  if (result == kSilkOk ? samples != kFrame : samples != 0) abort();
  if (result == kSilkOk && (control.moreInternalDecoderFrames < 0 ||
                            control.moreInternalDecoderFrames >= kSilkMaxFramesPerPacket)) {
    abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SilkDecoderState state;
  SKP_SILK_SDK_DecControlStruct control{.API_sampleRate = kRateHz};
  size_t at = 0;
  while (at < size) {
    const uint8_t lead = data[at++];
    const size_t length = std::min<size_t>(lead & ~kLostBit, size - at);
    // An exact-size copy, so that the sanitizer sees any read past the payload.
    const std::vector<uint8_t> payload(data + at, data + at + length);
    at += length;
    DecodeOne(state, control, (lead & kLostBit) ? 1 : 0, payload);

    std::vector<uint8_t> copy(kSilkMaxPayloadBytes);
    int16_t copyBytes = static_cast<int16_t>(copy.size());
    SKP_Silk_SDK_search_for_LBRR(payload.data(), static_cast<int32_t>(payload.size()),
                                 static_cast<int32_t>(payload.size()), copy.data(), &copyBytes);
    if (copyBytes < 0 || copyBytes > static_cast<int16_t>(copy.size())) abort();
    if (copyBytes > 0) {
      copy.resize(copyBytes);
      DecodeOne(state, control, 0, copy);
    }
  }
  return 0;
}
