/*
 * Writes voice packets to a binary dump file and starts the file over when a size limit is
 * reached. OpenPacketDump builds a timed name and opens the file; Write then appends records until
 * a failed write or Close ends the dump. Write needs a successful OpenForWriting first, since that
 * alone sets writable_.
 */
#include "audio/packet/format/packet_dump.h"

#include "audio/graph/dump.h"
#include "audio/graph/engine_os.h"
#include "audio/graph/log.h"
#include "platform/pack/byte_order.h"

// Closes any earlier file first. Close clears path_, so the path argument must not point into it.
int32_t CMOXFile::Open(const char* path) {
  Close();
  if (!path) return -1;
  file_ = engine_os::OpenFile(path, "wb");
  if (!file_) return -1;
  path_ = path;
  return 0;
}

bool CMOXFile::WriteAll(const void* bytes, size_t length) {
  // Flushed at once, so that a disk that refuses the bytes is noticed at this record.
  return file_ && std::fwrite(bytes, 1, length, file_) == length && std::fflush(file_) == 0;
}

int32_t CMOXFile::WriteHeader() {
  if (!file_) return -1;
  uint8_t header[kHeaderBytes] = {'R', 'I', 'L', 'K'};
  StoreLittle(header + 4, kHeaderBytes, 4);
  StoreLittle(header + 8, kFormatVersion, 4);
  if (!WriteAll(header, sizeof(header))) return -1;
  version_ = kFormatVersion;
  written_ = 0;
  return 0;
}

int32_t CMOXFile::OpenForWriting(const char* path) {
  if (Open(path) != 0 || WriteHeader() != 0) {
    Close();
    return -1;
  }
  writable_ = true;
  return 0;
}

int32_t CMOXFile::Write(const uint8_t* bytes, uint32_t length, uint64_t time, uint32_t firstWord,
                        uint32_t secondWord) {
  if (!writable_ || (length > 0 && !bytes)) return -1;
  if (limited_) {
    // Only payload bytes count towards the limit, not record heads or the file header. With a
    // limit of 1000 and 900 written, a 100-byte record reaches it: the file is emptied and this
    // record becomes its first.
    written_ += length;
    if (written_ >= limit_) {
      KELD_LOG(kKeldInfo, " CMOXFile -- Write, File is too large.\n");
      // Copied because reopening goes through Close, which clears path_.
      const std::string path = path_;
      const uint64_t limit = limit_;
      if (OpenForWriting(path.c_str()) != 0) return -1;
      SetSizeLimit(limit);
      written_ = length;
    }
  }
  if (version_ != kFormatVersion) return -1;
  uint8_t head[kRecordHeadBytes];
  StoreLittle(head, time, 8);
  StoreLittle(head + 8, firstWord, 4);
  StoreLittle(head + 12, secondWord, 4);
  StoreLittle(head + 16, length, 4);
  if (!WriteAll(head, sizeof(head)) || (length > 0 && !WriteAll(bytes, length))) {
    // A disk that is full or gone: the dump ends here rather than carry a torn record.
    Close();
    return -1;
  }
  return 0;
}

void CMOXFile::Close() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  writable_ = false;
  version_ = 0;
  path_.clear();
}

bool DumpMarkerExists(const char* marker) {
  char path[kDumpMarkerPathBytes];
  return GetDumpPathIfDirExists(marker, path, sizeof(path)) != nullptr &&
         engine_os::QueryPath(path) != engine_os::PathKind::kNone;
}

void OpenPacketDump(CMOXFile& file, const char* prefix) {
  int hour = 0, minute = 0, second = 0;
  engine_os::LocalTimeOfDay(&hour, &minute, &second);
  char name[128];
  // 9:05:03 with prefix "x" gives "x--09-05-03.csv"; a second dump in the same second reuses the
  // name and empties the file.
  std::snprintf(name, sizeof(name), "%s--%02d-%02d-%02d.csv", prefix, hour, minute, second);
  char path[kDumpMarkerPathBytes];
  if (GetDumpFilePath(name, path, sizeof(path)) != nullptr) file.OpenForWriting(path);
}
