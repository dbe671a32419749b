// Hundreds of record, play and stop cycles through the front object while a capture thread
// and a render thread call the coder the way the device object does: every accepted recording
// and playback gives exactly one host message, a cancelled recording none, and at the end no
// device reference, flag or count is left behind.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>

#include "support/wait_for.h"
#include "voice_message/file_cache.h"
#include "voice_message/ptt_proxy.h"
#include "voice_message/voice_test_support.h"

namespace {

using voice_test::CountingDevice;
using voice_test::Messages;

// A device frame of 10 ms at 48 kHz stereo, in a tone.
struct Frame {
  int16_t samples[960] = {};
  explicit Frame(double hz) {
    for (int i = 0; i < 480; ++i) {
      samples[2 * i] = samples[2 * i + 1] =
          static_cast<int16_t>(6000 * std::sin(2 * 3.14159265358979 * hz * i / 48000));
    }
  }
};

size_t CountOf(const std::vector<Messages::Message>& got, int32_t type) {
  size_t n = 0;
  for (const auto& m : got) n += m.type == type ? 1 : 0;
  return n;
}

TEST(PttCyclesThreaded, RecordPlayAndStopCyclesWithTheAudioThreadsRunning) {
  CountingDevice device;
  Messages messages;
  PTTSilkCoderDecoder coder;
  coder.SetDeviceControl(&device);
  PTTManager manager(coder);
  auto* front = new AVPTTProxy(manager);
  device.onEnded = [front] { front->StopPlayFile(); };
  SetPttResultState(front);
  TolleyCallback::GetInstance().SetHostSink(&messages);
  PTTFileCache::GetInstance().Clear();

  // A second of the tone as a cached voice file.
  {
    PTTSilkCoderDecoder recorder;
    voice_test::RecordingOwner owner;
    recorder.SetOwner(&owner);
    recorder.StartRecord();
    const Frame frame(200);
    for (int i = 0; i < 100; ++i) {
      recorder.OnReceiveData(reinterpret_cast<const uint8_t*>(frame.samples), sizeof frame.samples,
                             48000, 2, 16);
    }
    recorder.StopRecord();
    PTTFileCache::GetInstance().Add("tone", std::make_shared<const CBIBuffer>(owner.file));
  }

  // The device object's two callbacks, paced at about ten times real time.
  std::atomic<bool> running{true};
  std::atomic<uint32_t> captured{0};
  std::thread capture([&] {
    const Frame frame(300);
    while (running) {
      if (device.recording) {
        coder.OnReceiveData(reinterpret_cast<const uint8_t*>(frame.samples), sizeof frame.samples,
                            48000, 2, 16);
        ++captured;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  std::thread render([&] {
    Frame frame(0);
    while (running) {
      if (device.playing) {
        coder.OnOutputData(reinterpret_cast<uint8_t*>(frame.samples), sizeof frame.samples, 48000,
                           2);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });

  ASSERT_EQ(front->SetAppInfo("1400000001", "player"), 0);
  constexpr int kCycles = 200;
  size_t expected = 0;
  size_t recordings = 0;
  size_t plays = 0;
  std::vector<Messages::Message> got;
  for (int i = 0; i < kCycles && !HasFatalFailure(); ++i) {
    ASSERT_EQ(front->PlayRecordedFile("tone", 0), 0);
    ++plays;
    ++expected;
    ASSERT_EQ(front->StartRecording(), 0);
    const uint32_t before = captured;
    ASSERT_TRUE(WaitFor([&] { return device.recording && captured > before + (i % 4); }));
    if (i % 3 == 0) {
      EXPECT_EQ(front->CancelRecording(), 0);
    } else {
      ASSERT_EQ(front->StopRecording(), 0);
      ++recordings;
      ++expected;
    }
    if (i % 2 == 0) front->StopPlayFile();  // else it plays to its end
    ASSERT_TRUE(WaitFor([&] { return messages.size() >= expected; }, std::chrono::seconds(30)))
        << "cycle " << i;
    ASSERT_TRUE(WaitFor([&] { return !front->IsRecording(); }));
  }
  const std::vector<Messages::Message> taken = messages.Take(expected);
  got.insert(got.end(), taken.begin(), taken.end());
  EXPECT_EQ(got.size(), expected);
  EXPECT_EQ(CountOf(got, 104), recordings);
  EXPECT_EQ(CountOf(got, 105), plays);

  front->stop();
  EXPECT_TRUE(WaitFor([&] { return device.playoutRefs == 0 && !device.playing; }));
  running = false;
  capture.join();
  render.join();
  EXPECT_EQ(device.captureRefs, 0);
  EXPECT_FALSE(device.recording);
  EXPECT_EQ(front->RecordingCount(), 0u);
  EXPECT_FALSE(manager.HoldsRecording());
  EXPECT_EQ(messages.size(), 0u) << "nothing more after the last result";

  SetPttResultState(nullptr);
  TolleyCallback::GetInstance().SetHostSink(nullptr);
  // The front object goes on the task thread, after what it posted; then the manager may go.
  EXPECT_TRUE(voice_test::DrainTaskThread());
  front->Destroy();
  EXPECT_TRUE(voice_test::DrainTaskThread());
  PTTFileCache::GetInstance().Clear();
}

}  // namespace
