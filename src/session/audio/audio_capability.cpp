/*
 * Decodes the blob in one forward pass and hands out the result only when the whole of it fits.
 * AudioCapabilityDec checks the head, takes the entry size from the version, and cuts one slice
 * per entry for ReadEntry, whose values LogEntry writes to the debug log. The offset and the count
 * of bytes left move together, so the rest can be checked against the end mark.
 */
#include "session/audio/audio_capability.h"

#include <algorithm>

#include "session/session_log.h"

namespace {

// Checks no bounds: the caller must know that at + 1 lies inside the span.
uint32_t ReadU16(std::span<const uint8_t> b, size_t at) {
  return static_cast<uint32_t>(b[at]) << 8 | b[at + 1];
}
uint32_t ReadU32(std::span<const uint8_t> b, size_t at) {
  return ReadU16(b, at) << 16 | ReadU16(b, at + 2);
}
uint8_t Bit(uint8_t byte, int bit) { return (byte >> bit) & 1; }

// Needs a whole entry: byte 9 is read in both versions and byte 11 in version 2. Bytes 8 and 10
// are skipped.
AudioCodecCapability ReadEntry(std::span<const uint8_t> e, uint32_t version) {
  AudioCodecCapability c;
  c.codec_type = ReadU16(e, 0);
  // Rates are stored in tens: 1600 becomes 16000, and the largest, 65535, gives 655350.
  c.min_rate = ReadU16(e, 2) * 10;
  c.max_rate = ReadU16(e, 4) * 10;
  c.typical_rate = ReadU16(e, 6) * 10;
  // Raised to the minimum first, then lowered to the maximum.
  c.typical_rate = std::max(c.typical_rate, c.min_rate);
  c.typical_rate = std::min(c.typical_rate, c.max_rate);
  const uint8_t flags = e[9];
  c.dtx = Bit(flags, 7);
  c.rs = Bit(flags, 6);
  c.codec_fec = Bit(flags, 5);
  c.fec_merge = Bit(flags, 4);
  c.energy_report = Bit(flags, 3);
  c.bit2 = Bit(flags, 2);
  c.bandwidth = Bit(flags, 1);
  c.complexity = Bit(flags, 0);
  if (version == 2) {
    const uint8_t more = e[11];
    c.fec_double = Bit(more, 7);
    c.bandwidth_v2 = Bit(more, 6);
    c.auto_request = Bit(more, 5);
  }
  return c;
}

void LogEntry(const AudioCodecCapability& c, size_t remaining, uint32_t version) {
  VZ_SESSION_LOG(kLogLevelDebug, "AUDIO LIMITED *********************nLen : %u",
                 static_cast<unsigned>(remaining));
  VZ_SESSION_LOG(kLogLevelDebug, "ucCap_ver : %d", static_cast<int>(version));
  VZ_SESSION_LOG(kLogLevelDebug, "Codec.cCodecType : %u", c.codec_type);
  VZ_SESSION_LOG(kLogLevelDebug, "Codec.nMaxRate : %u", c.max_rate);
  VZ_SESSION_LOG(kLogLevelDebug, "Codec.nMinRate : %u", c.min_rate);
  VZ_SESSION_LOG(kLogLevelDebug, "Codec.nTypicalRate : %u", c.typical_rate);
  VZ_SESSION_LOG(kLogLevelDebug, "Codec.ucCodec_FEC_cap : %u", c.codec_fec);
  VZ_SESSION_LOG(kLogLevelDebug, "Codec.ucComplexity : %u", c.complexity);
  VZ_SESSION_LOG(kLogLevelDebug, "Codec.ucDTX_Cap: %u", c.dtx);
  VZ_SESSION_LOG(kLogLevelDebug, "Codec.ucRS_Cap: %u", c.rs);
  VZ_SESSION_LOG(kLogLevelDebug, "ucFEC_Merge_cap: %u", c.fec_merge);
  VZ_SESSION_LOG(kLogLevelDebug, "ucEnergy_Report_cap: %u", c.energy_report);
  VZ_SESSION_LOG(kLogLevelDebug, "ucBand_Width_cap: %u", c.bandwidth);
  if (version == 2) {
    VZ_SESSION_LOG(kLogLevelDebug, "ucFEC_Double_cap: %u", c.fec_double);
    VZ_SESSION_LOG(kLogLevelDebug, "ucBand_Width_V2_cap: %u", c.bandwidth_v2);
    VZ_SESSION_LOG(kLogLevelDebug, "ucAutoRequest_cap: %u", c.auto_request);
  }
}

}  // namespace

bool AudioCapabilityDec(std::span<const uint8_t> blob, AudioCapabilityTable* table) {
  if (blob.empty() || !table) return false;
  if (blob.size() < kCapabilityHeadBytes) {
    const uint32_t begin = blob.size() >= 4 ? ReadU32(blob, 0) : 0;
    VZ_SESSION_LOG(kLogLevelInfo, " unse_cap_magicword_begin err: %u ", begin);
    return false;
  }
  const uint32_t begin = ReadU32(blob, 0);
  if (begin != kCapabilityBeginMark) {
    VZ_SESSION_LOG(kLogLevelInfo, " unse_cap_magicword_begin err: %u ", begin);
    return false;
  }
  const uint32_t version = ReadU16(blob, 4);
  size_t entry_bytes = 0;
  if (version == 1) {
    entry_bytes = kCapabilityEntryBytesV1;
  } else if (version == 2) {
    entry_bytes = kCapabilityEntryBytesV2;
  } else {
    VZ_SESSION_LOG(kLogLevelInfo, " ucCap_ver unKnow version : %u ", version);
    return false;
  }
  // Filled aside, so a blob that fails halfway leaves the caller's table as it was.
  AudioCapabilityTable decoded;
  size_t at = kCapabilityHeadBytes;
  size_t remaining = blob.size() - kCapabilityHeadBytes;
  // Takes an entry only while an end mark still fits behind it. A version 1 blob of 20 bytes has
  // 14 after the head: one entry of 10 is read, 4 remain and the loop stops.
  while (remaining >= entry_bytes + kCapabilityMarkBytes) {
    const AudioCodecCapability entry = ReadEntry(blob.subspan(at, entry_bytes), version);
    at += entry_bytes;
    remaining -= entry_bytes;
    LogEntry(entry, remaining, version);
    // Entries past the sixteenth are still read and logged, so that the offset reaches the end
    // mark, but they are not stored and the call still succeeds.
    if (decoded.count < static_cast<int32_t>(kCapabilityMaxEntries)) {
      decoded.entries[static_cast<size_t>(decoded.count++)] = entry;
    }
  }
  // What is left must be exactly the end mark.
  const uint32_t end = remaining >= kCapabilityMarkBytes ? ReadU32(blob, at) : 0;
  // With 21 bytes in version 1, 5 would remain after the entry, and the blob is refused.
  if (remaining != kCapabilityMarkBytes || end != kCapabilityEndMark) {
    VZ_SESSION_LOG(kLogLevelInfo, "unse_cap_magicword_end : %u ", end);
    return false;
  }
  decoded.version = version;
  *table = decoded;
  return true;
}
