/*
 * Checks and builds the three-byte framing around one coded packet. Reading copies nothing: the
 * view points into the caller's bytes and is valid only as long as they are.
 */
#include "audio/codec/silk/silk_payload.h"

#include <opus.h>

#include <algorithm>

#include "audio/codec/silk/silk_sdk.h"

namespace {

// The configurations 0 to 11 of a packet's first byte are libopus's SILK-only modes.
constexpr uint8_t kLastSilkOnlyConfig = 11;
constexpr int kConfigShift = 3;

}  // namespace

std::optional<SilkPayloadView> ReadSilkPayload(std::span<const uint8_t> bytes) {
  if (bytes.size() < static_cast<size_t>(kSilkPayloadHeaderBytes) + 1) return std::nullopt;
  const auto kind = static_cast<SilkPayloadKind>(bytes[0]);
  if (kind != SilkPayloadKind::kFrames && kind != SilkPayloadKind::kRecovery) return std::nullopt;
  const size_t length = bytes[1] | (static_cast<size_t>(bytes[2]) << 8);
  // An empty packet is refused, so coded[0] below exists. Bytes behind the stated length are
  // ignored.
  if (length < 1 || length > bytes.size() - kSilkPayloadHeaderBytes) return std::nullopt;
  const auto coded = bytes.subspan(kSilkPayloadHeaderBytes, length);
  // The top five bits hold the configuration: 0x58 >> 3 is 11 and passes, 0x60 >> 3 is 12 and is
  // refused.
  if ((coded[0] >> kConfigShift) > kLastSilkOnlyConfig) return std::nullopt;
  return SilkPayloadView{kind, coded};
}

int32_t WriteSilkPayload(SilkPayloadKind kind, std::span<const uint8_t> coded,
                         std::span<uint8_t> out) {
  const size_t total = kSilkPayloadHeaderBytes + coded.size();
  // Both checks come before the first write, so a refusal leaves `out` untouched.
  if (coded.size() > UINT16_MAX || total > out.size()) return 0;
  out[0] = static_cast<uint8_t>(kind);
  out[1] = static_cast<uint8_t>(coded.size() & 0xFF);
  out[2] = static_cast<uint8_t>(coded.size() >> 8);
  std::copy(coded.begin(), coded.end(), out.begin() + kSilkPayloadHeaderBytes);
  return static_cast<int32_t>(total);
}
