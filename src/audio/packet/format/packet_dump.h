// A binary dump of voice packets for debugging: the network sink and source write every packet
// they handle, with a time and the sender's two user words, while their marker file is present.
// The files are named ".csv" but hold binary records; integers are little-endian:
//   header  "RILK", header size 12, format version 2
//   record  time (100 ns, 8 bytes), first user word, second user word, length n, n bytes
// Not thread-safe: each file belongs to the one thread that writes it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>

class CMOXFile {
 public:
  static constexpr uint32_t kHeaderBytes = 12;
  static constexpr uint32_t kFormatVersion = 2;
  static constexpr uint32_t kRecordHeadBytes = 20;

  CMOXFile() = default;
  ~CMOXFile() { Close(); }
  CMOXFile(const CMOXFile&) = delete;
  CMOXFile& operator=(const CMOXFile&) = delete;

  // Opens `path` (UTF-8) for binary writing, emptied. 0, or -1.
  int32_t Open(const char* path);
  // 0, or -1 when the file is not open or the header is not written whole.
  int32_t WriteHeader();
  // Opens, writes the header and marks the file writable; on failure it is closed. 0 or -1.
  int32_t OpenForWriting(const char* path);
  // Appends one record: 0, or -1 when the file is not writable or a write falls short (the
  // file is then closed).
  int32_t Write(const uint8_t* bytes, uint32_t length, uint64_t time, uint32_t firstWord,
                uint32_t secondWord);
  void Close();

  // With a limit, the file is emptied and begun again once it would grow to `bytes`.
  void SetSizeLimit(uint64_t bytes) {
    limited_ = true;
    limit_ = bytes;
  }
  bool writable() const { return writable_; }

 private:
  bool WriteAll(const void* bytes, size_t length);

  std::FILE* file_ = nullptr;
  uint32_t version_ = 0;
  bool writable_ = false;
  std::string path_;
  bool limited_ = false;
  uint64_t written_ = 0;
  uint64_t limit_ = std::numeric_limits<uint64_t>::max();
};

// True when the engine's dump folder holds the marker file `marker`.
bool DumpMarkerExists(const char* marker);
// Opens "<prefix>--HH-MM-SS.csv" (local time) in the dump folder for writing; a file that
// cannot be opened or whose header cannot be written stays off.
void OpenPacketDump(CMOXFile& file, const char* prefix);
