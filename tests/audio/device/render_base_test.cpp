#include "audio/device/render_base.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "audio/device/device_graph.h"
#include "audio/monitor/data_observer.h"
#include "audio/monitor/engine_stat.h"
#include "audio/packet/packet_dump_files.h"

namespace {

using Clock = std::chrono::steady_clock;

std::vector<uint8_t> PatternBytes(uint32_t frame) {
  std::vector<uint8_t> bytes(kFrameBytes);
  for (uint32_t k = 0; k < kFrameSamples; ++k) {
    const int16_t s = PatternSample(frame, k);
    std::memcpy(&bytes[k * 2], &s, 2);
  }
  return bytes;
}

void ExpectStampsTwentyMsApart(const std::vector<uint64_t>& stamps) {
  for (size_t i = 1; i < stamps.size(); ++i) {
    EXPECT_EQ(stamps[i] - stamps[i - 1], kFrame20msUnits) << i;
  }
}

TEST(RenderBaseThreaded, KeepsEightyMillisecondsQueued) {
  ScriptedRenderDevice speaker(false);
  RenderGraph graph(&speaker);
  graph.source.emptyAt = 5;
  ASSERT_EQ(graph.Build(), 0);
  ASSERT_TRUE(WaitFor([&] { return speaker.Written().size() >= 4 * kFrameBytes; }));
  EXPECT_EQ(speaker.State(), RenderState::kStarted);
  // Each consumed frame is replaced by exactly one; the empty pull plays one frame of silence.
  for (uint32_t i = 0; i < 3; ++i) {
    speaker.Consume(kFrameBytes);
    ASSERT_TRUE(WaitFor([&] { return speaker.Written().size() >= (5 + i) * kFrameBytes; }));
  }
  EXPECT_EQ(speaker.DSOSyncPositions(), 4 * kFrameBytes);
  const std::vector<uint8_t> written = speaker.Written();
  ASSERT_EQ(written.size(), 7 * kFrameBytes);
  for (uint32_t f = 0; f < 7; ++f) {
    const std::vector<uint8_t> frame(written.begin() + f * kFrameBytes,
                                     written.begin() + (f + 1) * kFrameBytes);
    EXPECT_EQ(frame, f == 5 ? std::vector<uint8_t>(kFrameBytes, 0) : PatternBytes(f)) << f;
  }
  ExpectStampsTwentyMsApart(graph.source.Stamps());
}

// While their markers are present, the node dumps what it played and, around the playout
// volume, each frame before and after it.
TEST(RenderBaseThreaded, DumpsThePlayedFramesAndBothSidesOfTheVolume) {
  DumpDesktop desktop("WRITE_PCM.config");
  desktop.AddMarker("dumpvol.config");
  {
    ScriptedRenderDevice speaker(false);
    speaker.SetVolume(0);
    RenderGraph graph(&speaker);
    ASSERT_EQ(graph.Build(), 0);
    ASSERT_TRUE(WaitFor([&] { return speaker.Written().size() >= 4 * kFrameBytes; }));
  }
  auto one = [&](const std::string& prefix) {
    const std::vector<std::string> files = desktop.Files(prefix);
    EXPECT_EQ(files.size(), 1u) << prefix;
    return files.empty() ? std::string() : testsupport::ReadWholeFile(files[0]);
  };
  const std::string before = one("beforeVolAdjust_");
  const std::string after = one("afterVolAdjust_");
  std::string played;
  for (const std::string& f : desktop.Files("")) {
    if (f.find("-OutDev_rend.pcm") != std::string::npos) played = testsupport::ReadWholeFile(f);
  }
  ASSERT_GE(before.size(), 4 * kFrameBytes);
  for (uint32_t f = 0; f < 4; ++f) {
    const std::vector<uint8_t> pattern = PatternBytes(f);
    EXPECT_EQ(
        before.compare(f * kFrameBytes, kFrameBytes, std::string(pattern.begin(), pattern.end())),
        0)
        << f;
  }
  EXPECT_EQ(after, std::string(before.size(), '\0')) << "volume 0 silences every frame";
  EXPECT_EQ(played, after) << "the played frames are those after the volume";
}

// The host's own capture is taken only once a render node has started; an observer that goes
// first leaves the node's start signal without a listener.
TEST(RenderBaseThreaded, StartingPlayoutLetsTheHostFeedItsOwnCapture) {
  CKELDDataObserver* observer = CKELDDataObserver::CreateInstance();
  ASSERT_NE(observer, nullptr);
  const std::vector<int16_t> pcm(960, 100);
  const int32_t bytes = static_cast<int32_t>(pcm.size() * 2);
  {
    ScriptedRenderDevice speaker(false);
    EXPECT_EQ(observer->ExternalFillCapBuffer(pcm.data(), bytes, 48000, 1, 16), 0xFFFFFFFFu);
    RenderGraph graph(&speaker);
    ASSERT_EQ(graph.Build(), 0);
    EXPECT_TRUE(observer->SystemPlayReady());
    EXPECT_EQ(observer->ExternalFillCapBuffer(pcm.data(), bytes, 48000, 1, 16), 0u);
    EXPECT_EQ(speaker.started.ConnectionCount(), 1u);
    CKELDDataObserver::DestroyInstance();
    EXPECT_EQ(speaker.started.ConnectionCount(), 0u);
    graph.topo.Stop();
    ASSERT_EQ(graph.topo.Start(), 0);
    EXPECT_TRUE(speaker.IsRunning());
  }
  ScriptedRenderDevice unobserved(false);
  EXPECT_EQ(unobserved.started.ConnectionCount(), 0u);
}

// After 100 frames the loudest meter value of those 2 seconds goes to the engine statistics.
TEST(RenderBaseThreaded, TwoSecondMeterMaximumReachesTheStatistics) {
  CKELDEngineStat::CreateInstance();
  int16_t loudest = 0;
  for (uint32_t f = 0; f < 100; ++f) {
    for (uint32_t k = 0; k < kFrameSamples; ++k) {
      loudest = static_cast<int16_t>(
          std::max<int32_t>(loudest, std::min(32767, std::abs(int32_t{PatternSample(f, k)}))));
    }
  }
  {
    ScriptedRenderDevice speaker(false);
    speaker.failInit = true;  // paced by the 20 ms ticker, one frame a tick
    RenderGraph graph(&speaker);
    ASSERT_EQ(graph.Build(), 0);
    EXPECT_EQ(CKELDEngineStat::GetInstance()->PlayoutMeterValue(), 0);
    ASSERT_TRUE(WaitFor([] { return CKELDEngineStat::GetInstance()->PlayoutMeterValue() != 0; }));
    EXPECT_GE(graph.source.Pulls(), 100u);
    EXPECT_EQ(CKELDEngineStat::GetInstance()->PlayoutMeterValue(), loudest);
  }
  CKELDEngineStat::DestroyEngineStatInstance();
}

// With no device, or a device that refuses every write, the graph is still pulled at 20 ms
// intervals, and the render clock advances one frame per pull.
TEST(RenderBaseThreaded, PacedWithoutDeviceAndAfterFailedWrites) {
  for (const bool noDevice : {true, false}) {
    ScriptedRenderDevice speaker(false);
    speaker.failInit = noDevice;
    speaker.failWrite = !noDevice;
    RenderGraph graph(&speaker);
    ASSERT_EQ(graph.Build(), 0);
    uint8_t status = 0;
    speaker.GetDevStatusFlags(&status);
    EXPECT_EQ((status & kDevStatusRenderTimer) != 0, noDevice);
    ASSERT_TRUE(WaitFor([&] { return graph.source.Pulls() >= 2; }));
    const auto start = Clock::now();
    const size_t first = graph.source.Pulls();
    ASSERT_TRUE(WaitFor([&] { return graph.source.Pulls() >= first + 10; }));
    // Ten more pulls cannot come faster than ten ticks allow (a spinning loop would take
    // microseconds).
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(9 * kRenderFrameMs)) << noDevice;
    graph.topo.Stop();
    ExpectStampsTwentyMsApart(graph.source.Stamps());
    if (!noDevice) {
      EXPECT_EQ(speaker.failedWrites.load(), graph.source.Pulls());
    }
  }
}

