// The socket event registry and one select pass over it, with loopback sockets and a
// hand-moved clock for the deadlines.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/task/fevent_proxy.h"
#include "platform/task/fevent_registry.h"
#include "platform/task/io_task.h"
#include "platform/task/test_sockets.h"

namespace {
using task_test::CloseSocket;
using task_test::MakeSocketPair;
using task_test::NotASocket;
using task_test::SendByte;

struct Journal {
  std::vector<std::pair<KybSocket, uint32_t>> events;
  std::map<KybSocket, int> closes;
  // Optional reaction of the handler, run after recording.
  std::function<void(FEventRegistry*, KybSocket, uint32_t)> react;
};

void Record(FEventRegistry* registry, KybSocket socket, uint32_t events, void* journal) {
  auto* j = static_cast<Journal*>(journal);
  j->events.push_back({socket, events});
  if (j->react) j->react(registry, socket, events);
}

void RecordClose(FEventRegistry*, KybSocket socket, void* journal) {
  static_cast<Journal*>(journal)->closes[socket]++;
}

class FEventTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(MakeSocketPair(&a_, &b_));
    ASSERT_TRUE(MakeSocketPair(&c_, &d_));
  }
  void TearDown() override {
    for (KybSocket s : {a_, b_, c_, d_}) CloseSocket(s);
  }
  int Add(KybSocket s, uint32_t wanted, uint32_t persistent = 0) {
    return fevent_add(&registry_, s, wanted, persistent, &Record, &RecordClose, &journal_);
  }
  int AddTimeout(KybSocket s, uint32_t wanted, uint32_t timeout_ms) {
    return fevent_add_timeout(&registry_, s, wanted, &Record, &RecordClose, &journal_, timeout_ms);
  }
  uint32_t Pass() { return CKYBTaskIO::SelectLoop(&registry_); }
  // Passes until one fires (the loopback byte may take a moment to arrive); at most 2 s.
  uint32_t PassUntilFired() {
    for (int i = 0; i < 2000; ++i) {
      if (const uint32_t n = Pass()) return n;
    }
    return 0;
  }

  ManualClock clock_;
  FEventRegistry registry_{64, clock_};
  Journal journal_;
  KybSocket a_ = 0, b_ = 0, c_ = 0, d_ = 0;
};

TEST_F(FEventTest, RegistrationErrors) {
  EXPECT_EQ(Add(a_, 0), 22);
  EXPECT_EQ(AddTimeout(a_, 0, 10), 22);
  EXPECT_EQ(Add(a_, kFEventRead), 0);
  EXPECT_EQ(Add(a_, kFEventWrite), 17);
  EXPECT_EQ(fevent_enable(&registry_, b_, kFEventRead), 9);
  EXPECT_EQ(fevent_disable(&registry_, b_, kFEventRead), 9);
  EXPECT_EQ(fevent_find(&registry_, b_), nullptr);
  ASSERT_NE(fevent_find(&registry_, a_), nullptr);
  EXPECT_EQ(fevent_find(&registry_, a_)->wanted, kFEventRead);

  FEventRegistry small(2, clock_);
  EXPECT_EQ(fevent_add(&small, a_, kFEventRead, 0, &Record, &RecordClose, &journal_), 0);
  EXPECT_EQ(fevent_add(&small, b_, kFEventRead, 0, &Record, &RecordClose, &journal_), 0);
  EXPECT_EQ(fevent_add(&small, c_, kFEventRead, 0, &Record, &RecordClose, &journal_), 12);
  EXPECT_EQ(small.entries()[0].socket < small.entries()[1].socket, true);
}

TEST_F(FEventTest, DisablingTheLastEventDropsTheEntryAndClosesOnce) {
  ASSERT_EQ(Add(a_, kFEventRead | kFEventWrite), 0);
  EXPECT_EQ(fevent_disable(&registry_, a_, kFEventRead), 0);
  EXPECT_TRUE(journal_.closes.empty());
  EXPECT_EQ(fevent_enable(&registry_, a_, kFEventRead), 0);
  EXPECT_EQ(fevent_disable(&registry_, a_, kFEventRead | kFEventWrite), 0);
  EXPECT_EQ(journal_.closes[a_], 1);
  EXPECT_EQ(registry_.count(), 0u);
}

