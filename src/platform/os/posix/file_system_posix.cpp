#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/os/file_system.h"

const char kPathSeparator = '/';

bool IsPathSeparator(char c) { return c == '/'; }

PathKind OsPathKind(const char* path) {
  struct stat st;
  if (stat(path, &st) != 0) {
    return errno == ENOENT || errno == ENOTDIR ? PathKind::kMissing : PathKind::kUnknown;
  }
  return S_ISDIR(st.st_mode) ? PathKind::kDirectory : PathKind::kFile;
}

std::FILE* OsOpenFile(const char* path, const char* mode) { return std::fopen(path, mode); }
int OsRenameFile(const char* from, const char* to) { return std::rename(from, to) == 0 ? 0 : -1; }
int OsRemoveFile(const char* path) { return unlink(path) == 0 ? 0 : -1; }
int OsRemoveDirectory(const char* path) { return rmdir(path) == 0 ? 0 : -1; }
bool OsCreateDirectory(const char* path) { return mkdir(path, 0755) == 0; }

std::optional<uint64_t> OsFileLength(std::FILE* file) {
  if (fseeko(file, 0, SEEK_END) != 0) return std::nullopt;
  const off_t length = ftello(file);
  if (length < 0) return std::nullopt;
  return static_cast<uint64_t>(length);
}
