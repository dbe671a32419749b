#include "platform/text/kyb_file.h"

#include <cerrno>
#include <string>

#include "platform/log/kyblog.h"
#include "platform/os/file_system.h"
#include "platform/text/text_convert.h"

namespace {
constexpr const char* kTag = "kybfile";
constexpr int kLogError = 1;
constexpr int kNullArgument = 22;
constexpr int kUnconvertible = 12;

bool Converts(const char* path) {
  std::u16string units;
  return path[0] != '\0' && Utf8ToUtf16Strict(path, &units);
}

// Logs the refusal of a path that is not UTF-8 and sets the error number.
void RefuseUnconvertible(const char* path) {
  kyblog(kLogError, kTag, __LINE__,
         "failed to convert encoding of filename '%s' from utf8 to utf16!", path);
  errno = kUnconvertible;
}

void RefuseNull(const char* call) {
  kyblog(kLogError, kTag, __LINE__, "%s illegal argument!", call);
  errno = kNullArgument;
}
}  // namespace

namespace {
KybFile OpenChecked(const char* path, const char* mode) {
  if (!path) {
    RefuseNull("fopen");
    return nullptr;
  }
  if (!Converts(path)) {
    RefuseUnconvertible(path);
    return nullptr;
  }
  return KybFile(OsOpenFile(path, mode));
}
}  // namespace

KybFile kybfile_open(const char* path) { return OpenChecked(path, "ab"); }

KybFile kybfile_open_read(const char* path) { return OpenChecked(path, "rb"); }

KybFile kybfile_open_write(const char* path) { return OpenChecked(path, "wb"); }

int kybfile_rename(const char* old_path, const char* new_path) {
  if (!old_path || !new_path) {
    RefuseNull("rename");
    return kNullArgument;
  }
  for (const char* path : {old_path, new_path}) {
    if (!Converts(path)) {
      RefuseUnconvertible(path);
      return kUnconvertible;
    }
  }
  return OsRenameFile(old_path, new_path);
}

int kybfile_remove(const char* path) {
  if (!path) {
    RefuseNull("remove");
    return kNullArgument;
  }
  if (!Converts(path)) {
    RefuseUnconvertible(path);
    return kUnconvertible;
  }
  switch (OsPathKind(path)) {
    case PathKind::kDirectory:
      return OsRemoveDirectory(path);
    case PathKind::kMissing:
      kyblog(kLogError, kTag, __LINE__, "opendir fail. sPath:%s, errno:%lld", path, -1LL);
      break;
    default:
      break;
  }
  return OsRemoveFile(path);
}

bool kybfile_exists(const char* path) {
  return path && Converts(path) && OsPathKind(path) != PathKind::kMissing;
}
