// Engine threads: start, names, stop without giving up on a busy thread, self-stop.
#include "audio/graph/sys_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "log_capture.h"
#include "platform/os/thread.h"

namespace {

template <class F>
bool WaitFor(F condition, uint64_t ms = 5000) {
  const uint64_t deadline = GetTickCountMs() + ms;
  while (!condition()) {
    if (GetTickCountMs() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

int32_t AddOne(void* argument) {
  static_cast<std::atomic<int>*>(argument)->fetch_add(1);
  return 5;
}

TEST(SysThreadThreaded, RunsTheFunctionUnderItsNameAndRestarts) {
  LogCapture log;
  std::atomic<int> runs{0};
  CSysThread thread;
  EXPECT_EQ(std::string(thread.GetName()).rfind("thread ", 0), 0u);
  EXPECT_EQ(thread.Stop(), 0);  // never started
  EXPECT_EQ(thread.Join(), 0);
  EXPECT_EQ(thread.SetPriorityTimeCritical(), -1);
  thread.SetName("CNetSrc");
  ASSERT_EQ(thread.Start(&AddOne, &runs), 0);
  EXPECT_EQ(thread.Join(), 0);
  EXPECT_EQ(runs.load(), 1);
  EXPECT_TRUE(thread.HasThread());
  ASSERT_EQ(thread.Start(&AddOne, &runs), 0);  // stops the ended one first
  EXPECT_EQ(thread.Stop(), 0);
  EXPECT_EQ(runs.load(), 2);
  EXPECT_FALSE(thread.HasThread());
  EXPECT_TRUE(log.Contains("[INFO] Thread with name:CNetSrc started \n"));

  const std::string longName(80, 'n');
  thread.SetName(longName.c_str());
  EXPECT_EQ(std::strlen(thread.GetName()), kEngineThreadNameChars);
}

// Uses its owner until the test lets it finish.
class BusyThread : public CSysThread {
 public:
  ~BusyThread() override { Stop(); }
  std::atomic<bool> quit{false};
  std::atomic<bool> mayFinish{false};
  std::atomic<bool> started{false};
  int lastWrite = 0;  // written by the thread, read after Stop

 protected:
  int32_t SysThreadProc() override {
    started.store(true);
    while (!quit.load()) std::this_thread::yield();
    while (!mayFinish.load()) std::this_thread::yield();
    lastWrite = 1;
    return 0;
  }
};

TEST(SysThreadThreaded, StopWaitsPastItsLimitForAThreadThatStillUsesItsOwner) {
  LogCapture log;
  BusyThread thread;
  thread.SetName("busy");
  thread.SetStopLimitMs(10);
  ASSERT_EQ(thread.Start(), 0);
  ASSERT_TRUE(WaitFor([&] { return thread.started.load(); }));
  thread.SetPriorityAboveNormal();  // may be refused; must not disturb the thread
  thread.quit.store(true);
  // Let the thread finish only once Stop has said that it is waiting beyond its limit.
  std::thread releaser([&] {
    WaitFor([&] { return log.Contains("still running after 10 ms"); });
    thread.mayFinish.store(true);
  });
  EXPECT_EQ(thread.Stop(), 0);
  EXPECT_EQ(thread.lastWrite, 1);
  releaser.join();
  EXPECT_TRUE(log.Contains("[WARNING] Thread busy still running after 10 ms; waiting for it"));
}

class SelfStopping : public CSysThread {
 public:
  ~SelfStopping() override { Stop(); }
  std::atomic<bool> stopped{false};

 protected:
  int32_t SysThreadProc() override {
    Stop();
    stopped.store(true);
    return 0;
  }
};

TEST(SysThreadThreaded, AThreadThatStopsItselfIsLetGo) {
  auto* thread = new SelfStopping;
  ASSERT_EQ(thread->Start(), 0);
  ASSERT_TRUE(WaitFor([&] { return thread->stopped.load(); }));
  EXPECT_FALSE(thread->HasThread());
  delete thread;  // the ending thread holds only its own share of the run record
}

}  // namespace
