// The device object over a scripted engine: the engine reference that capture and playout
// hold, the settings applied when the engine starts, the frame callbacks between the engine,
// the voice-message hooks and the audio delegates, the device lists and choices, pause and the
// wait for exit, and host threads reading the engine while the task thread stops it.
#include "app/app_device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "app/device_refs.h"
#include "app/support/fake_engine.h"
#include "app/voice_message_links.h"
#include "platform/task/task_test_support.h"
#include "support/wait_for.h"

namespace {
using app_test::Script;
using nsvyra::av::AppDevice;
using nsvyra::av::AudioDelegates;

// Runs body on "sdk_task_default" and waits: everything posted there before has run.
void OnTaskThread(std::function<void()> body = [] {}) {
  AVScopePtr<AVMainThreadTaskSchedule> schedule;
  ASSERT_TRUE(AVMainThreadTaskSchedule::GetInstance(&schedule));
  ASSERT_TRUE(task_test::RunOn(*schedule->task(), std::move(body)));
}

struct Switches final : nsvyra::av::IStreamSwitches {
  std::atomic<bool> send{false};
  std::atomic<bool> recv{false};
  bool IsSendEnabled() override { return send; }
  bool IsRecvEnabled() override { return recv; }
};

// What the voice-message hooks were handed.
std::atomic<int> g_capture_hook_calls{0};
std::atomic<int> g_playout_hook_calls{0};
int32_t CaptureHook(uint8_t* frame, uint32_t* bytes, uint32_t, uint32_t, uint32_t) {
  ++g_capture_hook_calls;
  EXPECT_EQ(reinterpret_cast<int16_t*>(frame)[0], 1000);  // the frame before it is silenced
  (void)bytes;
  return 0;
}
int32_t PlayoutHook(uint8_t* frame, uint32_t* bytes, uint32_t, uint32_t) {
  ++g_playout_hook_calls;
  for (uint32_t i = 0; i < *bytes / 2; ++i) reinterpret_cast<int16_t*>(frame)[i] = 77;
  return 0;
}
VoiceCaptureHook InstalledCapture() { return &CaptureHook; }
VoicePlayoutHook InstalledPlayout() { return &PlayoutHook; }

// A delegate that records what it saw and adds a fixed sample where it may.
class Delegate final : public IVyraAudioDelegate {
 public:
  int OnRecording(unsigned char* data, unsigned int, unsigned int, unsigned int,
                  unsigned int) override {
    recorded = reinterpret_cast<int16_t*>(data)[0];
    return 0;
  }
  int OnSend(unsigned char*, unsigned int, unsigned int, unsigned int, unsigned int) override {
    ++sends;
    return 0;
  }
  int OnReceiving(const char* sender, unsigned char*, unsigned int, unsigned int, unsigned int,
                  unsigned int) override {
    sender_id = sender;
    return 0;
  }
  int OnMixReceiving(unsigned char* data, unsigned int, unsigned int, unsigned int,
                     unsigned int) override {
    mixed = reinterpret_cast<int16_t*>(data)[0];
    return 0;
  }
  int OnPlay(unsigned char*, unsigned int, unsigned int, unsigned int, unsigned int) override {
    ++plays;
    return 0;
  }
  int OnMixIntoPlayout(unsigned char* data, unsigned int* bytes, unsigned int*, unsigned int*,
                       unsigned int*) override {
    ++playout_mixes;
    for (unsigned i = 0; i < *bytes / 2; ++i) reinterpret_cast<int16_t*>(data)[i] = 5;
    return 1;
  }
  int OnMixIntoCapture(unsigned char* data, unsigned int* bytes, unsigned int*, unsigned int*,
                       unsigned int*) override {
    ++capture_mixes;
    for (unsigned i = 0; i < *bytes / 2; ++i) reinterpret_cast<int16_t*>(data)[i] = 3;
    return 1;
  }

