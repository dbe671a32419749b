#include "audio/device/capture_base.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "audio/device/device_graph.h"
#include "audio/monitor/engine_stat.h"
#include "audio/packet/packet_dump_files.h"

namespace {

constexpr uint32_t kMonoFrameBytes = 1920;  // 20 ms at 48000 Hz mono

TEST(CaptureBaseThreaded, FramesAreStampedTwentyMillisecondsApart) {
  ScriptedCaptureDevice mic(48000, 1, false);
  mic.SetFill([](int16_t* s, uint32_t n, uint64_t frame) {
    for (uint32_t i = 0; i < n; ++i) s[i] = static_cast<int16_t>(i % 2 ? 8000 : -8000);
  });
  CaptureGraph graph(&mic);
  ASSERT_EQ(graph.Build(), 0);
  ASSERT_TRUE(mic.IsRunning());
  mic.Produce(6);
  ASSERT_TRUE(WaitFor([&] { return graph.sink.AudioFrames().size() >= 6; }));
  const std::vector<CapturedFrame> frames = graph.sink.AudioFrames();
  for (size_t i = 0; i < frames.size(); ++i) {
    EXPECT_EQ(frames[i].length, kMonoFrameBytes);
    if (i > 0) {
      EXPECT_EQ(frames[i].timeStamp - frames[i - 1].timeStamp, kFrame20msUnits);
    }
    // The first frame carries the output type; all are captured frames with a level.
    EXPECT_EQ(frames[i].flags,
              i == 0 ? (kCapturedFrameFlags | DBF_TYPE_CHANGED) : kCapturedFrameFlags);
    EXPECT_EQ(frames[i].levelTag, kCaptureLevelTag);
    EXPECT_LT(frames[i].captureLevel, 1300u);  // about -12 dBFS, in hundredths of a dB
  }
}

// While its marker is present, the node writes every frame it reads from the device to a PCM
// dump, as the device gave it.
TEST(CaptureBaseThreaded, PcmDumpHoldsTheFramesReadFromTheDevice) {
  DumpDesktop desktop("WRITE_PCM.config");
  auto sample = [](uint64_t frame, uint32_t i) { return static_cast<int16_t>(frame * 1000 + i); };
  {
    ScriptedCaptureDevice mic(48000, 1, false);
    mic.SetFill([&](int16_t* s, uint32_t n, uint64_t frame) {
      for (uint32_t i = 0; i < n; ++i) s[i] = sample(frame, i);
    });
    CaptureGraph graph(&mic);
    ASSERT_EQ(graph.Build(), 0);
    mic.Produce(6);
    ASSERT_TRUE(WaitFor([&] { return graph.sink.AudioFrames().size() >= 6; }));
  }
  std::vector<int16_t> expected;
  for (uint64_t f = 0; f < 6; ++f) {
    for (uint32_t i = 0; i < kMonoFrameBytes / 2; ++i) expected.push_back(sample(f, i));
  }
  const std::vector<std::string> files = desktop.Files("plinth-");
  ASSERT_EQ(files.size(), 1u);
  EXPECT_NE(files[0].find("-InDev_capture.pcm"), std::string::npos);
  const std::string dumped = testsupport::ReadWholeFile(files[0]);
  ASSERT_EQ(dumped.size(), expected.size() * 2);
  EXPECT_EQ(std::memcmp(dumped.data(), expected.data(), dumped.size()), 0);
}

TEST(CaptureBaseThreaded, WithoutDeviceTheTimerGivesSilenceOnlyWhenEnabled) {
  ManualClock clock;
  ScriptedCaptureDevice mic(48000, 1, false);
  mic.failInit = true;
  CaptureGraph graph(&mic);
  ASSERT_EQ(graph.Build(&clock), 0);
  uint8_t status = 0;
  mic.GetDevStatusFlags(&status);
  EXPECT_EQ(status & kDevStatusCaptureTimer, kDevStatusCaptureTimer);
  clock.Advance(100);
  // Disabled: the 20 ms steps pass and nothing is delivered. The next tick was consumed, so
  // enabling starts counting from now.
  mic.EnableCapTimer(true);
  for (uint32_t i = 1; i <= 5; ++i) {
    clock.Advance(kCaptureFrameMs);
    ASSERT_TRUE(WaitFor([&] { return graph.sink.AudioFrames().size() >= i; })) << i;
  }
  const std::vector<CapturedFrame> frames = graph.sink.AudioFrames();
  ASSERT_EQ(frames.size(), 5u);
  for (size_t i = 0; i < frames.size(); ++i) {
    EXPECT_EQ(frames[i].samples, std::vector<int16_t>(kMonoFrameBytes / 2, 0));
    // The clock time of the first sample, which the echo canceller matches the played frames by.
    EXPECT_GT(frames[i].arrivalTime, 0u);
    EXPECT_LE(frames[i].arrivalTime, clock.NowMs() * 10000);
    if (i > 0) {
      EXPECT_EQ(frames[i].timeStamp - frames[i - 1].timeStamp, kFrame20msUnits);
      EXPECT_EQ(frames[i].arrivalTime - frames[i - 1].arrivalTime, kFrame20msUnits);
    }
  }
}

TEST(CaptureBaseThreaded, StalledMicrophoneIsReopened) {
  ScriptedCaptureDevice mic(48000, 1, false);
  CaptureGraph graph(&mic);
  ASSERT_EQ(graph.Build(), 0);
  mic.Produce(1);
  ASSERT_TRUE(WaitFor([&] { return graph.sink.AudioFrames().size() == 1; }));
  EXPECT_EQ(mic.initCount.load(), 1u);
  // No wake-up for 500 ms: the node ends the stream and opens the device again.
  ASSERT_TRUE(WaitFor([&] { return mic.initCount.load() >= 2; }));
  mic.Produce(1);
  ASSERT_TRUE(WaitFor([&] { return graph.sink.AudioFrames().size() == 2; }));
  const std::vector<CapturedFrame> all = graph.sink.Frames();
  ASSERT_GE(all.size(), 3u);
  EXPECT_EQ(all[1].flags, DBF_EOS);
  EXPECT_EQ(all[1].length, 0u);
  EXPECT_TRUE(graph.sink.AudioFrames()[1].flags & DBF_TYPE_CHANGED);  // reopened: type again
}

TEST(CaptureBaseThreaded, FirstFrameAfterSpeakerResetStartsANewTimeline) {
  CKELDEngineStat::CreateInstance();
  ScriptedCaptureDevice mic(48000, 1, false);
  CaptureGraph graph(&mic);
  ASSERT_EQ(graph.Build(), 0);
  mic.Produce(2);
  ASSERT_TRUE(WaitFor([&] { return graph.sink.AudioFrames().size() == 2; }));
  CKELDEngineStat::GetInstance()->OnReportRndDevReset(true);
  mic.Produce(2);
  ASSERT_TRUE(WaitFor([&] { return graph.sink.AudioFrames().size() == 4; }));
  const std::vector<CapturedFrame> frames = graph.sink.AudioFrames();
  EXPECT_EQ(frames[2].flags & ~DBF_TYPE_CHANGED, kCapturedAfterResetFlags);
  EXPECT_EQ(frames[3].flags, kCapturedFrameFlags);
  EXPECT_FALSE(CKELDEngineStat::GetInstance()->RenderDeviceReset());
  graph.topo.Stop();
  CKELDEngineStat::DestroyEngineStatInstance();
}

// Every 100 frames the loudest meter value of those 2 seconds goes to the engine statistics.
TEST(CaptureBaseThreaded, TwoSecondMeterMaximumReachesTheStatistics) {
  CKELDEngineStat::CreateInstance();
  ScriptedCaptureDevice mic(48000, 1, false);
  mic.SetFill([](int16_t* s, uint32_t n, uint64_t frame) {
    const int16_t peak = frame == 50 ? 20000 : 1000;
    for (uint32_t i = 0; i < n; ++i) s[i] = static_cast<int16_t>(i % 2 ? peak : -peak);
  });
  CaptureGraph graph(&mic);
  ASSERT_EQ(graph.Build(), 0);
  mic.Produce(99);
  ASSERT_TRUE(WaitFor([&] { return graph.sink.AudioFrames().size() >= 99; }));
  EXPECT_EQ(CKELDEngineStat::GetInstance()->CaptureMeterValue(), 0);
  mic.Produce(1);
  ASSERT_TRUE(WaitFor([&] { return graph.sink.AudioFrames().size() >= 100; }));
  EXPECT_EQ(CKELDEngineStat::GetInstance()->CaptureMeterValue(), 20000);
  graph.topo.Stop();
  CKELDEngineStat::DestroyEngineStatInstance();
}

// The host's own capture replaces the microphone's frames while it is enabled; a failed read
// gives silence.
class HostCapture final : public IExternalCaptureSource {
 public:
  bool Enabled() override { return enabled.load(); }
  int32_t ReadFrame(uint8_t* frame, uint32_t bytes, uint32_t rate, uint32_t channels,
                    uint32_t bits) override {
    if (fail.load()) return -1;
    auto* s = reinterpret_cast<int16_t*>(frame);
    for (uint32_t i = 0; i < bytes / 2; ++i) s[i] = 1234;
    lastRate = rate;
    return 0;
  }
  std::atomic<bool> enabled{false};
  std::atomic<bool> fail{false};
  std::atomic<uint32_t> lastRate{0};
};

TEST(CaptureBaseThreaded, HostCaptureReplacesTheFrames) {
  HostCapture host;
  SetExternalCaptureSource(&host);
  ScriptedCaptureDevice mic(48000, 1, false);
  mic.SetFill([](int16_t* s, uint32_t n, uint64_t) {
    for (uint32_t i = 0; i < n; ++i) s[i] = 5000;
  });
  CaptureGraph graph(&mic);
  ASSERT_EQ(graph.Build(), 0);
  mic.Produce(1);
  ASSERT_TRUE(WaitFor([&] { return graph.sink.AudioFrames().size() == 1; }));
  host.enabled = true;
  mic.Produce(1);
  ASSERT_TRUE(WaitFor([&] { return graph.sink.AudioFrames().size() == 2; }));
  host.fail = true;
  mic.Produce(1);
  ASSERT_TRUE(WaitFor([&] { return graph.sink.AudioFrames().size() == 3; }));
  graph.topo.Stop();
  SetExternalCaptureSource(nullptr);
  const std::vector<CapturedFrame> frames = graph.sink.AudioFrames();
  // After the DC remover a constant frame keeps most of its value in the first frame.
  EXPECT_GT(frames[0].samples[0], 3000);
  EXPECT_GT(frames[1].samples[0], 0);
  EXPECT_LT(frames[1].samples[0], 1234);
  EXPECT_EQ(host.lastRate.load(), 48000u);
  EXPECT_LE(std::abs(frames[2].samples[100]), 1300);
}

TEST(CaptureBase, GainsAndFormatRequests) {
  ScriptedCaptureDevice mic(48000, 1, false);
  // Virtual microphone gain: out of range is refused without change.
  const struct {
    uint32_t volume;
    float gain;
  } gains[] = {
      {65535, 1.0f}, {399, 1.0f}, {0x1FFFE1, 1.0f}, {400, 400.0f / 65535.0f}, {0x1FFFE0, 32.0f}};
  for (const auto& g : gains) {
    EXPECT_EQ(mic.SetVirtual_Mic_Gain(g.volume), 0);
    EXPECT_FLOAT_EQ(mic.VirtualGain(), g.gain) << g.volume;
  }
  // Digital gain saturates.
  AVScopePtr<CDatBuf> b = CDatBuf::Create();
  AVScopePtr<CDatBlk> block;
  CDatBlk::Create(&block, 8);
  b->SetBlock(block.get(), 0, 8);
  const int16_t in[4] = {100, -100, 20000, -20000};
  std::memcpy(b->data(), in, 8);
  mic.SetGain(2.0f);
  mic.ApplyDigitalGain(b.get());
  const auto* out = reinterpret_cast<const int16_t*>(b->data());
  EXPECT_EQ(out[0], 200);
  EXPECT_EQ(out[1], -200);
  EXPECT_EQ(out[2], 32767);
  EXPECT_EQ(out[3], -32768);
  // The current format changes nothing; the device refuses any other.
  EXPECT_EQ(mic.SetOutputFormat(48000, 1), 0);
  EXPECT_NE(mic.SetOutputFormat(16000, 2), 0);
  EXPECT_EQ(mic.OutputType()->GetAudioFormatPtr()->sampleRate, 48000u);
}

}  // namespace
