// The file calls of the ZIP writer, over UTF-16 paths: the archive is written through one
// exclusive handle that can be positioned again, and each entry's source is read through a
// handle that others may share only for reading. Windows uses its file API (win/), the native
// build the POSIX calls (posix/). Handles belong to one caller at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

// What the archive records of a source file.
struct ZipSourceInfo {
  uint64_t size = 0;
  // The MS-DOS attribute bits of the file (read-only 1, hidden 2, system 4, directory 16,
  // archive 32); other bits may be set too.
  uint32_t attributes = 0;
  // Times in 100 ns units since 1601-01-01 UTC, as Windows keeps them.
  uint64_t creation_time = 0;
  uint64_t access_time = 0;
  uint64_t write_time = 0;
};

inline constexpr uint32_t kZipAttributeReadOnly = 0x01;
inline constexpr uint32_t kZipAttributeHidden = 0x02;
inline constexpr uint32_t kZipAttributeSystem = 0x04;
inline constexpr uint32_t kZipAttributeDirectory = 0x10;
inline constexpr uint32_t kZipAttributeArchive = 0x20;

class ZipOutputFile {
 public:
  // Creates the file for writing, replacing one that exists, not shared with other openers.
  // Null when it cannot be created.
  static std::unique_ptr<ZipOutputFile> Create(std::u16string_view path);
  ~ZipOutputFile();
  ZipOutputFile(const ZipOutputFile&) = delete;
  ZipOutputFile& operator=(const ZipOutputFile&) = delete;

  // True only when every byte was written, in one call of the system.
  bool Write(std::span<const uint8_t> bytes);
  // Moves the position to the offset from the start.
  bool SeekTo(uint64_t offset);

 private:
  explicit ZipOutputFile(intptr_t handle) : handle_(handle) {}
  intptr_t handle_;  // the system's handle or descriptor
};

class ZipInputFile {
 public:
  // Opens an existing file for reading, at its start. Null when it cannot be opened.
  static std::unique_ptr<ZipInputFile> Open(std::u16string_view path);
  ~ZipInputFile();
  ZipInputFile(const ZipInputFile&) = delete;
  ZipInputFile& operator=(const ZipInputFile&) = delete;

  const ZipSourceInfo& info() const { return info_; }
  // Up to bytes.size() bytes; 0 at the end; nothing when reading fails.
  std::optional<size_t> Read(std::span<uint8_t> bytes);

 private:
  ZipInputFile(intptr_t handle, const ZipSourceInfo& info) : handle_(handle), info_(info) {}
  intptr_t handle_;
  ZipSourceInfo info_;
};
