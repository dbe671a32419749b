// The voice-message file: the 9 characters "#!SILK_V3", then one record for each 20 ms of 16 kHz
// mono speech, back to back to the end. A record is a 16-bit little-endian count L and L bytes:
// the SILK payload of L - 2 bytes followed by two filler bytes (written as zeros here; readers
// take all L bytes and must not depend on them). No trailer; a file of 9 bytes holds no speech.
// The same bytes are held in memory, uploaded and downloaded.
//
// Stateless helpers and a bounds-checked reader over borrowed bytes; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "platform/pack/byte_buffer.h"

inline constexpr std::string_view kVoiceFileMagic = "#!SILK_V3";
inline constexpr uint32_t kVoiceFileHeaderBytes = 9;
inline constexpr uint32_t kVoiceRecordCountBytes = 2;
inline constexpr uint32_t kVoiceRecordFillerBytes = 2;
inline constexpr int32_t kVoiceRecordMs = 20;

// True when the bytes begin with the header.
bool IsVoiceFile(std::span<const uint8_t> file);

// Starts a file: the buffer then holds the header alone. False when memory runs out.
bool BeginVoiceFile(CBIBuffer& file);

// Lays one record out in `out`: the count (payload + filler), the payload, two zero bytes.
// Answers the record's length, or 0 when it does not fit (or the payload is longer than a
// count can say).
uint32_t WriteVoiceRecord(std::span<const uint8_t> payload, std::span<uint8_t> out);

// Walks the records of a file for playback. A record ends the walk when fewer than 3 bytes
// remain, when its count read as signed is 2 or less, or when its bytes run past the file.
class VoiceFileReader {
 public:
  // Starts behind the header; the caller has checked it (IsVoiceFile).
  explicit VoiceFileReader(std::span<const uint8_t> file)
      : file_(file), offset_(kVoiceFileHeaderBytes) {}

  // The next record's L bytes (payload and filler), or nothing at the end.
  std::optional<std::span<const uint8_t>> Next();
  uint32_t offset() const { return offset_; }

 private:
  std::span<const uint8_t> file_;
  uint32_t offset_;
};

// The duration in milliseconds that a file's records make, counted the way the duration of a
// message is reported: -1 for fewer than 9 bytes; otherwise 20 ms for every record whose count
// is at least -1 and whose bytes lie within the file, up to the first that is not (a record
// with L = 2 counts, though playback stops there). The header's text is not checked.
int32_t VoiceFileDurationMs(std::span<const uint8_t> file);
