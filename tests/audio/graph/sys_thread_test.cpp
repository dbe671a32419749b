// Engine threads: start, names, letting a stuck thread go at the stop limit, self-stop.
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
  ~BusyThread() override {
    Join();
    Stop();
  }
  std::atomic<bool> quit{false};
  std::atomic<bool> mayFinish{false};
  std::atomic<bool> started{false};
  std::atomic<int> lastWrite{0};  // written by the thread as its last use of its owner

 protected:
  int32_t SysThreadProc() override {
    started.store(true);
    while (!quit.load()) std::this_thread::yield();
    while (!mayFinish.load()) std::this_thread::yield();
    lastWrite.store(1);
    return 0;
  }
};

TEST(SysThreadThreaded, StopLetsAStuckThreadGoAtItsLimitAndItsOwnerOutlivesIt) {
  LogCapture log;
  auto* thread = new BusyThread;
  thread->SetName("busy");
  thread->SetStopLimitMs(10);
  ASSERT_EQ(thread->Start(), 0);
  ASSERT_TRUE(WaitFor([&] { return thread->started.load(); }));
  thread->SetPriorityAboveNormal();  // may be refused; must not disturb the thread
  thread->quit.store(true);
  // The thread cannot end before the test lets it, so Stop returns only by giving up.
  EXPECT_EQ(thread->Stop(), 0);
  EXPECT_EQ(thread->lastWrite.load(), 0);
  EXPECT_FALSE(thread->HasThread());
  EXPECT_TRUE(log.Contains("[WARNING] Thread busy still running after 10 ms; let go\n"));

  // The owner goes only once the thread has finished with it (ASan sees any late use).
  bool destructorWaited = false;
  std::thread releaser([&] {
    destructorWaited = WaitFor([&] { return log.Contains("Thread busy was let go; waiting"); });
    thread->mayFinish.store(true);
  });
  delete thread;
  releaser.join();
  EXPECT_TRUE(destructorWaited);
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
