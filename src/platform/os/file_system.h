// The system's file and folder calls behind UTF-8 paths (on Windows the UTF-16 functions of the
// C runtime and kernel). The checked, logging entry points of the library are the kybfile_
// functions; the logger also creates its folders through here. Thread-safe.
// Failures answer -1 (or false) with the C runtime's error number set where the system sets it;
// a path that is not valid UTF-8 fails with EINVAL.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>

// The separator that the library writes between the parts of a path.
extern const char kPathSeparator;
// True for a character that separates the parts of a path on this system.
bool IsPathSeparator(char c);

enum class PathKind {
  kMissing,  // the system reports that no such file exists
  kFile,     // anything that is not a folder
  kDirectory,
  kUnknown,  // the system refused to tell (access denied, a name too long, ...)
};

PathKind OsPathKind(const char* path);
// Opens with a C runtime mode ("ab", "rb", ...). Null on failure.
std::FILE* OsOpenFile(const char* path, const char* mode);
int OsRenameFile(const char* from, const char* to);
int OsRemoveFile(const char* path);
int OsRemoveDirectory(const char* path);
// Creates one folder (its parent must exist).
bool OsCreateDirectory(const char* path);
// The length of an open file; leaves the position at its end.
std::optional<uint64_t> OsFileLength(std::FILE* file);
