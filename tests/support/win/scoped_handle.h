// A kernel handle that closes itself, for the Windows test support: processes, threads, jobs,
// snapshots. Null is empty; INVALID_HANDLE_VALUE must not be stored.
#pragma once

#include <windows.h>

#include <memory>

namespace test_win {

struct HandleCloser {
  void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using ScopedHandle = std::unique_ptr<void, HandleCloser>;

}  // namespace test_win