TEST(RenderBaseThreaded, FormatChangeReopensTheDeviceBeforeTheNextFrame) {
  ScriptedRenderDevice speaker(false);
  RenderGraph graph(&speaker);
  graph.source.formatChangeAt = 1;
  ASSERT_EQ(graph.Build(), 0);
  ASSERT_TRUE(WaitFor([&] { return speaker.initCount.load() >= 2; }));
  ASSERT_TRUE(WaitFor([&] { return speaker.Written().size() >= kFrameBytes + 4 * 640; }));
  const AudioFormat* f = speaker.InputType()->GetAudioFormatPtr();
  EXPECT_EQ(f->sampleRate, 16000u);
  EXPECT_EQ(f->channels, 1u);
  // Frame 0 at 48000 Hz stereo, the change itself not played, then 16000 Hz mono frames.
  EXPECT_EQ(speaker.Written().size() % 640, kFrameBytes % 640);
}

TEST(RenderBase, VolumeTableRoundTripsAndScales) {
  ScriptedRenderDevice speaker(false);
  for (uint32_t v = 0; v <= 200; ++v) {
    speaker.SetVolume(v);
    uint32_t back = 999;
    speaker.GetVolume(&back);
    EXPECT_EQ(back, v);
  }
  EXPECT_FLOAT_EQ(RenderVolumeGain(100), 1.0f);
  EXPECT_NEAR(RenderVolumeGain(1), std::pow(10.0f, -29.7f / 20.0f), 1e-6f);
  EXPECT_NEAR(RenderVolumeGain(200), std::pow(10.0f, 12.0f / 20.0f), 1e-6f);
  speaker.SetVolume(250);
  uint32_t clamped = 0;
  speaker.GetVolume(&clamped);
  EXPECT_EQ(clamped, 200u);

  AVScopePtr<CDatBuf> b = CDatBuf::Create();
  AVScopePtr<CDatBlk> block;
  CDatBlk::Create(&block, kFrameBytes);
  b->SetBlock(block.get(), 0, kFrameBytes);
  const std::vector<uint8_t> pattern = PatternBytes(3);
  for (const uint32_t v : {100u, 0u}) {
    std::memcpy(b->data(), pattern.data(), kFrameBytes);
    speaker.SetVolume(v);
    speaker.ApplyVolume(b.get());
    const std::vector<uint8_t> out(b->data(), b->data() + kFrameBytes);
    EXPECT_EQ(out, v == 100 ? pattern : std::vector<uint8_t>(kFrameBytes, 0)) << v;
  }
}