TEST_F(FEventTest, AOneTimeReadIsClearedAfterItFiresAndTheEntryDropped) {
  ASSERT_EQ(Add(a_, kFEventRead), 0);
  EXPECT_EQ(Pass(), 0u);  // nothing to read yet
  ASSERT_TRUE(SendByte(b_));
  EXPECT_EQ(PassUntilFired(), 1u);
  EXPECT_EQ(journal_.events, (std::vector<std::pair<KybSocket, uint32_t>>{{a_, kFEventRead}}));
  EXPECT_EQ(journal_.closes[a_], 1);
  EXPECT_EQ(Pass(), 0u);  // not watched any more, though the byte is still there
}

TEST_F(FEventTest, APersistentReadStaysWatchedAndAOneTimeWriteDoesNot) {
  ASSERT_EQ(Add(a_, kFEventRead | kFEventWrite, kFEventRead), 0);
  ASSERT_TRUE(SendByte(b_));
  // The first pass may see only the write; wait until the read is seen too.
  uint32_t seen = 0;
  for (int i = 0; i < 2000 && !(seen & kFEventRead); ++i) {
    Pass();
    for (auto& [s, e] : journal_.events) seen |= e;
  }
  EXPECT_EQ(seen, kFEventRead | kFEventWrite);
  ASSERT_NE(fevent_find(&registry_, a_), nullptr);
  EXPECT_EQ(fevent_find(&registry_, a_)->wanted, kFEventRead);
  journal_.events.clear();
  EXPECT_EQ(Pass(), 1u);  // the byte is unread: readable again
  EXPECT_EQ(journal_.events, (std::vector<std::pair<KybSocket, uint32_t>>{{a_, kFEventRead}}));
  EXPECT_TRUE(journal_.closes.empty());
}

TEST_F(FEventTest, ADeadlineFiresOnceWhenReachedAndNotAMillisecondEarlier) {
  ASSERT_EQ(AddTimeout(a_, kFEventRead, 1500), 0);
  ASSERT_EQ(Add(c_, kFEventRead), 0);  // no deadline: never times out
  clock_.Advance(1499);
  EXPECT_EQ(Pass(), 0u);
  clock_.Advance(1);
  EXPECT_EQ(Pass(), 1u);
  EXPECT_EQ(journal_.events, (std::vector<std::pair<KybSocket, uint32_t>>{{a_, kFEventTimeout}}));
  EXPECT_EQ(journal_.closes[a_], 1);
  clock_.Advance(100000);
  EXPECT_EQ(Pass(), 0u);
  EXPECT_EQ(journal_.closes.count(c_), 0u);
}

TEST_F(FEventTest, AHandleThatIsNoSocketFailsAloneAndIsDropped) {
  const KybSocket bad = NotASocket();
  ASSERT_EQ(Add(bad, kFEventRead), 0);
  ASSERT_EQ(AddTimeout(a_, kFEventRead, 10), 0);
  ASSERT_EQ(Add(c_, kFEventRead), 0);
  clock_.Advance(10);
  EXPECT_EQ(Pass(), 2u);
  std::map<KybSocket, uint32_t> got(journal_.events.begin(), journal_.events.end());
  EXPECT_EQ(got, (std::map<KybSocket, uint32_t>{{bad, kFEventError}, {a_, kFEventTimeout}}));
  EXPECT_EQ(journal_.closes[bad], 1);
  EXPECT_EQ(journal_.closes[a_], 1);
  ASSERT_EQ(registry_.count(), 1u);
  EXPECT_EQ(registry_.entries()[0].socket, c_);
}

