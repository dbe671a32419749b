#include <windows.h>

#include <algorithm>
#include <climits>
#include <cwchar>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "session/support/child_process.h"
#include "support/win/scoped_handle.h"

namespace session_test {

namespace {

using Handle = test_win::ScopedHandle;

struct EnvironmentFree {
  void operator()(wchar_t* block) const { FreeEnvironmentStringsW(block); }
};

struct AttributeListDelete {
  void operator()(LPPROC_THREAD_ATTRIBUTE_LIST list) const { DeleteProcThreadAttributeList(list); }
};

// The code a child ends with when its owner kills it.
constexpr UINT kKilledExitCode = 137;
// How long the destructor waits for a killed child to be gone.
constexpr DWORD kKillWaitMs = 30000;

std::wstring Widen(const std::string& text) {
  if (text.empty()) return {};
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) {
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
  }
  return wide;
}

std::wstring ThisProgram() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

// Appends one argument as the C runtime's command-line parser reads it back: quoted when it
// holds white space or quotes, backslashes doubled only where they precede a quote.
void AppendArgument(std::wstring* line, const std::wstring& argument) {
  if (!line->empty()) *line += L' ';
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    *line += argument;
    return;
  }
  *line += L'"';
  size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    line->append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    *line += c;
  }
  line->append(2 * backslashes, L'\\');
  *line += L'"';
}

// The name of a "NAME=value" entry. The per-drive entries ("=C:=C:\dir") begin with '='.
std::wstring_view NameOf(std::wstring_view entry) { return entry.substr(0, entry.find(L'=', 1)); }

// Windows compares environment names without regard to case or locale.
int CompareNames(std::wstring_view a, std::wstring_view b) {
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                              static_cast<int>(b.size()), TRUE);
}

// This process's environment with `values` in place of the entries of the same names, sorted
// by name as CreateProcess expects, each entry ended by a zero and the block by another.
std::wstring EnvironmentBlock(const std::vector<std::string>& values) {
  std::vector<std::wstring> entries;
  auto named = [&](std::wstring_view name) {
    return std::any_of(entries.begin(), entries.end(), [&](const std::wstring& e) {
      return CompareNames(NameOf(e), name) == CSTR_EQUAL;
    });
  };
  for (const std::string& value : values) {
    std::wstring entry = Widen(value);
    if (!named(NameOf(entry))) entries.push_back(std::move(entry));
  }
  const size_t given = entries.size();
  const std::unique_ptr<wchar_t, EnvironmentFree> inherited(GetEnvironmentStringsW());
  for (const wchar_t* e = inherited.get(); e && *e; e += std::wcslen(e) + 1) {
    const std::wstring_view entry(e);
    const bool replaced =
        std::any_of(entries.begin(), entries.begin() + given, [&](const std::wstring& v) {
          return CompareNames(NameOf(v), NameOf(entry)) == CSTR_EQUAL;
        });
    if (!replaced) entries.emplace_back(entry);
  }
  std::stable_sort(entries.begin(), entries.end(),
                   [](const std::wstring& a, const std::wstring& b) {
                     return CompareNames(NameOf(a), NameOf(b)) == CSTR_LESS_THAN;
                   });
  std::wstring block;
  for (const std::wstring& e : entries) {
    block += e;
    block += L'\0';
  }
  if (entries.empty()) block += L'\0';
  block += L'\0';
  return block;
}

// Inheritable copies of this process's standard handles: the only handles the child gets.
struct StandardHandles {
  Handle input, output, error;
  std::vector<HANDLE> list;

  StandardHandles() {
    input = Copy(STD_INPUT_HANDLE);
    output = Copy(STD_OUTPUT_HANDLE);
    error = Copy(STD_ERROR_HANDLE);
  }