  int16_t recorded = -1;
  int16_t mixed = -1;
  int sends = 0, plays = 0, playout_mixes = 0, capture_mixes = 0;
  std::string sender_id;
};

class AppDeviceTest : public ::testing::Test {
 protected:
  AppDeviceTest() {
    Script().Reset();
    g_capture_hook_calls = 0;
    g_playout_hook_calls = 0;
    AppDevice::Links links;
    links.wrapper = &wrapper;
    links.delegates = &delegates;
    links.streams = &switches;
    links.capture_hook = &InstalledCapture;
    links.playout_hook = &InstalledPlayout;
    device = MakeRef<AppDevice>(links);
  }
  ~AppDeviceTest() override {
    device.reset();
    OnTaskThread();  // the device is destroyed there; then the wrapper may go
  }

  void CaptureOn(bool on) {
    device->capture_on = on;
    device->AsyncEnableCapture();
    OnTaskThread();
  }
  void PlayoutOn(bool on) {
    device->playout_on = on;
    device->AsyncEnablePlayout();
    OnTaskThread();
  }
  // Calls the callback registered for `src` with a frame of `value` samples.
  std::vector<int16_t> Offer(int32_t src, int16_t value, uint32_t member_low = 0,
                             uint32_t member_high = 0) {
    std::vector<int16_t> frame(480, value);
    uint32_t bytes = static_cast<uint32_t>(frame.size() * 2);
    CKELDDataInterface::audio_param format{48000, 1, 16};
    CKELDDataInterface::extra_param extra{Script().users[src], member_high, member_low};
    EXPECT_NE(Script().callbacks[src], nullptr);
    if (Script().callbacks[src])
      Script().callbacks[src](src, frame.data(), &bytes, &format, &extra);
    return frame;
  }

