// The ZIP archive writer that the log upload packs its files with: create an archive at a path,
// add files one by one (each read from disk and stored under an entry name), close it, which
// writes the central directory.
//
// The format is the classic one: a local header before each entry's data, the central
// directory, the end record; no ZIP64, no data descriptors, no encryption, no comment. Entries
// are deflated with kDeflateLevel8, except those whose names say that they are archives
// already, which are stored. Each local header is rewritten once its entry is written, so it
// carries the final CRC-32 and sizes. Timestamps come from the source files, as DOS time (UTC)
// and as the extended-timestamp extra field.
//
// Paths and entry names are UTF-16. Every outcome is a result code below; nothing is logged.
// An archive belongs to one caller at a time; its I/O is synchronous on that caller's thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "services/zip/deflate_encoder.h"
#include "services/zip/zip_file.h"

inline constexpr uint32_t kZipOk = 0;
inline constexpr uint32_t kZipOpenFailed = 0x200;      // the archive or a source file
inline constexpr uint32_t kZipIoFailed = 0x400;        // writing, compressing or reading
inline constexpr uint32_t kZipBadArgument = 0x10000;   // no handle, no entry name, no path
inline constexpr uint32_t kZipOutputBroken = 0x40000;  // an earlier output error stands
inline constexpr uint32_t kZipClosed = 0x50000;        // the archive is closed already
inline constexpr uint32_t kZipNotArchive = 0x80000;    // the handle is of another kind
inline constexpr uint32_t kZipSeekFailed = 0x2000000;  // the output cannot be positioned

// An entry name holds at most this many bytes of UTF-8.
inline constexpr size_t kZipMaxEntryNameBytes = 259;

class ZipArchive {
 public:
  // Creates the archive file, replacing one that exists. Null when it cannot be created.
  static std::unique_ptr<ZipArchive> Create(std::u16string_view path);
  // Closes the archive if that was not done.
  ~ZipArchive();
  ZipArchive(const ZipArchive&) = delete;
  ZipArchive& operator=(const ZipArchive&) = delete;

  // Appends the whole file at `source_path` as one entry named `entry_name` ("\" becomes "/").
  uint32_t Add(std::u16string_view entry_name, std::u16string_view source_path);
  // Writes the central directory and the end record and closes the file. Later calls, and
  // later adds, answer kZipClosed.
  uint32_t Close();

  // Central-directory data of one entry.
  struct Entry {
    uint16_t flags = 0;
    uint16_t method = 0;
    uint16_t dos_time = 0;
    uint16_t dos_date = 0;
    uint32_t crc32 = 0;
    uint32_t compressed_size = 0;
    uint32_t uncompressed_size = 0;
    std::string name;                // UTF-8, "/" between the parts
    uint32_t modification_time = 0;  // seconds since 1970
    uint32_t external_attributes = 0;
    uint32_t local_header_offset = 0;
  };

 private:
  explicit ZipArchive(std::unique_ptr<ZipOutputFile> output) : output_(std::move(output)) {}

  // Appends bytes at the end, counting them; a failure breaks the output for good.
  bool Append(std::span<const uint8_t> bytes);
  uint32_t WriteStoredData(ZipInputFile& input, Entry* entry);
  uint32_t WriteDeflatedData(ZipInputFile& input, Entry* entry);

  std::unique_ptr<ZipOutputFile> output_;
  uint64_t bytes_written_ = 0;
  uint32_t output_error_ = kZipOk;
  bool ended_ = false;
  std::vector<Entry> entries_;
  std::unique_ptr<DeflateEncoder> compressor_;  // made for the first deflated entry
};

// The handle form of the writer: a small record that names its kind.
inline constexpr uint32_t kZipArchiveHandleKind = 2;
struct ZipArchiveHandle {
  uint32_t kind = kZipArchiveHandleKind;
  std::unique_ptr<ZipArchive> archive;
};

// A new handle, or null when the archive cannot be created.
ZipArchiveHandle* ZipArchiveCreate(std::u16string_view path);
uint32_t ZipArchiveAdd(ZipArchiveHandle* handle, std::u16string_view entry_name,
                       std::u16string_view source_path);
// Closes the archive and frees the handle (unless the handle is of another kind).
uint32_t ZipArchiveClose(ZipArchiveHandle* handle);

// Pure helpers of the format, exposed for tests.
struct ZipDosTime {
  uint16_t time;
  uint16_t date;
};
// DOS date and time of a file time (100 ns since 1601, UTC); times before 1980 become
// 1980-01-01 00:00:00, the earliest that the format holds.
ZipDosTime ZipDosTimeOf(uint64_t file_time);
// Seconds since 1970 of a file time, truncated, as the extended timestamp holds them.
uint32_t ZipUnixTimeOf(uint64_t file_time);
// True when the entry name's extension marks data that is compressed already.
bool ZipStoresUncompressed(std::u16string_view entry_name);
