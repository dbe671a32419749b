#include <windows.h>

#include <psapi.h>
#include <tlhelp32.h>
#include <winternl.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "audio/device/device_notification.h"
#include "audio/device/win/fake_core_audio.h"
#include "support/win/scoped_handle.h"
#include "system/soak/member_os.h"

namespace soak {
namespace {

using Handle = test_win::ScopedHandle;

// Walking every heap holds each one's lock for the walk, and the system's handle list holds
// every process's handles: these figures are taken again at most this often.
constexpr auto kSlowFiguresRefresh = std::chrono::seconds(1);

// The system's lists of every open handle: each entry names the process that holds it. The
// extended list (class 64) carries whole process ids; the older one (class 16) their low 16 bits,
// which is what Windows before 7 and some Wine versions give.
constexpr ULONG kExtendedHandleList = 64;
constexpr ULONG kHandleList = 16;
struct HandleListEntry {
  USHORT process_id;
  USHORT creator_back_trace_index;
  UCHAR object_type;
  UCHAR attributes;
  USHORT value;
  PVOID object;
  ULONG granted_access;
};
struct HandleList {
  ULONG count;
  HandleListEntry entries[1];
};
struct ExtendedHandleListEntry {
  PVOID object;
  ULONG_PTR process_id;
  ULONG_PTR value;
  ULONG granted_access;
  USHORT creator_back_trace_index;
  USHORT object_type;
  ULONG attributes;
  ULONG reserved;
};
struct ExtendedHandleList {
  ULONG_PTR count;
  ULONG_PTR reserved;
  ExtendedHandleListEntry entries[1];
};
constexpr NTSTATUS kInfoLengthMismatch = static_cast<NTSTATUS>(0xC0000004L);

constexpr const wchar_t* kMicrophoneId = L"{soak-scripted-microphone}";
constexpr const wchar_t* kSpeakerId = L"{soak-scripted-speaker}";

// The bytes of the busy blocks of every heap of the process (the C runtime's among them).
uint64_t WalkHeaps() {
  std::vector<HANDLE> heaps(64);
  for (;;) {
    const DWORD n = GetProcessHeaps(static_cast<DWORD>(heaps.size()), heaps.data());
    if (n <= heaps.size()) {
      heaps.resize(n);
      break;
    }
    heaps.resize(n);
  }
  uint64_t busy = 0;
  for (HANDLE heap : heaps) {
    if (!HeapLock(heap)) continue;
    PROCESS_HEAP_ENTRY entry{};
    while (HeapWalk(heap, &entry)) {
      if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) busy += entry.cbData;
    }
    HeapUnlock(heap);
  }
  return busy;
}

// One of the system's lists, in a buffer grown until it fits; empty when the system refuses it.
std::vector<uint8_t> SystemList(ULONG kind) {
  using Query = NTSTATUS(WINAPI*)(ULONG, PVOID, ULONG, PULONG);
  static const auto query = reinterpret_cast<Query>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
  if (!query) return {};
  std::vector<uint8_t> buffer(1u << 20);
  for (;;) {
    ULONG needed = 0;
    const NTSTATUS status = query(kind, buffer.data(), static_cast<ULONG>(buffer.size()), &needed);
    if (status >= 0) return buffer;
    if (status != kInfoLengthMismatch || buffer.size() >= (256u << 20)) return {};
    buffer.resize(std::max<size_t>(buffer.size() * 2, needed));
  }
}

// The entries of a handle list that this process holds.
template <class List>
uint32_t OwnEntries(const std::vector<uint8_t>& buffer, uint64_t self) {
  const auto* list = reinterpret_cast<const List*>(buffer.data());
  const size_t room = (buffer.size() - offsetof(List, entries)) / sizeof(list->entries[0]);
  uint32_t count = 0;
  for (size_t i = 0; i < std::min<size_t>(list->count, room); ++i) {
    count += list->entries[i].process_id == self;
  }
  return count;
}

// The handles this process holds. (GetProcessHandleCount answers 0 under Wine.) Zero when the
// system does not tell.
uint32_t CountOwnHandles() {
  const DWORD self = GetCurrentProcessId();
  if (const auto extended = SystemList(kExtendedHandleList); !extended.empty()) {
    return OwnEntries<ExtendedHandleList>(extended, self);
  }
  if (const auto plain = SystemList(kHandleList); !plain.empty()) {
    return OwnEntries<HandleList>(plain, static_cast<USHORT>(self));
  }
  return 0;
}

struct SlowFigures {
  uint64_t in_use_bytes = 0;
  uint32_t handles = 0;
};

// The handle count is the least of the last few readings: a Windows process holds handles for
// a while for work under way (a request's connection, a thread starting), and a reading taken
// then would pass for a leak. Handles that stay raise every reading.
constexpr size_t kHandleReadings = 5;

SlowFigures TakeSlowFigures() {
  static std::mutex lock;
  static SlowFigures figures;
  static std::array<uint32_t, kHandleReadings> handles{};
  static size_t readings = 0;
  static std::chrono::steady_clock::time_point taken;
  std::lock_guard<std::mutex> hold(lock);
  const auto now = std::chrono::steady_clock::now();
  if (readings == 0 || now - taken >= kSlowFiguresRefresh) {
    handles[readings++ % kHandleReadings] = CountOwnHandles();
    const size_t kept = std::min(readings, kHandleReadings);
    figures = {WalkHeaps(), *std::min_element(handles.begin(), handles.begin() + kept)};
    taken = now;
  }
  return figures;
}

template <class Visit>
void ForEachOwnThread(Visit visit) {
  const HANDLE raw = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (raw == INVALID_HANDLE_VALUE) return;
  const Handle snapshot(raw);
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  const DWORD self = GetCurrentProcessId();
  for (BOOL more = Thread32First(snapshot.get(), &entry); more;
       more = Thread32Next(snapshot.get(), &entry)) {
    if (entry.th32OwnerProcessID == self) visit(entry.th32ThreadID);
  }
}

// GetThreadDescription arrived with Windows 10: asked for by name.
using GetThreadDescriptionFunction = HRESULT(WINAPI*)(HANDLE, PWSTR*);
GetThreadDescriptionFunction ThreadDescriptionFunction() {
  static const auto function =
      reinterpret_cast<GetThreadDescriptionFunction>(reinterpret_cast<void*>(
          GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
  return function;
}

std::string ThreadName(DWORD id) {
  std::string name;
  if (const auto describe = ThreadDescriptionFunction()) {
    const Handle thread(OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, id));
    PWSTR text = nullptr;
    if (thread && SUCCEEDED(describe(thread.get(), &text)) && text) {
      for (const wchar_t* c = text; *c; ++c) name += *c < 0x80 ? static_cast<char>(*c) : '?';
      LocalFree(text);
    }
  }
  return name.empty() ? "#" + std::to_string(id) : name;
}

// The fake endpoint system, alive to the end of the process: the library's registrations may
// outlive every object of the member.
fake::System& Endpoints() {
  static fake::System* system = [] {
    auto* s = new fake::System;
    s->enumerator->Add(kMicrophoneId, eCapture, L"Scripted microphone");
    s->enumerator->Add(kSpeakerId, eRender, L"Scripted speaker");
    s->enumerator->defaultCapture = kMicrophoneId;
    s->enumerator->defaultRender = kSpeakerId;
    return s;
  }();
  return *system;
}

}  // namespace

const uint32_t kOpenFileSlack = 8;

ProcessFigures OwnFigures() {
  ProcessFigures f;
  const SlowFigures slow = TakeSlowFigures();
  f.in_use_bytes = slow.in_use_bytes;
  f.files = slow.handles;
  PROCESS_MEMORY_COUNTERS memory{};
  memory.cb = sizeof memory;
  if (GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof memory)) {
    f.resident_bytes = memory.WorkingSetSize;
  }
  f.threads = OwnThreadCount();
  return f;
}

uint32_t OwnThreadCount() {
  uint32_t count = 0;
  ForEachOwnThread([&](DWORD) { ++count; });
  return count;
}

std::string OwnThreadNames() {
  std::string names;
  ForEachOwnThread([&](DWORD id) { names += " " + ThreadName(id); });
  return names;
}

// The library watches for endpoint changes through the system's endpoint enumerator: here a
// fake one that knows the two scripted devices, so that pulling one out is told as Windows
// tells it.
void InstallEndpoints() { Endpoints(); }

void TellEndpoint(int32_t flow, bool usable) {
  Endpoints().enumerator->TellStateChanged(flow == kDataFlowCapture ? kMicrophoneId : kSpeakerId,
                                           usable ? DEVICE_STATE_ACTIVE : DEVICE_STATE_UNPLUGGED);
}

}  // namespace soak
