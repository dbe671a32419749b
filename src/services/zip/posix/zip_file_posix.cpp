#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/text/text_convert.h"
#include "services/zip/zip_file.h"

namespace {

// 100 ns units between 1601-01-01 and 1970-01-01.
constexpr uint64_t kUnixEpochInFileTime = 116444736000000000ULL;

uint64_t FileTimeOf(const struct statx_timestamp& t) {
  if (t.tv_sec < 0) return 0;
  return kUnixEpochInFileTime + static_cast<uint64_t>(t.tv_sec) * 10000000ULL + t.tv_nsec / 100;
}

// The path in the system's form; the native file names are UTF-8.
bool NativePath(std::u16string_view path, std::string* out) {
  if (path.empty()) return false;
  *out = Utf16ToUtf8(path);
  return out->find('\0') == std::string::npos;
}

}  // namespace

std::unique_ptr<ZipOutputFile> ZipOutputFile::Create(std::u16string_view path) {
  std::string native;
  if (!NativePath(path, &native)) return nullptr;
  const int fd = open(native.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return nullptr;
  return std::unique_ptr<ZipOutputFile>(new ZipOutputFile(fd));
}

ZipOutputFile::~ZipOutputFile() { close(static_cast<int>(handle_)); }

bool ZipOutputFile::Write(std::span<const uint8_t> bytes) {
  if (bytes.empty()) return true;
  const ssize_t written = write(static_cast<int>(handle_), bytes.data(), bytes.size());
  return written >= 0 && static_cast<size_t>(written) == bytes.size();
}

bool ZipOutputFile::SeekTo(uint64_t offset) {
  return lseek(static_cast<int>(handle_), static_cast<off_t>(offset), SEEK_SET) ==
         static_cast<off_t>(offset);
}

std::unique_ptr<ZipInputFile> ZipInputFile::Open(std::u16string_view path) {
  std::string native;
  if (!NativePath(path, &native)) return nullptr;
  const int fd = open(native.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct statx st;
  if (statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &st) != 0) {
    close(fd);
    return nullptr;
  }
  ZipSourceInfo info;
  info.size = st.stx_size;
  info.write_time = FileTimeOf(st.stx_mtime);
  info.access_time = FileTimeOf(st.stx_atime);
  info.creation_time = (st.stx_mask & STATX_BTIME) ? FileTimeOf(st.stx_btime) : info.write_time;
  // The nearest the system comes to the MS-DOS bits: a file its owner may not write is
  // read-only, and a file not yet backed up carries the archive bit, as new files do on Windows.
  if (S_ISDIR(st.stx_mode)) {
    info.attributes |= kZipAttributeDirectory;
  } else {
    info.attributes |= kZipAttributeArchive;
  }
  if ((st.stx_mode & S_IWUSR) == 0) info.attributes |= kZipAttributeReadOnly;
  return std::unique_ptr<ZipInputFile>(new ZipInputFile(fd, info));
}

ZipInputFile::~ZipInputFile() { close(static_cast<int>(handle_)); }

std::optional<size_t> ZipInputFile::Read(std::span<uint8_t> bytes) {
  const ssize_t got = read(static_cast<int>(handle_), bytes.data(), bytes.size());
  if (got < 0) return std::nullopt;
  return static_cast<size_t>(got);
}