 private:
  Handle Copy(DWORD which) {
    const HANDLE own = GetStdHandle(which);
    if (own == nullptr || own == INVALID_HANDLE_VALUE) return nullptr;
    HANDLE copy = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), own, GetCurrentProcess(), &copy, 0, TRUE,
                         DUPLICATE_SAME_ACCESS)) {
      return nullptr;
    }
    list.push_back(copy);
    return Handle(copy);
  }
};

// A job that kills its processes when its last handle closes: a child whose owner died (a
// crash, a killed test run) does not live on. Empty where the system refuses one.
Handle KillOnCloseJob() {
  Handle job(CreateJobObjectW(nullptr, nullptr));
  if (!job) return nullptr;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits,
                               sizeof limits)) {
    return nullptr;
  }
  return job;
}

}  // namespace

struct ChildProcess::Running {
  Handle process;
  Handle job;
};

ChildProcess::ChildProcess() = default;

ChildProcess::~ChildProcess() {
  if (!running_) return;
  TerminateProcess(running_->process.get(), kKilledExitCode);
  WaitForSingleObject(running_->process.get(), kKillWaitMs);
}

bool ChildProcess::Start(const std::string& filter, const std::vector<std::string>& environment) {
  if (running_) return false;
  const std::wstring self = ThisProgram();
  if (self.empty()) return false;
  std::wstring line;
  AppendArgument(&line, self);
  AppendArgument(&line, Widen("--gtest_filter=" + filter));
  AppendArgument(&line, L"--gtest_brief=1");
  std::wstring block = EnvironmentBlock(environment);

  StandardHandles standard;
  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<char> storage(size);
  std::unique_ptr<std::remove_pointer_t<LPPROC_THREAD_ATTRIBUTE_LIST>, AttributeListDelete>
      attributes;
  STARTUPINFOEXW info{};
  info.StartupInfo.cb = sizeof info;
  DWORD flags = CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED;
  if (!standard.list.empty()) {
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
    if (!InitializeProcThreadAttributeList(list, 1, 0, &size)) return false;
    attributes.reset(list);
    if (!UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, standard.list.data(),
                                   standard.list.size() * sizeof(HANDLE), nullptr, nullptr)) {
      return false;
    }
    info.lpAttributeList = list;
    info.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    info.StartupInfo.hStdInput = standard.input.get();
    info.StartupInfo.hStdOutput = standard.output.get();
    info.StartupInfo.hStdError = standard.error.get();
    flags |= EXTENDED_STARTUPINFO_PRESENT;
  }

  PROCESS_INFORMATION started{};
  if (!CreateProcessW(self.c_str(), line.data(), nullptr, nullptr,
                      standard.list.empty() ? FALSE : TRUE, flags, block.data(), nullptr,
                      &info.StartupInfo, &started)) {
    return false;
  }
  auto running = std::make_unique<Running>();
  running->process.reset(started.hProcess);
  const Handle thread(started.hThread);
  // Put in the job before it runs a single instruction, so that nothing it does escapes it.
  running->job = KillOnCloseJob();
  if (running->job && !AssignProcessToJobObject(running->job.get(), started.hProcess)) {
    running->job.reset();
  }
  if (ResumeThread(thread.get()) == static_cast<DWORD>(-1)) {
    TerminateProcess(started.hProcess, kKilledExitCode);
    return false;
  }
  running_ = std::move(running);
  return true;
}

int ChildProcess::Wait(std::chrono::milliseconds limit) {
  if (!running_) return -1;
  const auto ms = std::clamp<std::chrono::milliseconds::rep>(limit.count(), 0, INFINITE - 1);
  if (WaitForSingleObject(running_->process.get(), static_cast<DWORD>(ms)) != WAIT_OBJECT_0) {
    return -1;
  }
  DWORD code = 0;
  if (!GetExitCodeProcess(running_->process.get(), &code)) return -1;
  running_.reset();
  // exit(-1) reads as 255, as it does natively, so that -1 keeps meaning "still running".
  return code == 0xFFFFFFFFu ? 255 : static_cast<int>(code);
}

}  // namespace session_test
