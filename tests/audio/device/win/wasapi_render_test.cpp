#include "audio/device/win/wasapi_render.h"

#include <gtest/gtest.h>

#include "audio/device/device_factory.h"
#include "audio/device/win/far_end.h"
#include "audio/graph/frame_graph.h"
#include "audio/graph/topology.h"
#include "support/wait_for.h"

namespace {

// Pulled frames of a sweep at whatever rate and channel count the render node asks for.
class SweepSource : public SingleModeNode {
 public:
  SweepSource(CAudRndBase* speaker, double seconds)
      : SingleModeNode("sweep", 0, 1, 0, PAR_STRM_MODE_PULL, kParserSource),
        speaker_(speaker),
        chirp_(seconds) {
    outNeeds = {1, 15360, 0};
  }
  int32_t ProcessOutput(uint32_t, CDatBuf* out) override {
    const AudioFormat* f = speaker_->InputType()->GetAudioFormatPtr();
    const uint32_t frames = f->sampleRate / 50;
    auto* s = reinterpret_cast<int16_t*>(out->data());
    if (out->capacity() < frames * f->channels * 2) return -1;
    for (uint32_t i = 0; i < frames; ++i) {
      const int16_t v = chirp_.Next(f->sampleRate);
      for (uint32_t c = 0; c < f->channels; ++c) s[i * f->channels + c] = v;
    }
    out->SetLength(frames * f->channels * 2);
    pulls_.fetch_add(1);
    return 0;
  }
  uint32_t pulls() const { return pulls_.load(); }

 private:
  CAudRndBase* speaker_;
  farend::Chirp chirp_;
  std::atomic<uint32_t> pulls_{0};
};

struct WasapiRenderGraph {
  explicit WasapiRenderGraph(CAudRndBase* s, double seconds) : speaker(s), source(s, seconds) {}
  ~WasapiRenderGraph() {
    topo.Stop();
    topo.Uninit();
  }
  int32_t Build() {
    topo.Init();
    CTopoNode* a = topo.AddNode(&source);
    CTopoNode* b = topo.AddNode(speaker);
    const int32_t r = topo.LinkDefault(a, b, nullptr, PAR_STRM_MODE_PULL);
    return r != 0 ? r : topo.Start();
  }
  CAudRndBase* speaker;
  SweepSource source;
  CTopo topo;
};

TEST(WasapiRenderThreaded, SystemFactoryGivesTheWasapiSpeaker) {
  ResetDeviceFactoriesForTest();
  std::unique_ptr<CAudRndBase> speaker = CreateRenderDevice();
  ASSERT_NE(speaker, nullptr);
  EXPECT_STREQ(speaker->GetName(), "WinWasapiRender");
  uint32_t count = 0;
  EXPECT_EQ(speaker->GetDevCnt(&count), 0);
  EXPECT_GE(count, 1u);
  char name[512] = "", id[512] = "";
  EXPECT_EQ(speaker->GetCurrentDeviceInfo(name, sizeof(name), id, sizeof(id)), 0);
  EXPECT_NE(std::string(name), "");
  ResetDeviceFactoriesForTest();
}

// A sweep played through WASAPI arrives whole at the speaker's monitor, recorded by parec.
TEST(WasapiRenderThreaded, SweepReachesTheSpeakerWithoutGaps) {
  std::unique_ptr<CAudRndBase> speaker = CWinWasapiRender::Create();
  ASSERT_NE(speaker, nullptr);
  const std::string file = farend::UnixTempPath("render.raw");
  farend::UnixProcess recorder(
      "exec timeout 4 parec -d vz_speaker.monitor --rate=48000 "
      "--channels=1 --format=s16le --raw --latency-msec=20 > " +
      file);
  ASSERT_TRUE(recorder.started());
  ASSERT_TRUE(WaitFor([&] { return farend::FileBytes(file) > 9600; }));
  {
    WasapiRenderGraph graph(speaker.get(), 1.0);
    ASSERT_EQ(graph.Build(), 0);
    EXPECT_TRUE(speaker->IsRunning());
    // A second of sweep and some silence after it.
    ASSERT_TRUE(WaitFor([&] { return graph.source.pulls() >= 70; }));
  }
  recorder.Wait(10000);
  const std::vector<int16_t> recorded = farend::ReadSamples(file);
  DeleteFileA(farend::WindowsPath(file).c_str());
  const farend::SweepCheck check = farend::CheckSweep(recorded, 48000);
  ASSERT_TRUE(check.found) << recorded.size();
  EXPECT_NEAR(check.seconds, 1.0, 0.03);
  EXPECT_EQ(check.gaps, 0u);
}

}  // namespace
