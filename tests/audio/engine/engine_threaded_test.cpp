// The process-wide engine made, started, stopped and destroyed again and again while another
// thread keeps asking for levels, observer state, player state and configuration through
// interface pointers it fetched once: every call either reaches a live engine or is refused.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "audio/engine/accompaniment/accompany_interfaces.h"
#include "audio/graph/result.h"
#include "audio/monitor/data_interface.h"
#include "audio/monitor/engine_stat.h"
#include "engine_fixture.h"
#include "support/wait_for.h"

namespace {

using namespace engine_test;

TEST(EngineThreadedTest, CreateStartStopDestroyWhileLevelsArePolled) {
  DeviceQueue::Install();
  CKELDInstance* instance = CKELDInstance::CreateInstance(7);
  ASSERT_NE(instance, nullptr);
  void* p = nullptr;
  ASSERT_EQ(instance->GetInterface("keld_mox", &p), 0);
  CSpeechEngine* mox = static_cast<CSpeechEngine*>(p);
  CMicControl* mic = nullptr;
  CSpeakerControl* speaker = nullptr;
  ASSERT_EQ(mox->GetMicControl(&mic), 0);
  ASSERT_EQ(mox->GetSpeakerControl(&speaker), 0);
  // The objects behind these go with the engine; the pointers must not.
  const char* const kHeldIds[] = {"keld_do", "keld_fileAccompany", "keld_EFFECT", "keld_config",
                                  "keld_engine_stat_interface_id"};
  void* held[std::size(kHeldIds)] = {};
  for (size_t i = 0; i < std::size(kHeldIds); ++i) {
    ASSERT_EQ(instance->GetInterface(kHeldIds[i], &held[i]), 0) << kHeldIds[i];
  }
  auto* data = static_cast<CKELDDataInterface*>(held[0]);
  auto* accompany = static_cast<CKELDFileAccompyInterface*>(held[1]);
  auto* effects = static_cast<CKELDEffectInterface*>(held[2]);
  auto* config = static_cast<CKELDConfiguration*>(held[3]);
  auto* stat = static_cast<CKELDEngieStatInterface*>(held[4]);
  CKELDInstance::DestroyInstance(instance);

  std::atomic<bool> done{false};
  std::atomic<uint32_t> answered{0}, refused{0};
  std::thread poller([&] {
    while (!done.load()) {
      uint32_t level = 0;
      const int32_t a = mic->GetLevel(&level);
      const int32_t b = speaker->GetLevel(&level);
      (a == keld::kNullPointer ? refused : answered).fetch_add(1);
      (b == keld::kNullPointer ? refused : answered).fetch_add(1);
      mox->IsStarted();
      data->isEnabled(eMixToSend);
      data->GetBufferedSize(eLoopback);
      accompany->GetCurrentPlayedTimeMs();
      accompany->IsPlayEnd();
      effects->GetGlobalVolume();
      config->ConfigBegin();
      stat->GetSendStreamLevel();
    }
  });
  constexpr int kCycles = 100;
  for (int i = 0; i < kCycles; ++i) {
    CKELDInstance* e = CKELDInstance::CreateInstance(7);
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(e->GetInterface("keld_mox", &p), 0);
    ASSERT_EQ(p, mox);  // the same interface objects every time
    for (size_t k = 0; k < std::size(kHeldIds); ++k) {
      ASSERT_EQ(e->GetInterface(kHeldIds[k], &p), 0);
      ASSERT_EQ(p, held[k]) << kHeldIds[k];
    }
    NotifyLog log;
    ASSERT_EQ(mox->SetNotify(&log), 0);
    ASSERT_EQ(mox->StartEngine(), 0);
    mox->EnableMic(true);
    mox->EnableSpeaker(true);
    ASSERT_EQ(mox->StartEngine(), 0);
    ASSERT_EQ(mox->StopEngine(), 0);
    ASSERT_EQ(log.Count(kNotifyEngineReady), 1) << "cycle " << i;
    mox->SetNotify(nullptr);
    CKELDInstance::DestroyInstance(e);
  }
  done.store(true);
  poller.join();
  EXPECT_GT(answered.load(), 0u);
  EXPECT_GT(refused.load(), 0u);
}

TEST(EngineThreadedTest, AReplacedNetworkSinkIsNeverCalledAgain) {
  auto mic = std::make_unique<ScriptedCaptureDevice>(48000, 1, true);
  mic->SetFill([](int16_t* samples, uint32_t count, uint64_t frame) {
    for (uint32_t i = 0; i < count; ++i) samples[i] = static_cast<int16_t>((i * 97) % 8000);
  });
  QueueDevices(std::move(mic), nullptr);
  TestEngine e;
  ASSERT_EQ(e.mox->SetUserID(5, 0), 0);
  ASSERT_EQ(e.mox->StartEngine(), 0);
  ASSERT_EQ(e.mox->EnableMic(true), 0);
  uint32_t delivered = 0;
  // Each sink is freed as soon as the next one is in place: the sanitizers see any late call.
  for (int i = 0; i < 40; ++i) {
    auto sink = std::make_unique<Relay>(nullptr, 0);
    ASSERT_EQ(e.mox->SetNetworkSink(sink.get()), 0);
    ASSERT_TRUE(WaitFor([&] { return sink->packets.load() > 0; }));
    ASSERT_EQ(e.mox->SetNetworkSink(nullptr), 0);
    delivered += sink->packets.load();
  }
  EXPECT_GE(delivered, 40u);
  e.mox->StopEngine();
}

}  // namespace
