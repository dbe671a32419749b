// The engine's audio capability blob, as the client describes its encoders to the room server:
// a begin mark, a version, one entry per codec and an end mark, all big-endian. The decoded
// table is what the audio logic logs and counts; the blob itself travels to the server as it
// is.
#pragma once

#include <array>
#include <cstdint>
#include <span>

inline constexpr uint32_t kCapabilityBeginMark = 0x87654321;
inline constexpr uint32_t kCapabilityEndMark = 0x12345678;
inline constexpr size_t kCapabilityHeadBytes = 6;
inline constexpr size_t kCapabilityMarkBytes = 4;
inline constexpr size_t kCapabilityEntryBytesV1 = 10;
inline constexpr size_t kCapabilityEntryBytesV2 = 12;
inline constexpr size_t kCapabilityMaxEntries = 16;

struct AudioCodecCapability {
  uint32_t codec_type = 0;
  uint32_t min_rate = 0;
  uint32_t max_rate = 0;
  uint32_t typical_rate = 0;  // within [min_rate, max_rate]
  uint8_t dtx = 0;
  uint8_t rs = 0;
  uint8_t codec_fec = 0;
  uint8_t complexity = 0;
  uint8_t fec_merge = 0;
  uint8_t energy_report = 0;
  uint8_t bit2 = 0;
  uint8_t bandwidth = 0;
  // Version 2 only.
  uint8_t fec_double = 0;
  uint8_t bandwidth_v2 = 0;
  uint8_t auto_request = 0;
  bool operator==(const AudioCodecCapability&) const = default;
};

struct AudioCapabilityTable {
  uint32_t first_word = 0;
  uint32_t version = 0;
  uint32_t third_word = 0;
  int32_t count = 0;  // entries stored, at most kCapabilityMaxEntries
  std::array<AudioCodecCapability, kCapabilityMaxEntries> entries{};
};

// False (with a log line) for an empty blob, a wrong mark, an unknown version or a length that
// does not end in whole entries followed by the end mark; never reads past the blob.
bool AudioCapabilityDec(std::span<const uint8_t> blob, AudioCapabilityTable* table);
