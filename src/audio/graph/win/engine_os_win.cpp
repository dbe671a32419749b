// The engine runtime's system services on Windows.
#include <objbase.h>
#include <shlobj.h>
#include <windows.h>

#include <ctime>
#include <cwchar>
#include <new>
#include <vector>

#include "audio/graph/engine_os.h"

namespace engine_os {
namespace {

struct Start {
  ThreadEntry entry;
  void* argument;
};

DWORD WINAPI Trampoline(LPVOID p) {
  Start start = *static_cast<Start*>(p);
  delete static_cast<Start*>(p);
  start.entry(start.argument);
  return 0;
}

HANDLE ToHandle(ThreadHandle h) { return reinterpret_cast<HANDLE>(h.value); }

std::wstring Wide(const char* utf8) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
  if (n <= 0) return std::wstring();
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8, -1, wide.data(), n);
  wide.resize(static_cast<size_t>(n - 1));
  return wide;
}

bool Utf8(const wchar_t* wide, std::string* out) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return false;
  out->assign(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, -1, out->data(), n, nullptr, nullptr);
  out->resize(static_cast<size_t>(n - 1));
  return true;
}

}  // namespace

bool StartThread(ThreadEntry entry, void* argument, ThreadHandle* out) {
  auto* start = new (std::nothrow) Start{entry, argument};
  if (!start) return false;
  HANDLE thread = CreateThread(nullptr, 0, &Trampoline, start, 0, nullptr);
  if (!thread) {
    delete start;
    return false;
  }
  out->value = reinterpret_cast<uintptr_t>(thread);
  return true;
}

void JoinThread(ThreadHandle handle) {
  WaitForSingleObject(ToHandle(handle), INFINITE);
  CloseHandle(ToHandle(handle));
}

void DetachThread(ThreadHandle handle) { CloseHandle(ToHandle(handle)); }

bool IsCurrentThread(ThreadHandle handle) {
  return GetThreadId(ToHandle(handle)) == GetCurrentThreadId();
}

bool SetThreadPriority(ThreadHandle handle, ThreadPriority priority) {
  const int level = priority == ThreadPriority::kTimeCritical ? THREAD_PRIORITY_TIME_CRITICAL
                                                              : THREAD_PRIORITY_ABOVE_NORMAL;
  return ::SetThreadPriority(ToHandle(handle), level) != 0;
}

bool EnterApartment() { return SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)); }

void LeaveApartment() { CoUninitialize(); }

bool QueryOsVersion(OsVersion* out) {
  OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof(info);
  if (!GetVersionExW(&info)) return false;
  out->major = info.dwMajorVersion;
  out->minor = info.dwMinorVersion;
  out->build = info.dwBuildNumber;
  out->platformId = info.dwPlatformId;
  out->systemName = "Microsoft Windows";
  return true;
}

char PathSeparator() { return '\\'; }

bool DesktopFolder(std::string* out) {
  wchar_t path[MAX_PATH] = L"";
  if (!SHGetSpecialFolderPathW(nullptr, path, CSIDL_DESKTOPDIRECTORY, FALSE)) return false;
  if (!Utf8(path, out) || out->empty()) return false;
  while (out->size() > 3 && (out->back() == '\\' || out->back() == '/')) out->pop_back();
  return true;
}

PathKind QueryPath(const char* path) {
  const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return PathKind::kNone;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? PathKind::kDirectory : PathKind::kOther;
}

bool MakeDirectory(const char* path) { return CreateDirectoryW(Wide(path).c_str(), nullptr) != 0; }

std::FILE* OpenFile(const char* path, const char* mode) {
  return _wfopen(Wide(path).c_str(), Wide(mode).c_str());
}

void LocalTimeOfDay(int* hour, int* minute, int* second) {
  SYSTEMTIME local;
  GetLocalTime(&local);
  *hour = local.wHour;
  *minute = local.wMinute;
  *second = local.wSecond;
}

}  // namespace engine_os