  CKELDInstanceWrapper wrapper{RoomTask(), app_test::FakeEngineEntryPoints()};
  AudioDelegates delegates;
  Switches switches;
  Delegate delegate_;
  AVScopePtr<AppDevice> device;
};

TEST(AppDeviceTables, ScenesVolumesAndLevels) {
  using nsvyra::av::DeviceVolumeOfGain;
  using nsvyra::av::PercentOfMemberLevel;
  using nsvyra::av::SceneOfProfiles;
  struct SceneCase {
    bool capture;
    int32_t capture_profile, playout_profile;
    uint32_t scene;
  };
  for (const SceneCase& c :
       {SceneCase{true, 1, 1, 5}, SceneCase{true, 2, 2, 6}, SceneCase{true, 3, 1, 8},
        SceneCase{true, 9, 2, 7}, SceneCase{false, 3, 2, 2}, SceneCase{false, 3, 1, 7}}) {
    EXPECT_EQ(SceneOfProfiles(c.capture, c.capture_profile, c.playout_profile), c.scene)
        << c.capture << " " << c.capture_profile << " " << c.playout_profile;
  }
  // A gain beyond what 32 bits can multiply by 65535 is full volume, not a wrapped product.
  for (auto [gain, volume] :
       {std::pair{50, 32767}, std::pair{100, 65535}, std::pair{0, 0}, std::pair{-20, 0},
        std::pair{150, 65535}, std::pair{40000, 65535}, std::pair{INT32_MAX, 65535}}) {
    EXPECT_EQ(DeviceVolumeOfGain(gain), volume) << gain;
  }
  EXPECT_EQ(PercentOfMemberLevel(32767), 100);
  EXPECT_EQ(PercentOfMemberLevel(16384), 50);
  EXPECT_EQ(PercentOfMemberLevel(0xFFFFFFFFu), 0);
}

TEST_F(AppDeviceTest, CaptureAndPlayoutHoldOneEngineReferenceAndApplyTheSettingsAtStart) {
  device->capture_gain = 50;
  device->playout_gain = 200;
  device->hardware_playout_mute = true;
  device->loopback_on = true;
  CaptureOn(true);
  EXPECT_TRUE(device->engine_started());
  EXPECT_EQ(wrapper.init_count(), 1u);
  EXPECT_EQ(Script().mic_volume, 32767);
  EXPECT_EQ(Script().speaker_volume, 65535);
  EXPECT_TRUE(Script().muted);
  EXPECT_TRUE(Script().loopback);
  // The frame callbacks are on the engine, in the observer format.
  EXPECT_NE(Script().callbacks[eVoiceDispose], nullptr);
  EXPECT_EQ(Script().formats[eSrcSyncSpeaker].sampleRate, 48000u);
  EXPECT_EQ(Script().formats[eNetStream].channels, 2u);

  CaptureOn(true);
  PlayoutOn(true);
  EXPECT_EQ(wrapper.init_count(), 1u);
  EXPECT_EQ(Script().engines_made, 1);
  CaptureOn(false);
  EXPECT_EQ(Script().engines_alive, 1);
  PlayoutOn(false);
  EXPECT_FALSE(device->engine_started());
  EXPECT_EQ(wrapper.init_count(), 0u);
  EXPECT_EQ(Script().engines_alive, 0);
}

TEST_F(AppDeviceTest, RecordingFeedsTheVoiceMessageAndSendsSilence) {
  delegates.Register(&delegate_);
  CaptureOn(true);
  switches.send = true;

  device->ptt_recording = true;
  std::vector<int16_t> sent = Offer(eVoiceDispose, 1000);
  EXPECT_EQ(g_capture_hook_calls, 1);
  EXPECT_EQ(sent[0], 0);
  EXPECT_EQ(delegate_.recorded, -1);  // the delegates do not see a voice message

  device->ptt_recording = false;
  sent = Offer(eVoiceDispose, 1000);
  EXPECT_EQ(delegate_.recorded, 1000);
  EXPECT_EQ(delegate_.capture_mixes, 1);
  EXPECT_EQ(sent[0], 1003);  // the delegate's audio is added

  // Capture off: silence, whatever the send switch says.
  device->capture_on = false;
  EXPECT_EQ(Offer(eVoiceDispose, 1000)[0], 0);
  delegates.Unregister(&delegate_);
}

TEST_F(AppDeviceTest, ReceivedFramesFollowTheReceiveSwitchAndThePlayoutMixRunsRegardless) {
  delegates.Register(&delegate_);
  PlayoutOn(true);
  // Receive off, nothing playing: the room's mix is silence, but the playout mix is added.
  std::vector<int16_t> played = Offer(eSrcSyncPlay, 900);
  EXPECT_EQ(played[0], 5);
  EXPECT_EQ(delegate_.mixed, -1);
  EXPECT_EQ(delegate_.playout_mixes, 1);
  EXPECT_EQ(Offer(eNetStream, 900)[0], 0);
  EXPECT_EQ(Offer(eSrcSyncSend, 900)[0], 0);

  switches.recv = true;
  switches.send = true;
  played = Offer(eSrcSyncPlay, 900);
  EXPECT_EQ(delegate_.mixed, 900);
  EXPECT_EQ(played[0], 905);
  // The member's id reaches the delegate as decimal text of both halves.
  EXPECT_EQ(Offer(eNetStream, 900, 5, 1)[0], 900);
  EXPECT_EQ(delegate_.sender_id, "4294967301");
  EXPECT_EQ(Offer(eSrcSyncSend, 900)[0], 900);
  EXPECT_EQ(delegate_.sends, 1);
  EXPECT_EQ(Offer(eSrcSyncSpeaker, 900)[0], 900);
  EXPECT_EQ(delegate_.plays, 1);

  // A voice message playing fills the frame through its hook, also with receive off.
  switches.recv = false;
  device->ptt_playing = true;
  played = Offer(eSrcSyncPlay, 900);
  EXPECT_EQ(g_playout_hook_calls, 1);
  EXPECT_EQ(delegate_.mixed, 77);
  EXPECT_EQ(played[0], 82);
  device->playout_on = false;
  EXPECT_EQ(Offer(eSrcSyncSpeaker, 900)[0], 0);
  delegates.Unregister(&delegate_);
}

TEST_F(AppDeviceTest, DeviceListsKeepToTheCallersRoomAndChoicesNeedADevice) {
  DeviceInfoRecord records[3] = {};
  // Without an engine nothing is listed or chosen, and the choice says so.
  EXPECT_EQ(device->GetMicCount(), 0);
  EXPECT_EQ(device->GetMicDeviceList(records, 3), 0);
  EXPECT_EQ(device->SelectMicDevice(0), nsvyra::av::kDeviceChoiceFailed);
  EXPECT_EQ(device->SelectSpeakerDevice(0), nsvyra::av::kDeviceChoiceFailed);

  {
    std::lock_guard<std::mutex> hold(Script().lock);
    Script().mics = {{"Mic A", "{a}"}, {"Mic B", "{b}"}, {"Mic C", "{c}"}};
  }
  CaptureOn(true);
  EXPECT_EQ(device->GetMicCount(), 3);
  std::memset(records, 0x5A, sizeof records);
  // Room for two: the third device is left out and its record untouched.
  EXPECT_EQ(device->GetMicDeviceList(records, 2), 2);
  EXPECT_STREQ(records[1].name, "Mic B");
  EXPECT_STREQ(records[1].id, "{b}");
  EXPECT_EQ(static_cast<unsigned char>(records[2].name[0]), 0x5Au);
  EXPECT_EQ(device->GetMicDeviceList(nullptr, 2), 0);
  EXPECT_EQ(device->GetMicDeviceList(records, -1), 0);

  EXPECT_EQ(device->SelectMicDeviceByDevId("{zz}"), nsvyra::av::kDeviceChoiceFailed);
  EXPECT_EQ(device->SelectMicDeviceByDevId(""), nsvyra::av::kDeviceChoiceFailed);
  EXPECT_EQ(device->SelectMicDeviceByDevId(nullptr), nsvyra::av::kDeviceChoiceFailed);
  EXPECT_EQ(Script().mic_selected, -100);
  EXPECT_EQ(device->SelectMicDeviceByDevId("{c}"), 0);
  EXPECT_EQ(Script().mic_selected, 2);
  // No speakers: the choice fails without asking the controller.
  EXPECT_EQ(device->SelectSpeakerDevice(0), nsvyra::av::kDeviceChoiceFailed);
  EXPECT_EQ(Script().speaker_selected, -100);
}

TEST_F(AppDeviceTest, LevelsReadTheEngineAndTipsShowTheSwitches) {
  EXPECT_EQ(device->GetMicLevelPercent(), 0);
  EXPECT_EQ(device->GetRecvStreamLevel("42"), 0);
  CaptureOn(true);
  {
    std::lock_guard<std::mutex> hold(Script().lock);
    Script().mic_level = 65535;
    Script().speaker_level = 32767;
    Script().send_level = 32767;
    Script().member_level = 32767;
    Script().member_level_of = 42;
  }
  EXPECT_EQ(device->GetMicLevelPercent(), 100);
  EXPECT_EQ(device->GetSpeakerLevelPercent(), 49);
  EXPECT_EQ(device->GetSendStreamLevelPercent(), 100);
  EXPECT_EQ(device->GetRecvStreamLevel("42"), 100);
  EXPECT_EQ(device->GetRecvStreamLevel("43"), 0);
  EXPECT_EQ(device->GetRecvStreamLevel(nullptr), 0);

  std::string tips;
  device->GetDeviceTips(&tips);
  EXPECT_EQ(tips, "Device:[Capture=1,Playout=0,clientPause=0,IntPause=0,MutePlayout=0]\n");
}

TEST_F(AppDeviceTest, WaitForExitWaitsForQueuedPausesAndGivesTheEngineBack) {
  CaptureOn(true);
  // Hold the task thread, so that the pause and the exit step queue behind it.
  std::mutex gate_lock;
  std::condition_variable gate;
  bool open = false;
  AVScopePtr<AVMainThreadTaskSchedule> schedule;
  ASSERT_TRUE(AVMainThreadTaskSchedule::GetInstance(&schedule));
  std::atomic<bool> holding{false};
  std::thread holder([&] {
    task_test::RunOn(*schedule->task(), [&] {
      holding = true;
      std::unique_lock<std::mutex> hold(gate_lock);
      gate.wait(hold, [&] { return open; });
    });
  });
  ASSERT_TRUE(WaitFor([&] { return holding.load(); }));
  device->Pause();
  EXPECT_EQ(device->pending_count(), 1u);
  std::atomic<bool> done{false};
  std::thread exiting([&] {
    device->WaitForExit();
    done = true;
  });
  EXPECT_FALSE(WaitFor([&] { return done.load(); }, std::chrono::milliseconds(100)));
  {
    std::lock_guard<std::mutex> hold(gate_lock);
    open = true;
  }
  gate.notify_all();
  exiting.join();
  holder.join();
  // When it returns both steps have run: the pause reached the engine, the count is back at 0,
  // and the engine reference is given back with the settings.
  EXPECT_EQ(Script().pause_calls, 1);
  EXPECT_EQ(device->pending_count(), 0u);
  EXPECT_FALSE(device->engine_started());
  EXPECT_EQ(wrapper.init_count(), 0u);
  EXPECT_EQ(Script().engines_alive, 0);
  EXPECT_FALSE(device->capture_on);
  EXPECT_FALSE(device->client_pause);
  EXPECT_EQ(device->capture_gain, 100);

  // On the task thread itself the step runs inline.
  OnTaskThread([&] { device->WaitForExit(); });
  EXPECT_EQ(device->pending_count(), 0u);
}

TEST_F(AppDeviceTest, ResumeRestartsTheEngineOnlyWithoutAPause) {
  CaptureOn(true);
  const int starts = Script().start_calls;
  device->interruption_pause = true;
  device->Resume();
  OnTaskThread();
  EXPECT_EQ(Script().start_calls, starts);
  device->interruption_pause = false;
  device->Resume();
  OnTaskThread();
  EXPECT_EQ(Script().start_calls, starts + 1);
}

TEST_F(AppDeviceTest, ReferencesShareOneCountAndARecordingKeepsTheMicrophone) {
  nsvyra::av::AppDeviceRefs refs(device.get());
  device->ptt_recording = true;
  EXPECT_EQ(refs.EnableCapture(true), nsvyra::av::kDeviceRefRefusedWhileRecording);
  EXPECT_EQ(refs.RefCapture(true), nsvyra::av::kDeviceRefRefusedWhileRecording);
  EXPECT_EQ(refs.capture_count(), 0);
  // The voice message's own reference is never refused.
  EXPECT_EQ(refs.RefCaptureForPtt(true), nsvyra::av::kDeviceRefDone);
  OnTaskThread();
  EXPECT_EQ(refs.capture_count(), 1);
  EXPECT_TRUE(device->capture_on);
  EXPECT_TRUE(device->engine_started());
  device->ptt_recording = false;
  EXPECT_EQ(refs.RefCaptureForPtt(false), nsvyra::av::kDeviceRefDone);
  OnTaskThread();
  EXPECT_FALSE(device->capture_on);

  // The host's switch is one reference among the others.
  refs.RefPlayout(true);
  refs.EnablePlayout(true);
  refs.EnablePlayout(true);
  refs.RefPlayout(false);
  OnTaskThread();
  EXPECT_EQ(refs.playout_count(), 1);
  EXPECT_TRUE(device->playout_on);

  // A repeated mute reaches the engine once.
  const int mutes = Script().mutes;
  refs.MuteHardwarePlayout(true);
  refs.MuteHardwarePlayout(true);
  OnTaskThread();
  EXPECT_EQ(Script().mutes, mutes + 1);
  EXPECT_TRUE(Script().muted);

  refs.Reset();
  OnTaskThread();
  EXPECT_EQ(refs.playout_count(), 0);
  EXPECT_FALSE(device->engine_started());
}

TEST_F(AppDeviceTest, AVoiceMessagePlaybackThatEndsDuringARecordingGivesItsSpeakerBack) {
  nsvyra::av::AppDeviceRefs refs(device.get());
  nsvyra::av::AppDeviceVoiceControl control(device.get(), &refs);
  control.SetPttPlaying(true);
  control.RefPlayout(true);
  OnTaskThread();
  EXPECT_TRUE(device->ptt_playing);
  EXPECT_TRUE(device->playout_on);
  // A recording starts while the message plays; the host's own reference is refused now.
  control.SetPttRecording(true);
  control.RefCaptureForPtt(true);
  EXPECT_EQ(refs.RefPlayout(false), nsvyra::av::kDeviceRefRefusedWhileRecording);
  // The playback ends: its reference goes back all the same.
  control.SetPttPlaying(false);
  control.RefPlayout(false);
  OnTaskThread();
  EXPECT_EQ(refs.playout_count(), 0);
  EXPECT_FALSE(device->playout_on);
  EXPECT_FALSE(device->ptt_playing);
  control.SetPttRecording(false);
  control.RefCaptureForPtt(false);
  OnTaskThread();
  EXPECT_EQ(refs.capture_count(), 0);
  EXPECT_FALSE(device->ptt_recording);
}

TEST_F(AppDeviceTest, TheRoomHearsSilenceWhileAVoiceMessageRecordsAndTheHostsVoiceAfterwards) {
  nsvyra::av::AppDeviceRefs refs(device.get());
  nsvyra::av::AppDeviceVoiceControl control(device.get(), &refs);
  delegates.Register(&delegate_);
  switches.send = true;
  switches.recv = true;
  refs.EnableCapture(true);
  refs.EnablePlayout(true);
  OnTaskThread();

  // The recorder starts as it does through the voice-message coder.
  control.SetPttRecording(true);
  control.RefCaptureForPtt(true);
  OnTaskThread();
  const std::vector<int16_t> sent = Offer(eVoiceDispose, 1000);
  EXPECT_EQ(g_capture_hook_calls, 1);  // the hook saw the spoken frame
  EXPECT_EQ(std::count(sent.begin(), sent.end(), int16_t{0}), static_cast<long>(sent.size()));
  EXPECT_EQ(delegate_.recorded, -1);
  EXPECT_EQ(delegate_.capture_mixes, 0);  // nothing is added into what the room gets
  // The room's own voices are not played meanwhile; the host's playout mix still is.
  const std::vector<int16_t> played = Offer(eSrcSyncPlay, 900);
  EXPECT_EQ(delegate_.mixed, -1);
  EXPECT_EQ(std::count(played.begin(), played.end(), int16_t{5}), static_cast<long>(played.size()));

  // The recording ends: the host's own capture reference keeps the microphone, and the room
  // hears the host again.
  control.SetPttRecording(false);
  control.RefCaptureForPtt(false);
  OnTaskThread();
  EXPECT_TRUE(device->capture_on);
  EXPECT_EQ(Offer(eVoiceDispose, 1000)[0], 1003);
  EXPECT_EQ(g_capture_hook_calls, 1);
  EXPECT_EQ(delegate_.recorded, 1000);
  Offer(eSrcSyncPlay, 900);
  EXPECT_EQ(delegate_.mixed, 900);
  delegates.Unregister(&delegate_);
}

using AppDeviceThreadedTest = AppDeviceTest;

TEST_F(AppDeviceThreadedTest, HostThreadsReadTheEngineWhileTheTaskThreadStopsIt) {
  std::atomic<bool> stop{false};
  std::vector<std::thread> readers;
  for (int i = 0; i < 3; ++i) {
    readers.emplace_back([&] {
      DeviceInfoRecord record;
      while (!stop) {
        device->GetRecvStreamLevel("42");
        device->GetSendStreamLevelPercent();
        device->GetMicLevelPercent();
        device->GetCurrentMicDevice(&record);
        device->RegisterAudioDataCallbacks();
      }
    });
  }
  for (int cycle = 0; cycle < 200; ++cycle) {
    CaptureOn(true);
    CaptureOn(false);
  }
  stop = true;
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(Script().engines_made, 200);
  EXPECT_EQ(Script().engines_alive, 0);
}

}  // namespace