// A handler may drop another socket before that socket's turn, and the handle may be
// registered again at once (as a closed socket's handle is reused): the new registration must
// not receive the old one's events. A handler may also keep its own entry by enabling events.
TEST_F(FEventTest, HandlersMayChangeTheRegistryDuringAPass) {
  ASSERT_EQ(Add(a_, kFEventWrite), 0);
  ASSERT_EQ(Add(c_, kFEventWrite), 0);
  const KybSocket first = std::min(a_, c_), second = std::max(a_, c_);
  journal_.react = [&](FEventRegistry* registry, KybSocket socket, uint32_t) {
    if (socket != first) return;
    fevent_disable(registry, second, kFEventWrite);
    Add(second, kFEventRead);
    fevent_enable(registry, first, kFEventRead);
  };
  EXPECT_EQ(Pass(), 2u);  // both were writable
  EXPECT_EQ(journal_.events, (std::vector<std::pair<KybSocket, uint32_t>>{{first, kFEventWrite}}));
  EXPECT_EQ(journal_.closes[second], 1);
  EXPECT_EQ(journal_.closes.count(first), 0u);
  ASSERT_EQ(registry_.count(), 2u);
  EXPECT_EQ(fevent_find(&registry_, first)->wanted, kFEventRead);
  EXPECT_EQ(fevent_find(&registry_, second)->wanted, kFEventRead);
}

// A socket behind a proxy: events reach it only while it is attached, an error comes alone.
class TestSocket final : public IFEventTarget {
 public:
  explicit TestSocket(std::vector<std::string>* log)
      : proxy_(MakeRef<CFEventProxy>(this)), log_(log) {}
  ~TestSocket() { proxy_->Detach(); }
  void OnFEventError() override { log_->push_back("error"); }
  void OnFEventReadable() override {
    log_->push_back("read");
    if (on_read) on_read();
  }
  void OnFEventWritable() override { log_->push_back("write"); }
  void OnFEventTimeout() override { log_->push_back("timeout"); }
  CFEventProxy* proxy() const { return proxy_.get(); }
  std::function<void()> on_read;

 private:
  AVScopePtr<CFEventProxy> proxy_;
  std::vector<std::string>* log_;
};

TEST(FEventProxyTest, DeliversInOrderErrorAloneAndNothingOnceDetached) {
  std::vector<std::string> log;
  auto socket = std::make_unique<TestSocket>(&log);
  AVScopePtr<CFEventProxy> proxy = AVScopePtr<CFEventProxy>::Retain(socket->proxy());
  proxy->Dispatch(kFEventTimeout | kFEventWrite | kFEventRead);
  EXPECT_EQ(log, (std::vector<std::string>{"read", "write", "timeout"}));
  log.clear();
  proxy->Dispatch(kFEventError | kFEventRead);
  EXPECT_EQ(log, (std::vector<std::string>{"error"}));
  log.clear();
  // The read handler destroys the socket: the rest of the pass is dropped.
  socket->on_read = [&] { socket.reset(); };
  proxy->Dispatch(kFEventRead | kFEventWrite);
  EXPECT_EQ(log, (std::vector<std::string>{"read"}));
  EXPECT_FALSE(proxy->attached());
  proxy->Dispatch(kFEventRead);
  EXPECT_EQ(log.size(), 1u);
}

TEST_F(FEventTest, EachEntryHoldsTheProxyUntilTheRegistryDropsIt) {
  std::vector<std::string> log;
  auto socket = std::make_unique<TestSocket>(&log);
  CFEventProxy* proxy = socket->proxy();
  ASSERT_EQ(proxy->Add(&registry_, a_, kFEventWrite, 0), 0);
  ASSERT_EQ(proxy->AddTimeout(&registry_, c_, kFEventRead, 5), 0);
  EXPECT_EQ(proxy->Add(&registry_, a_, kFEventRead, 0), 17);  // refused: no reference kept
  EXPECT_EQ(proxy->RefCountForTest(), 3u);
  AVScopePtr<CFEventProxy> keep = AVScopePtr<CFEventProxy>::Retain(proxy);
  socket.reset();  // the entries outlive the socket
  clock_.Advance(5);
  EXPECT_EQ(Pass(), 2u);  // a_ writable, c_ timed out: both one-time, both dropped
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(registry_.count(), 0u);
  EXPECT_EQ(proxy->RefCountForTest(), 1u);
}

}  // namespace
