/*
 * Answers questions about the processor, the Windows product name and CPU use from the registry
 * and system calls. Each registry question opens a RegistryKey, reads one value and closes the key
 * again; a key that did not open simply yields no value. The CPU and wall times share the 100 ns
 * unit, so differences between two readings can be compared directly.
 */
#include <windows.h>

#include <string>

#include "platform/os/system_probe.h"

namespace {

constexpr wchar_t kProcessorKey[] = L"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0";
constexpr wchar_t kProcessorSpeedValue[] = L"~MHz";
constexpr wchar_t kProcessorNameValue[] = L"ProcessorNameString";
constexpr DWORD kProcessorNameBufferBytes = 256;
constexpr wchar_t kCurrentVersionKey[] = L"Software\\Microsoft\\Windows NT\\CurrentVersion";
constexpr wchar_t kProductNameValue[] = L"ProductName";
constexpr DWORD kProductNameMaxChars = 1024;

uint64_t FromFileTime(const FILETIME& t) {
  // The low half is unsigned and fills the lower 32 bits: high 1 and low 5 give 4294967301.
  return (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

std::string ToUtf8(const wchar_t* text) {
  // Length -1 includes the terminating zero in the count: "abc" measures 4 bytes and is cut back
  // to 3 below. A count of 1 is an empty text and 0 a failure.
  int bytes = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (bytes <= 1) return {};
  std::string out(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), bytes, nullptr, nullptr);
  out.resize(static_cast<size_t>(bytes - 1));
  return out;
}

// A registry key opened for reading, closed when it goes out of scope.
class RegistryKey {
 public:
  explicit RegistryKey(const wchar_t* path) {
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key_) != ERROR_SUCCESS) {
      // Null marks a key that did not open; the reads and the destructor test for it.
      key_ = nullptr;
    }
  }
  ~RegistryKey() {
    if (key_) RegCloseKey(key_);
  }
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;

  std::optional<DWORD> ReadDword(const wchar_t* name) const {
    DWORD value = 0;
    DWORD size = sizeof(value);
    // The type filter makes a value of another type fail instead of being misread as a number.
    if (!key_ || RegGetValueW(key_, nullptr, name, RRF_RT_REG_DWORD, nullptr, &value, &size) !=
                     ERROR_SUCCESS) {
      return std::nullopt;
    }
    return value;
  }

  // The text value, when it fits in `max_bytes` (terminating zero included).
  std::optional<std::string> ReadText(const wchar_t* name, DWORD max_bytes) const {
    std::wstring buffer(max_bytes / sizeof(wchar_t), L'\0');
    // The size is in bytes while the buffer counts characters: 256 bytes hold 128 of them.
    DWORD size = max_bytes;
    // RegGetValueW adds a missing terminating zero, so the buffer can be read as a C string
    // afterwards.
    if (!key_ || RegGetValueW(key_, nullptr, name, RRF_RT_REG_SZ, nullptr, buffer.data(), &size) !=
                     ERROR_SUCCESS) {
      return std::nullopt;
    }
    return ToUtf8(buffer.c_str());
  }

 private:
  HKEY key_ = nullptr;
};

using GetSystemTimesFn = BOOL(WINAPI*)(LPFILETIME idle, LPFILETIME kernel, LPFILETIME user);

// GetSystemTimes is looked up at run time: older systems lack it, and then the machine-wide
// usage is simply not measured.
GetSystemTimesFn LookUpGetSystemTimes() {
  HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
  if (!kernel32) return nullptr;
  FARPROC entry = GetProcAddress(kernel32, "GetSystemTimes");
  return reinterpret_cast<GetSystemTimesFn>(reinterpret_cast<void (*)()>(entry));
}

class WinSystemProbe final : public ISystemProbe {
 public:
  std::optional<uint32_t> ProcessorSpeedMhz() override {
    return RegistryKey(kProcessorKey).ReadDword(kProcessorSpeedValue);
  }

  std::string ProcessorName() override {
    return RegistryKey(kProcessorKey)
        .ReadText(kProcessorNameValue, kProcessorNameBufferBytes)
        .value_or(std::string());
  }

  uint32_t ProcessorCount() override {
    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    // Counts the processors of the current processor group, which holds at most 64.
    return info.dwNumberOfProcessors;
  }

  std::optional<std::string> OsProductName() override {
    return RegistryKey(kCurrentVersionKey)
        .ReadText(kProductNameValue, kProductNameMaxChars * sizeof(wchar_t));
  }

  std::optional<uint64_t> ProcessCpuTime100ns() override {
    // The call requires all four outputs, though only the kernel and user times are used.
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) {
      return std::nullopt;
    }
    // Summed over the threads of the process, so with several processors it can grow faster than
    // wall time.
    return FromFileTime(kernel) + FromFileTime(user);
  }

  uint64_t WallTime100ns() override {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    return FromFileTime(now);
  }

  std::optional<SystemCpuTimes> SystemTimes() override {
    // Looked up once; a null result is kept too, and later calls then answer nothing.
    static const GetSystemTimesFn get_system_times = LookUpGetSystemTimes();
    FILETIME idle, kernel, user;
    if (!get_system_times || !get_system_times(&idle, &kernel, &user)) return std::nullopt;
    // Windows counts idle time within kernel time, so busy time is kernel plus user minus idle.
    return SystemCpuTimes{FromFileTime(idle), FromFileTime(kernel), FromFileTime(user)};
  }
};

}  // namespace

ISystemProbe& OsSystemProbe() {
  // Never destroyed, so the reference stays valid during process exit.
  static WinSystemProbe* probe = new WinSystemProbe;
  return *probe;
}
