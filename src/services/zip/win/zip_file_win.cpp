#include <windows.h>

#include <string>

#include "services/zip/zip_file.h"

namespace {

uint64_t FileTimeOf(const FILETIME& t) {
  return uint64_t{t.dwHighDateTime} << 32 | t.dwLowDateTime;
}

HANDLE AsHandle(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// The path as the wide functions take it.
bool WidePath(std::u16string_view path, std::wstring* out) {
  if (path.empty()) return false;
  out->assign(path.begin(), path.end());
  return out->find(L'\0') == std::wstring::npos;
}

}  // namespace

std::unique_ptr<ZipOutputFile> ZipOutputFile::Create(std::u16string_view path) {
  std::wstring wide;
  if (!WidePath(path, &wide)) return nullptr;
  const HANDLE file = CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  return std::unique_ptr<ZipOutputFile>(new ZipOutputFile(reinterpret_cast<intptr_t>(file)));
}

ZipOutputFile::~ZipOutputFile() { CloseHandle(AsHandle(handle_)); }

bool ZipOutputFile::Write(std::span<const uint8_t> bytes) {
  if (bytes.empty()) return true;
  DWORD written = 0;
  return WriteFile(AsHandle(handle_), bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                   nullptr) &&
         written == bytes.size();
}

bool ZipOutputFile::SeekTo(uint64_t offset) {
  LARGE_INTEGER to;
  to.QuadPart = static_cast<LONGLONG>(offset);
  return SetFilePointerEx(AsHandle(handle_), to, nullptr, FILE_BEGIN) != 0;
}

std::unique_ptr<ZipInputFile> ZipInputFile::Open(std::u16string_view path) {
  std::wstring wide;
  if (!WidePath(path, &wide)) return nullptr;
  const HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  BY_HANDLE_FILE_INFORMATION details;
  if (!GetFileInformationByHandle(file, &details)) {
    CloseHandle(file);
    return nullptr;
  }
  ZipSourceInfo info;
  info.size = uint64_t{details.nFileSizeHigh} << 32 | details.nFileSizeLow;
  info.attributes = details.dwFileAttributes;
  info.creation_time = FileTimeOf(details.ftCreationTime);
  info.access_time = FileTimeOf(details.ftLastAccessTime);
  info.write_time = FileTimeOf(details.ftLastWriteTime);
  return std::unique_ptr<ZipInputFile>(new ZipInputFile(reinterpret_cast<intptr_t>(file), info));
}

ZipInputFile::~ZipInputFile() { CloseHandle(AsHandle(handle_)); }

std::optional<size_t> ZipInputFile::Read(std::span<uint8_t> bytes) {
  DWORD got = 0;
  if (!ReadFile(AsHandle(handle_), bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr)) {
    return std::nullopt;
  }
  return got;
}