// The delay word counts 10 ms units of what the device holds, also beyond two seconds.
TEST(RenderBase, RenderInfoDelayInTensOfMilliseconds) {
  ScriptedRenderDevice speaker(false);
  const std::vector<uint8_t> second(192000, 0);  // 48000 Hz stereo
  uint32_t written = 0;
  uint32_t heldMs = 0;
  for (const uint32_t ms : {80u, 3000u}) {
    while (heldMs < ms) {
      const uint32_t bytes = std::min<uint32_t>(192 * (ms - heldMs), 192000);
      speaker.WriteToDevice(second.data(), bytes, &written);
      heldMs += bytes / 192;
    }
    RenderInfo info;
    EXPECT_EQ(speaker.GetRenderInfo(&info), 0);
    EXPECT_EQ(info.delay, ms / 10) << ms;
    EXPECT_EQ(info.sampleRate, 48000u);
  }
}

TEST(RenderBase, FormatRequestsAndTypes) {
  ScriptedRenderDevice speaker(false);
  EXPECT_EQ(speaker.SetInputFormat(48000, 2), 0);  // the current format: nothing pending
  AVScopePtr<CParStrmType> t;
  EXPECT_EQ(speaker.GetInputType(0, 25, &t), 0);
  EXPECT_EQ(t->GetAudioFormatPtr()->sampleRate, 192000u);
  EXPECT_EQ(t->GetAudioFormatPtr()->channels, 1u);
  EXPECT_EQ(speaker.GetInputType(0, 26, &t), keld::kNoMoreItems);
  EXPECT_EQ(speaker.GetInputType(1, 0, &t), keld::kInvalidArgument);
  AVScopePtr<CPCMStrmType> odd;
  CPCMStrmType::CreatePCM(&odd, 11025, 2, 16, kFrame20msUnits);
  EXPECT_EQ(speaker.SetInputType(0, odd.get()), -1);
  EXPECT_EQ(speaker.InputType()->GetAudioFormatPtr()->sampleRate, 48000u);
  uint64_t p1 = 0, p2 = 0;
  speaker.GetPlayPosition(&p1, nullptr);
  speaker.GetPlayPosition(&p2, nullptr);
  EXPECT_GE(p2, p1);
}

}  // namespace

namespace {

// Push mode: frames handed in are queued and fed to the device; at the end of the stream the
// node pads with silence until only padding remains queued, then stops the device.
TEST(RenderBaseThreaded, PushModePadsTheEndOfTheStream) {
  ScriptedRenderDevice speaker(false);
  FrameSource source;
  CTopo topo;
  topo.Init();
  CTopoNode* s = topo.AddNode(&source);
  CTopoNode* r = topo.AddNode(&speaker);
  AVScopePtr<CParStrmType> t = FramePcmType();
  ASSERT_EQ(topo.LinkDefault(s, r, t.get(), PAR_STRM_MODE_PUSH), 0);
  ASSERT_EQ(topo.Start(), 0);
  for (uint32_t f = 0; f < 5; ++f) ASSERT_EQ(source.Push(f), 0);
  ASSERT_TRUE(WaitFor([&] { return speaker.State() == RenderState::kStarted; }));
  EXPECT_EQ(speaker.Written().size(), 5 * kFrameBytes);
  AVScopePtr<CDatBuf> end;
  ASSERT_EQ(source.notify()->AllocOutBuf(0, &end), 0);
  end->SetBlock(nullptr, 0, 0);
  end->flags = DBF_EOS;
  source.notify()->Deliver(0, end.get());
  // The end is taken at the device's next wake-up (the scripted device wakes when it plays).
  speaker.Consume(0);
  ASSERT_TRUE(WaitFor([&] { return speaker.State() == RenderState::kStopping; }));
  speaker.Consume(5 * kFrameBytes);
  ASSERT_TRUE(WaitFor([&] { return speaker.State() == RenderState::kStopped; }));
  const std::vector<uint8_t> written = speaker.Written();
  ASSERT_EQ(written.size(), 10 * kFrameBytes);
  EXPECT_EQ(std::vector<uint8_t>(written.begin(), written.begin() + kFrameBytes), PatternBytes(0));
  EXPECT_EQ(std::vector<uint8_t>(written.begin() + 5 * kFrameBytes, written.end()),
            std::vector<uint8_t>(5 * kFrameBytes, 0));
  topo.Stop();
  topo.Uninit();
}

}  // namespace
