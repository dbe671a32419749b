/*
 * Writes and walks the byte layout of voice files. Both walks read the same signed count but stop
 * by different rules: the reader yields only records with something to decode, while the duration
 * also counts some that the reader refuses.
 */
#include "voice_message/voice_file.h"

#include <algorithm>
#include <cstring>

#include "platform/log/log_writer.h"

namespace {

// The caller makes sure that both bytes exist. 2A 00 reads as 42, FF FF as -1.
int16_t ReadSignedCount(std::span<const uint8_t> file, uint32_t offset) {
  return static_cast<int16_t>(static_cast<uint16_t>(file[offset] | (file[offset + 1] << 8)));
}

}  // namespace

bool IsVoiceFile(std::span<const uint8_t> file) {
  return file.size() >= kVoiceFileHeaderBytes &&
         std::memcmp(file.data(), kVoiceFileMagic.data(), kVoiceFileHeaderBytes) == 0;
}

bool BeginVoiceFile(CBIBuffer& file) {
  return file.Assign(kVoiceFileMagic.data(), kVoiceFileHeaderBytes);
}

uint32_t WriteVoiceRecord(std::span<const uint8_t> payload, std::span<uint8_t> out) {
  const size_t count = payload.size() + kVoiceRecordFillerBytes;
  const size_t total = kVoiceRecordCountBytes + count;
  // Readers take the count as signed, so 0x8000 would come back negative; the longest payload is
  // 32765 bytes.
  if (count > 0x7FFF || total > out.size()) return 0;
  out[0] = static_cast<uint8_t>(count & 0xFF);
  out[1] = static_cast<uint8_t>(count >> 8);
  std::copy(payload.begin(), payload.end(), out.begin() + kVoiceRecordCountBytes);
  out[kVoiceRecordCountBytes + payload.size()] = 0;
  out[kVoiceRecordCountBytes + payload.size() + 1] = 0;
  return static_cast<uint32_t>(total);
}

std::optional<std::span<const uint8_t>> VoiceFileReader::Next() {
  // The first test keeps the unsigned subtraction from wrapping when the file is shorter than the
  // offset. Where nothing is returned offset_ stays put, so further calls also return nothing.
  if (offset_ > file_.size() || file_.size() - offset_ < 3) return std::nullopt;
  const int16_t count = ReadSignedCount(file_, offset_);
  if (count <= static_cast<int16_t>(kVoiceRecordFillerBytes)) return std::nullopt;
  const size_t begin = offset_ + kVoiceRecordCountBytes;
  if (static_cast<size_t>(count) > file_.size() - begin) return std::nullopt;
  offset_ = static_cast<uint32_t>(begin + static_cast<size_t>(count));
  return file_.subspan(begin, static_cast<size_t>(count));
}

int32_t VoiceFileDurationMs(std::span<const uint8_t> file) {
  if (file.size() < kVoiceFileHeaderBytes) return -1;
  if (file.size() - kVoiceFileHeaderBytes < kVoiceRecordCountBytes) return 0;
  size_t offset = kVoiceFileHeaderBytes;
  int32_t frames = 0;
  for (;;) {
    const int32_t step = ReadSignedCount(file, static_cast<uint32_t>(offset)) +
                         static_cast<int32_t>(kVoiceRecordCountBytes);
    // Reached for counts of -2 or less. The smallest step let through is 1, so the walk always
    // advances and ends.
    if (step < 1) {
      LogWriter::GetInstance()->Log(1, "PTT", __FILE__, __LINE__, "VoiceFileDurationMs", 0,
                                    "bad record length %d at %u", step - 2,
                                    static_cast<unsigned>(offset));
      break;
    }
    const size_t next = offset + static_cast<size_t>(step);
    if (next > file.size()) break;
    ++frames;
    // Keeps both count bytes readable at the next offset. With 50 records of 44 bytes the file has
    // 2209 bytes, the walk ends here at 50 and the answer is 1000 ms.
    if (file.size() - next < kVoiceRecordCountBytes) break;
    offset = next;
  }
  return frames * kVoiceRecordMs;
}
