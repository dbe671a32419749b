// Retransmission between two engines: the listener's network loses packets, the listener asks
// for them, the talker finds them in its send history and sends them again, and the listener
// takes them back as the audio they carry.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <set>

#include "audio/graph/result.h"
#include "audio/packet/format/packet_format.h"
#include "audio/packet/receive/fec_receive_node.h"
#include "engine_fixture.h"
#include "support/wait_for.h"

namespace {

using namespace engine_test;

// Hands one engine's packets to another as coming from `user`, counting them by kind; every
// `dropEvery`-th audio packet is lost on the way. A retransmission travels under the send
// sequence it was asked for, so the relay can tell whether it carries a packet it lost.
class LossyRelay final : public CNetworkSink {
 public:
  LossyRelay(CSpeechEngine* to, uint32_t user, uint32_t dropEvery)
      : to_(to), user_(user), dropEvery_(dropEvery) {}
  uint32_t SendNetPacket(const uint8_t* bytes, uint32_t length, uint64_t sequence,
                         uint32_t timeMs) override {
    keld_fmt_info info{};
    if (keld_fmt_dec(bytes, static_cast<int32_t>(length), &info) != 0) return 0;
    if (info.kind == kPacketKindArqRequest) ++requests;
    if (info.kind == kPacketKindArqResend) {
      ++resent;
      std::lock_guard<std::mutex> hold(mutex_);
      if (!lost_.count(sequence)) ++resentNotLost;
    }
    if (info.kind == kPacketKindAudio && dropEvery_ && ++audio % dropEvery_ == 0) {
      std::lock_guard<std::mutex> hold(mutex_);
      lost_.insert(sequence);
      ++dropped;
      return 0;
    }
    to_->ReceiveNetPacketFromUser(bytes, length, user_, 0, 0, timeMs,
                                  static_cast<uint32_t>(sequence));
    return 0;
  }
  std::atomic<uint32_t> audio{0}, dropped{0}, requests{0}, resent{0}, resentNotLost{0};

 private:
  std::mutex mutex_;
  std::set<uint64_t> lost_;
  CSpeechEngine* to_;
  uint32_t user_;
  uint32_t dropEvery_;
};

uint32_t RetransmissionsTakenBack(TestEngine& e) {
  uint32_t n = 0;
  for (uint32_t i = 0; i < e.topo().stream_count(); ++i) {
    n += e.topo().fec_decoder(i)->arq().retransmitted_received();
  }
  return n;
}

// The layer above's request function, when it has taken the requests over.
std::atomic<uint32_t> g_takenOverLists{0};
int32_t CountLists(uint32_t*, uint32_t*, uint32_t* count, uint32_t*, uint32_t, void*) {
  if (*count > 0) ++g_takenOverLists;
  return 0;
}

// A talker whose packets reach the listener through a lossy network, retransmission on at
// both; with `takeOver` the listener's requests go to the layer above's function instead.
struct LossyCall {
  explicit LossyCall(bool takeOver) {
    QueueDevices(nullptr, nullptr);
    QueueDevices(TalkingMic(48000), nullptr);
    listener = std::make_unique<TestEngine>();
    talker = std::make_unique<TestEngine>();
    toListener = std::make_unique<LossyRelay>(listener->mox, 21, 10);
    toTalker = std::make_unique<LossyRelay>(talker->mox, 22, 0);
    EXPECT_EQ(talker->mox->SetUserID(21, 0), 0);
    EXPECT_EQ(listener->mox->SetUserID(22, 0), 0);
    EXPECT_EQ(talker->mox->SetNetworkSink(toListener.get()), 0);
    EXPECT_EQ(listener->mox->SetNetworkSink(toTalker.get()), 0);
    for (TestEngine* e : {listener.get(), talker.get()}) {
      auto* arq = e->Get<CKELDArq>("keld_arq");
      EXPECT_EQ(arq->EnableKeldArq(true), 0);
      EXPECT_EQ(arq->UpdateRtt(40), 0);
    }
    if (takeOver) {
      auto* arq = listener->Get<CKELDArq>("keld_arq");
      EXPECT_EQ(arq->SetArqCallbacks(&CountLists, nullptr), 0);  // ignored: both are needed
      EXPECT_EQ(arq->SetArqCallbacks(&CountLists, this), 0);
    }
    for (TestEngine* e : {listener.get(), talker.get()}) EXPECT_EQ(e->mox->StartEngine(), 0);
    EXPECT_EQ(listener->mox->EnableSpeaker(true), 0);
    EXPECT_EQ(talker->mox->EnableMic(true), 0);
  }
  ~LossyCall() {
    talker->mox->SetNetworkSink(nullptr);
    listener->mox->SetNetworkSink(nullptr);
    talker->mox->StopEngine();
    listener->mox->StopEngine();
  }
  std::unique_ptr<TestEngine> listener, talker;
  std::unique_ptr<LossyRelay> toListener, toTalker;
};

TEST(EngineArqTest, LostPacketsAreAskedForAndSentAgain) {
  LossyCall call(false);
  EXPECT_TRUE(WaitFor([&] { return RetransmissionsTakenBack(*call.listener) >= 5; },
                      std::chrono::seconds(10)))
      << "dropped " << call.toListener->dropped << ", asked " << call.toTalker->requests
      << ", resent " << call.toListener->resent;
  EXPECT_GT(call.toTalker->requests.load(), 0u);
  EXPECT_GT(call.toListener->resent.load(), 0u);
  // Only lost packets were asked for and sent again. Each retransmission that arrives for a
  // requested packet is counted, so one asked for again before its first retransmission came
  // back (the wait for it outlasted the request interval) is counted twice: the count is
  // bounded by the retransmissions sent, not by the packets lost.
  EXPECT_EQ(call.toListener->resentNotLost.load(), 0u);
  EXPECT_LE(RetransmissionsTakenBack(*call.listener), call.toListener->resent.load());

  uint32_t items[256] = {};
  int32_t count = 256;
  auto* arq = call.listener->Get<CKELDArq>("keld_arq");
  EXPECT_EQ(arq->GetArqStat(nullptr, &count), keld::kGenericError);
  EXPECT_EQ(arq->GetArqStat(items, &count), 0);
}

TEST(EngineArqTest, TheLayerAboveMayTakeTheRequestsOverAndGiveThemBack) {
  LossyCall call(true);
  EXPECT_TRUE(WaitFor([&] { return g_takenOverLists.load() >= 3; }, std::chrono::seconds(10)));
  EXPECT_EQ(call.toTalker->requests.load(), 0u);

  // Cleared: while packets go on being lost, the layer's function is never called again (the
  // streams have the engine's own back).
  auto* arq = call.listener->Get<CKELDArq>("keld_arq");
  EXPECT_EQ(arq->SetArqCallbacks(nullptr, nullptr), 0);
  const uint32_t taken = g_takenOverLists.load();
  const uint32_t lost = call.toListener->dropped.load();
  EXPECT_TRUE(WaitFor([&] { return call.toListener->dropped.load() >= lost + 10; },
                      std::chrono::seconds(20)));
  EXPECT_EQ(g_takenOverLists.load(), taken);
}

}  // namespace
