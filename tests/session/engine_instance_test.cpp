// The engine wrapper over the real engine on scripted devices: lookups that make an engine and
// lookups that only find a running one, the counted start and stop, an unmatched stop, device
// re-selection on the task thread, and host threads using interfaces while the task thread
// starts and stops the engine (under TSan).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/device/device_base.h"
#include "audio/engine/engine_fixture.h"
#include "audio/graph/log.h"
#include "audio/monitor/engine_stat.h"
#include "platform/log/log_writer.h"
#include "room/support/room_task_thread.h"
#include "session/engine/engine_instance.h"
#include "session/support/engine_lines.h"
#include "support/wait_for.h"

namespace {
using room_test::RoomTaskThread;

class EngineWrapperFixture : public ::testing::Test {
 protected:
  EngineWrapperFixture() { engine_test::DeviceQueue::Install(); }
  RoomTaskThread main;
  CKELDInstanceWrapper wrapper{main.room_task(), EngineEntryPoints{}};
};

using EngineInstanceTest = EngineWrapperFixture;

int device_hooks = 0;  // task thread

TEST_F(EngineInstanceTest, CountedStartsLeaveTheEngineRunningUntilTheLastStop) {
  device_hooks = 0;
  main.Run([&] {
    wrapper.SetDeviceObjectHook([] { ++device_hooks; });
    void* out = nullptr;
    ASSERT_TRUE(wrapper.GetEngineInterface("keld_mox", &out));
    ASSERT_NE(out, nullptr);
    // An engine exists, but it has not been started: the second form finds nothing.
    void* found = &out;
    EXPECT_FALSE(wrapper.GetInterfaceIfInited("keld_mox", &found));
    EXPECT_EQ(found, nullptr);

    wrapper.InitAudEngine("MediaEngine");
    wrapper.InitAudEngine("AppDevice");
    auto* mox = wrapper.Find<CSpeechEngine>("keld_mox");
    ASSERT_NE(mox, nullptr);
    EXPECT_TRUE(mox->IsStarted());
    EXPECT_FALSE(mox->IsMicEnabled());
    EXPECT_TRUE(mox->IsSpeakerEnabled());
    EXPECT_EQ(device_hooks, 1);

    wrapper.UninitAudEngine("AppDevice");
    EXPECT_TRUE(wrapper.HasEngine());
    EXPECT_TRUE(mox->IsStarted());
    wrapper.UninitAudEngine("MediaEngine");
    EXPECT_FALSE(wrapper.HasEngine());
    // The old pointer answers failure instead of touching the gone engine.
    EXPECT_FALSE(mox->IsStarted());
    EXPECT_EQ(wrapper.Find<CSpeechEngine>("keld_mox"), nullptr);

    // A stop without a start changes nothing; the next start makes a fresh engine.
    wrapper.UninitAudEngine("AppDevice");
    EXPECT_EQ(wrapper.init_count(), 0u);
    wrapper.InitAudEngine("MediaEngine");
    EXPECT_EQ(wrapper.init_count(), 1u);
    EXPECT_EQ(device_hooks, 2);
    ASSERT_NE(wrapper.Find<CSpeechEngine>("keld_mox"), nullptr);
    EXPECT_TRUE(wrapper.Find<CSpeechEngine>("keld_mox")->IsStarted());
    wrapper.UninitAudEngine("MediaEngine");
  });
}

TEST_F(EngineInstanceTest, EachStartedEngineHasTheDeviceChangeReceiver) {
  for (int start = 0; start < 2; ++start) {
    SCOPED_TRACE(start);
    main.Run([&] {
      wrapper.InitAudEngine("AppDevice");
      auto* mox = wrapper.Find<CSpeechEngine>("keld_mox");
      ASSERT_NE(mox, nullptr);
      // 0: a receiver was registered and is now withdrawn; -1 would mean none was.
      EXPECT_EQ(mox->UnregisterDeviceNotify(), 0);
      EXPECT_EQ(mox->UnregisterDeviceNotify(), -1);
      EXPECT_EQ(mox->RegisterDeviceNotify(wrapper.device_notify()), 0);
      wrapper.UninitAudEngine("AppDevice");
    });
  }
}

TEST_F(EngineInstanceTest, DeviceChangesReselectOnTheTaskThreadOnlyWhileRunning) {
  // Without a running engine the change is dropped on the task thread.
  std::thread notifier(
      [&] { wrapper.device_notify()->OnDefaultDeviceChanged(1, L"Mikrofon \u00e9", L"id"); });
  notifier.join();
  main.Run([] {});
  EXPECT_FALSE(wrapper.HasEngine());

  // Two devices on each side, the second chosen: a change of a side returns it to the default.
  auto m = std::make_unique<ScriptedCaptureDevice>();
  ScriptedCaptureDevice* mic = m.get();
  ScriptedRenderDevice* speaker = engine_test::QueueRecordingSpeaker(std::move(m));
  mic->deviceCount = 2;
  speaker->deviceCount = 2;
  main.Run([&] { wrapper.InitAudEngine("AppDevice"); });
  main.Run([&] {
    auto* mox = wrapper.Find<CSpeechEngine>("keld_mox");
    ASSERT_NE(mox, nullptr);
    CMicControl* mics = nullptr;
    CSpeakerControl* speakers = nullptr;
    ASSERT_EQ(mox->GetMicControl(&mics), 0);
    ASSERT_EQ(mox->GetSpeakerControl(&speakers), 0);
    EXPECT_EQ(mics->SelectDevice(1), 0);
    EXPECT_EQ(speakers->SelectDevice(1), 0);
  });
  ASSERT_EQ(mic->selected, 1);
  ASSERT_EQ(speaker->selected, 1);

  auto notify = [&](auto change) {
    std::thread engine_thread([&] { change(*wrapper.device_notify()); });
    engine_thread.join();
    main.Run([] {});
  };
  notify([](CDeviceNotifyImp& n) { n.OnPropertyValueChanged(2, L"other", L"id", 0); });
  EXPECT_EQ(mic->selected, 1) << "a type of neither side changes nothing";
  EXPECT_EQ(speaker->selected, 1);
  notify([](CDeviceNotifyImp& n) { n.OnNewDeviceAdded(1, L"Mikrofon \U0001F3A4", L"id"); });
  EXPECT_EQ(mic->selected, 0);
  EXPECT_EQ(speaker->selected, 1);
  notify([](CDeviceNotifyImp& n) { n.OnCurrentDeviceUnuseable(0, L"speaker", L"id"); });
  EXPECT_EQ(speaker->selected, 0);
  main.Run([&] {
    auto* mox = wrapper.Find<CSpeechEngine>("keld_mox");
    ASSERT_NE(mox, nullptr);
    EXPECT_TRUE(mox->IsStarted());
    wrapper.UninitAudEngine("AppDevice");
  });
}

TEST_F(EngineInstanceTest, ANewEngineIsToldTheCaptureFlagAndTheLogFolder) {
  const std::string old_folder = LogWriter::GetInstance()->GetLogDir();
  const std::string folder = old_folder + "engine_folder_test/";
  ASSERT_EQ(LogWriter::GetInstance()->SetLogDir(folder), 0);
  session_test::EngineLines lines;
  main.Run([&] {
    wrapper.SetPttCaptureMode(true);
    wrapper.InitAudEngine("AppDevice");
    ASSERT_NE(CKELDEngineStat::GetInstance(), nullptr);
    EXPECT_EQ(CKELDEngineStat::GetInstance()->PttCaptureMode(), 1);
    wrapper.UninitAudEngine("AppDevice");
    // Destroying the engine clears the flag: the next engine starts without it.
    wrapper.InitAudEngine("AppDevice");
    EXPECT_EQ(CKELDEngineStat::GetInstance()->PttCaptureMode(), 0);
    wrapper.UninitAudEngine("AppDevice");
  });
  LogWriter::GetInstance()->SetLogDir(old_folder);
  EXPECT_GE(lines.Count("[PathInfo][" + folder + "]"), 1);
}

TEST_F(EngineInstanceTest, TheBluetoothFlagReachesEveryFreshEngine) {
  session_test::EngineLines lines;
  main.Run([&] {
    wrapper.EnableBluetoothCapture(true);  // before any engine exists
    for (int start = 0; start < 2; ++start) {
      wrapper.InitAudEngine("AppDevice");
      wrapper.UninitAudEngine("AppDevice");
    }
    wrapper.EnableBluetoothCapture(false);
    wrapper.InitAudEngine("AppDevice");
    wrapper.UninitAudEngine("AppDevice");
  });
  EXPECT_EQ(lines.Count("SetBluetoothCap bUseBluetooth:[1]"), 2);
}

TEST_F(EngineInstanceTest, FrameCallbacksAndFormatsGoToARunningEngineOnly) {
  auto callback = +[](int32_t, int16_t*, uint32_t*, CKELDDataInterface::audio_param*,
                      CKELDDataInterface::extra_param*) -> int32_t { return 0; };
  constexpr uint32_t kRefused = 0xFFFFFFFF;
  main.Run([&] {
    EXPECT_EQ(wrapper.DoCommand(eVoiceDispose, 16000, 1, 16), kRefused);
    EXPECT_EQ(wrapper.RegAudioDataCb(eVoiceDispose, callback, nullptr), kRefused);
    wrapper.InitAudEngine("AppDevice");
    EXPECT_EQ(wrapper.DoCommand(eVoiceDispose, 16000, 1, 16), 0u);
    EXPECT_EQ(wrapper.RegAudioDataCb(eVoiceDispose, nullptr, nullptr), kRefused);
    EXPECT_EQ(wrapper.RegAudioDataCb(eVoiceDispose, callback, nullptr), 0u);
    // The observer's own refusal comes back as it is.
    EXPECT_NE(wrapper.RegAudioDataCb(99, callback, nullptr), 0u);
    wrapper.UninitAudEngine("AppDevice");
  });
}

TEST(EngineLogFolderTest, AFolderIsSentWholeOrNotAtAll) {
  struct Case {
    size_t bytes;
    bool sent;
  };
  for (const Case c :
       {Case{0, false}, Case{1, true}, Case{511, true}, Case{512, false}, Case{4000, false}}) {
    SCOPED_TRACE(c.bytes);
    const std::string folder(c.bytes, 'f');
    DeviceListEntry record;
    std::memset(&record, 0x55, sizeof record);
    EXPECT_EQ(MakeLogFolderRecord(folder, &record), c.sent);
    EXPECT_EQ(record.length, c.sent ? static_cast<int32_t>(c.bytes) : 0);
    EXPECT_EQ(std::string(record.name, strnlen(record.name, sizeof record.name)),
              c.sent ? folder : "");
    EXPECT_EQ(record.name[sizeof record.name - 1], 0);
  }
}

using EngineInstanceThreadedTest = EngineWrapperFixture;

TEST_F(EngineInstanceThreadedTest, HostThreadsUseInterfacesWhileTheEngineStartsAndStops) {
  std::atomic<bool> stop{false};
  std::atomic<int> calls{0};
  std::vector<std::thread> hosts;
  for (int i = 0; i < 2; ++i) {
    hosts.emplace_back([&] {
      while (!stop) {
        if (auto* mox = wrapper.Find<CSpeechEngine>("keld_mox")) {
          mox->IsStarted();
          CMicControl* mic = nullptr;
          if (mox->GetMicControl(&mic) == 0 && mic) {
            uint32_t count = 0;
            mic->GetDeviceCount(&count);
          }
          ++calls;
        }
      }
    });
  }
  for (int round = 0; round < 20; ++round) {
    main.Run([&] { wrapper.InitAudEngine("MediaEngine"); });
    WaitFor([&] { return calls > round * 2; });
    main.Run([&] { wrapper.UninitAudEngine("MediaEngine"); });
  }
  stop = true;
  for (auto& t : hosts) t.join();
  EXPECT_FALSE(wrapper.HasEngine());
  EXPECT_GT(calls.load(), 0);
}

}  // namespace
