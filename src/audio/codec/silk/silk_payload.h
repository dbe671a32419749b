// The framing of a coded SILK packet: one kind byte, the coded length (16-bit little-endian)
// and the coded bytes. Anything behind the coded bytes is not part of the payload. Used by the
// encoder, the decoder and the recovery search of this folder only.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

enum class SilkPayloadKind : uint8_t {
  kFrames = 0x53,    // a packet as the encoder made it
  kRecovery = 0x52,  // a packet whose recovery data restores the frame lost before it
};

struct SilkPayloadView {
  SilkPayloadKind kind;
  std::span<const uint8_t> coded;  // one libopus packet in SILK-only mode
};

// Reads the framing; nothing when the bytes are short, the length word overruns them, the
// kind is unknown or the coded packet is not a SILK-only one.
std::optional<SilkPayloadView> ReadSilkPayload(std::span<const uint8_t> bytes);

// Writes the framing and the coded bytes into `out`; the bytes written, 0 when they do not fit.
int32_t WriteSilkPayload(SilkPayloadKind kind, std::span<const uint8_t> coded,
                         std::span<uint8_t> out);
