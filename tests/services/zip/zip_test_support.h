// Reading back what the ZIP writer wrote: the little-endian fields of the format's records, and
// a file whose modification time a test chooses.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include "support/temp_folder.h"

namespace ziptest {

inline uint32_t U16(const std::string& b, size_t at) {
  return static_cast<uint8_t>(b.at(at)) | static_cast<uint8_t>(b.at(at + 1)) << 8;
}
inline uint32_t U32(const std::string& b, size_t at) { return U16(b, at) | U16(b, at + 2) << 16; }

struct LocalHeader {
  uint32_t signature, version, flags, method, time, date, crc, packed, size;
  std::string name;
  std::string extra;
  size_t data_offset;
};

inline LocalHeader ReadLocalHeader(const std::string& b, size_t at) {
  LocalHeader h{U32(b, at),
                U16(b, at + 4),
                U16(b, at + 6),
                U16(b, at + 8),
                U16(b, at + 10),
                U16(b, at + 12),
                U32(b, at + 14),
                U32(b, at + 18),
                U32(b, at + 22),
                {},
                {},
                0};
  const size_t name_length = U16(b, at + 26);
  const size_t extra_length = U16(b, at + 28);
  h.name = b.substr(at + 30, name_length);
  h.extra = b.substr(at + 30 + name_length, extra_length);
  h.data_offset = at + 30 + name_length + extra_length;
  return h;
}

struct EndRecord {
  uint32_t signature, entries, total, directory_bytes, directory_offset;
};

inline EndRecord ReadEndRecord(const std::string& b) {
  const size_t at = b.size() - 22;
  return {U32(b, at), U16(b, at + 8), U16(b, at + 10), U32(b, at + 12), U32(b, at + 16)};
}

// Sets the file's last-write time to the instant, given in seconds since 1970 (UTC).
inline void SetWriteTime(const std::string& path, int64_t unix_seconds) {
  const auto sys = std::chrono::sys_seconds(std::chrono::seconds(unix_seconds));
  std::filesystem::last_write_time(testsupport::FsPath(path),
                                   std::chrono::file_clock::from_sys(sys));
}

inline std::u16string U16Path(const std::string& utf8) {
  return testsupport::FsPath(utf8).u16string();
}

}  // namespace ziptest
