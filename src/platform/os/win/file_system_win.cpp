/*
 * Carries out file operations on UTF-8 paths through the wide-character calls of Windows.
 * Functions that take a path pass it through WidePath first, and one that is empty or does not
 * convert ends the operation with EINVAL before the system is asked.
 */
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>

#include "platform/os/file_system.h"
#include "platform/text/text_convert.h"

namespace {
// The UTF-16 form of a UTF-8 path; false (errno EINVAL) when it does not convert.
bool WidePath(const char* path, std::wstring* out) {
  std::u16string units;
  if (!Utf8ToUtf16Strict(path, &units) || units.empty()) {
    errno = EINVAL;
    return false;
  }
  // Copies unit by unit, surrogate pairs included, because wchar_t is 16 bits wide on Windows.
  out->assign(units.begin(), units.end());
  return true;
}
}  // namespace

const char kPathSeparator = '\\';

bool IsPathSeparator(char c) { return c == '\\' || c == '/'; }

PathKind OsPathKind(const char* path) {
  std::wstring wide;
  if (!WidePath(path, &wide)) return PathKind::kUnknown;
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    // Only these two errors show that nothing is there; others, such as denied access, leave the
    // answer open.
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? PathKind::kMissing
                                                                          : PathKind::kUnknown;
  }
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? PathKind::kDirectory : PathKind::kFile;
}

std::FILE* OsOpenFile(const char* path, const char* mode) {
  std::wstring wide;
  if (!WidePath(path, &wide)) return nullptr;
  // Widening byte by byte is right for ASCII mode letters only.
  const std::wstring wide_mode(mode, mode + std::strlen(mode));
  return _wfopen(wide.c_str(), wide_mode.c_str());
}

int OsRenameFile(const char* from, const char* to) {
  std::wstring wide_from, wide_to;
  if (!WidePath(from, &wide_from) || !WidePath(to, &wide_to)) return -1;
  return _wrename(wide_from.c_str(), wide_to.c_str()) == 0 ? 0 : -1;
}

int OsRemoveFile(const char* path) {
  std::wstring wide;
  if (!WidePath(path, &wide)) return -1;
  return _wremove(wide.c_str()) == 0 ? 0 : -1;
}

int OsRemoveDirectory(const char* path) {
  std::wstring wide;
  if (!WidePath(path, &wide)) return -1;
  // Removes an empty directory only; one with entries gives -1.
  return _wrmdir(wide.c_str()) == 0 ? 0 : -1;
}

bool OsCreateDirectory(const char* path) {
  std::wstring wide;
  // Creates the last path component only, and answers false when the directory already exists.
  return WidePath(path, &wide) && CreateDirectoryW(wide.c_str(), nullptr) != 0;
}

std::optional<uint64_t> OsFileLength(std::FILE* file) {
  // The stream is left at its end, so a caller that wants to read must seek back.
  if (_fseeki64(file, 0, SEEK_END) != 0) return std::nullopt;
  const __int64 length = _ftelli64(file);
  if (length < 0) return std::nullopt;
  return static_cast<uint64_t>(length);
}
