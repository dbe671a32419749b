#include "audio/device/win/wasapi_capture.h"

#include <gtest/gtest.h>

#include "audio/device/device_graph.h"
#include "audio/device/win/far_end.h"

namespace {

// Records what the capture node pushes, as in the native tests, around a WASAPI microphone.
struct WasapiCaptureGraph {
  explicit WasapiCaptureGraph(CAudCapBase* m) : mic(m) {}
  ~WasapiCaptureGraph() {
    topo.Stop();
    topo.Uninit();
  }
  int32_t Build() {
    topo.Init();
    CTopoNode* a = topo.AddNode(mic);
    CTopoNode* b = topo.AddNode(&sink);
    const int32_t r = topo.LinkDefault(a, b, nullptr, PAR_STRM_MODE_PUSH);
    return r != 0 ? r : topo.Start();
  }
  CAudCapBase* mic;
  CaptureSink sink;
  CTopo topo;
};

std::vector<int16_t> FirstChannel(const std::vector<CapturedFrame>& frames, uint32_t channels) {
  std::vector<int16_t> out;
  for (const CapturedFrame& f : frames) {
    for (size_t i = 0; i < f.samples.size(); i += channels) out.push_back(f.samples[i]);
  }
  return out;
}

// A sweep played into the microphone's feed by pacat arrives whole through WASAPI capture.
TEST(WasapiCaptureThreaded, SweepFromTheMicrophoneArrivesWithoutGaps) {
  std::unique_ptr<CAudCapBase> mic = CWinWasapiCapture::Create();
  ASSERT_NE(mic, nullptr);
  constexpr uint32_t kRate = 44100;
  const std::string file = farend::UnixTempPath("capture.raw");
  {
    farend::Chirp chirp(1.0);
    std::vector<int16_t> sweep(kRate * 12 / 10);
    for (int16_t& s : sweep) s = chirp.Next(kRate);
    FILE* f = std::fopen(farend::WindowsPath(file).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(sweep.data(), 2, sweep.size(), f);
    std::fclose(f);
  }
  WasapiCaptureGraph graph(mic.get());
  ASSERT_EQ(graph.Build(), 0);
  ASSERT_TRUE(mic->IsRunning());
  const CPCMStrmType* type = mic->OutputType();
  ASSERT_NE(type, nullptr);
  const uint32_t rate = type->GetAudioFormatPtr()->sampleRate;
  const uint32_t channels = type->GetAudioFormatPtr()->channels;
  ASSERT_TRUE(WaitFor([&] { return graph.sink.AudioFrames().size() >= 5; }));
  farend::UnixProcess player(
      "exec pacat -d vz_mic_feed --rate=44100 --channels=1 "
      "--format=s16le --raw --latency-msec=20 " +
      file);
  ASSERT_TRUE(player.started());
  EXPECT_EQ(player.Wait(10000), 0);
  const size_t before = graph.sink.AudioFrames().size();
  ASSERT_TRUE(WaitFor([&] { return graph.sink.AudioFrames().size() >= before + 25; }));
  graph.topo.Stop();
  DeleteFileA(farend::WindowsPath(file).c_str());
  const std::vector<CapturedFrame> frames = graph.sink.AudioFrames();
  for (size_t i = 1; i < frames.size(); ++i) {
    EXPECT_EQ(frames[i].timeStamp - frames[i - 1].timeStamp, kFrame20msUnits) << i;
  }
  const farend::SweepCheck check = farend::CheckSweep(FirstChannel(frames, channels), rate);
  ASSERT_TRUE(check.found);
  EXPECT_NEAR(check.seconds, 1.0, 0.03);
  EXPECT_EQ(check.gaps, 0u);
}

TEST(WasapiCaptureThreaded, DeviceListAndFormatRequests) {
  std::unique_ptr<CAudCapBase> mic = CWinWasapiCapture::Create();
  ASSERT_NE(mic, nullptr);
  uint32_t count = 0;
  EXPECT_EQ(mic->GetDevCnt(&count), 0);
  EXPECT_GE(count, 1u);
  char name[512] = "", id[512] = "";
  EXPECT_EQ(mic->GetCurrentDeviceInfo(name, sizeof(name), id, sizeof(id)), 0);
  EXPECT_NE(std::string(id), "");
  EXPECT_EQ(mic->GetDevName(static_cast<int32_t>(count), name, sizeof(name), id, sizeof(id)), -1);
  // Only the device's own format is produced: any other request answers 1.
  const AudioFormat* f = mic->OutputType()->GetAudioFormatPtr();
  EXPECT_EQ(mic->SetOutputFormat(f->sampleRate, f->channels), 0);
  EXPECT_EQ(mic->SetOutputFormat(f->sampleRate == 8000 ? 16000 : 8000, f->channels), 1);
  // Session volume works under Wine; the endpoint's mute is read back.
  bool muted = true;
  EXPECT_EQ(mic->GetMuteState(&muted), 0);
}

}  // namespace
