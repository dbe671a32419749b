#include "audio/engine/accompaniment/wav_reader.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <optional>

namespace {

using Tag = std::array<char, 4>;
constexpr uint32_t kChunkHeaderBytes = 8;
constexpr uint32_t kFormTypeBytes = 4;
constexpr uint32_t kFmtMinBytes = 16;

bool Is(const Tag& tag, const char* name) { return std::memcmp(tag.data(), name, 4) == 0; }

// Bounds-checked little-endian reads from the file: nothing is taken past its end.
class FileBytes {
 public:
  explicit FileBytes(std::FILE* file) : file_(file), length_(LengthOf(file)) {}

  std::optional<Tag> ReadTag() {
    Tag tag;
    if (std::fread(tag.data(), 1, tag.size(), file_) != tag.size()) return std::nullopt;
    return tag;
  }
  std::optional<uint32_t> ReadU32() { return ReadLittle(4); }
  std::optional<uint32_t> ReadU16() { return ReadLittle(2); }

  // Moves `count` bytes on; false when fewer than that are left in the file.
  bool Skip(uint64_t count) {
    const long here = std::ftell(file_);
    if (here < 0 || static_cast<uint64_t>(here) + count > Length()) return false;
    return std::fseek(file_, static_cast<long>(here + count), SEEK_SET) == 0;
  }
  uint64_t Remaining() {
    const long here = std::ftell(file_);
    if (here < 0) return 0;
    const uint64_t length = Length();
    return static_cast<uint64_t>(here) >= length ? 0 : length - static_cast<uint64_t>(here);
  }
  long Position() { return std::ftell(file_); }
  bool AtEnd() { return Remaining() == 0; }

 private:
  std::optional<uint32_t> ReadLittle(size_t bytes) {
    std::array<unsigned char, 4> raw{};
    if (std::fread(raw.data(), 1, bytes, file_) != bytes) return std::nullopt;
    uint32_t value = 0;
    for (size_t i = bytes; i-- > 0;) value = (value << 8) | raw[i];
    return value;
  }
  uint64_t Length() const { return length_; }

  static uint64_t LengthOf(std::FILE* file) {
    const long here = std::ftell(file);
    if (here < 0 || std::fseek(file, 0, SEEK_END) != 0) return 0;
    const long end = std::ftell(file);
    std::fseek(file, here, SEEK_SET);
    return end < 0 ? 0 : static_cast<uint64_t>(end);
  }

  std::FILE* file_;
  uint64_t length_;
};

// A chunk's stored size plus the pad byte that follows an odd-sized chunk.
uint64_t PaddedSize(uint32_t size) { return uint64_t{size} + (size & 1u); }

// Reads the fields of a "fmt " chunk that takes `padded` bytes (at least 16) and skips the rest.
bool ReadFormat(FileBytes& bytes, uint64_t padded, WavReader& wav) {
  const auto tag = bytes.ReadU16();
  const auto channels = bytes.ReadU16();
  const auto rate = bytes.ReadU32();
  const auto byteRate = bytes.ReadU32();
  const auto align = bytes.ReadU16();
  const auto bits = bytes.ReadU16();
  if (!tag || !channels || !rate || !byteRate || !align || !bits) return false;
  wav.formatTag = *tag;
  wav.channels = *channels;
  wav.sampleRate = *rate;
  wav.byteRate = *byteRate;
  wav.blockAlign = *align;
  wav.bitsPerSample = *bits;
  return bytes.Skip(padded - kFmtMinBytes);
}

// Walks the sub-chunks of a WAVE form of `length` bytes. False when a chunk cannot be skipped.
// The pad byte of an odd chunk is skipped, but a missing final pad at the end of the file is
// forgiven, since many writers leave it out.
bool WalkWave(FileBytes& bytes, uint32_t length, WavReader& wav, long& dataStart) {
  while (length >= kChunkHeaderBytes) {
    const auto id = bytes.ReadTag();
    if (!id) break;
    const auto size = bytes.ReadU32();
    if (!size) break;
    length -= kChunkHeaderBytes;
    if (*size > length) break;
    const uint64_t padded =
        (*size & 1u) && bytes.Remaining() == *size ? uint64_t{*size} : PaddedSize(*size);
    if (Is(*id, "fmt ")) {
      if (*size < kFmtMinBytes) break;
      if (!ReadFormat(bytes, padded, wav)) return false;
    } else if (Is(*id, "data")) {
      dataStart = bytes.Position();
      // A truncated file keeps the samples it has.
      const uint64_t held = bytes.Remaining();
      wav.dataLength = static_cast<uint32_t>(held < *size ? held : *size);
      if (!bytes.Skip(wav.dataLength < *size ? wav.dataLength : padded)) return false;
    } else if (!bytes.Skip(padded)) {
      return false;
    }
    length -= padded > length ? length : static_cast<uint32_t>(padded);
  }
  return true;
}

}  // namespace

std::unique_ptr<WavReader> wav_read_open(const char* path) {
  auto wav = std::make_unique<WavReader>();
  wav->file = kybfile_open_read(path);
  if (!wav->file) return nullptr;
  FileBytes bytes(wav->file.get());
  long dataStart = 0;
  auto tag = bytes.ReadTag();
  while (tag && !bytes.AtEnd()) {
    const auto length = bytes.ReadU32();
    if (!length) break;
    uint32_t left = *length;
    if (Is(*tag, "RIFF") && left >= kFormTypeBytes) {
      const auto form = bytes.ReadTag();
      if (!form) break;
      left -= kFormTypeBytes;
      if (Is(*form, "WAVE")) {
        // A file holds one WAVE form: whatever follows it is not ours to read.
        if (!WalkWave(bytes, left, *wav, dataStart)) return nullptr;
        break;
      }
    }
    if (!bytes.Skip(left)) return nullptr;
    tag = bytes.ReadTag();
  }
  if (std::fseek(wav->file.get(), dataStart, SEEK_SET) != 0) return nullptr;
  return wav;
}
