// A host may free the library while one of its task threads runs: the module stays loaded and
// the thread goes on, instead of running code that is no longer mapped.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>

#include "support/wait_for.h"

namespace {
using StartTickingTaskFn = bool (*)(std::atomic<uint32_t>*);

// Outlives the test: the module's thread counts into it until the process ends.
std::atomic<uint32_t> g_ticks{0};

TEST(ModuleUnload, ATaskThreadKeepsItsModuleLoadedAfterTheHostFreesIt) {
  HMODULE module = LoadLibraryW(L"task_thread_module.dll");
  ASSERT_NE(module, nullptr) << "error " << GetLastError();
  auto start = reinterpret_cast<StartTickingTaskFn>(
      reinterpret_cast<void*>(GetProcAddress(module, "StartTickingTask")));
  ASSERT_NE(start, nullptr);
  ASSERT_TRUE(start(&g_ticks));
  ASSERT_TRUE(WaitFor([] { return g_ticks.load() > 0; }));

  ASSERT_TRUE(FreeLibrary(module));
  EXPECT_NE(GetModuleHandleW(L"task_thread_module.dll"), nullptr);
  const uint32_t seen = g_ticks.load();
  constexpr uint32_t kMoreTicks = 20;
  EXPECT_TRUE(WaitFor([seen] { return g_ticks.load() >= seen + kMoreTicks; }));
}
}  // namespace
