// The capture pre-processing node: the voice gate with its hangover, the voice-chat scene's
// held-back frames and its gain settings, the microphone switch, the software volume and the
// DSP parameters.
#include "audio/nodes/prep.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "audio/dsp/agc/capture_shared_values.h"
#include "audio/dsp/speech_like.h"
#include "audio/graph/dump.h"
#include "audio/graph/log_capture.h"
#include "node_test_util.h"
#include "observer_fixture.h"

namespace {

using node_test::Empty;
using node_test::Frame;
using node_test::Pcm;

constexpr uint32_t kRate = 48000;
constexpr uint32_t kFrameSamples = 1920;  // 20 ms of 48000 Hz stereo

// Mono talker samples made stereo, one 20 ms frame at a time.
class Talker {
 public:
  explicit Talker(double seconds, double amplitude)
      : mono_(dsp_test::SpeechLike(kRate, seconds, amplitude)) {}
  std::vector<int16_t> Next() {
    std::vector<int16_t> f(kFrameSamples);
    for (uint32_t i = 0; i < kFrameSamples / 2; ++i) {
      f[2 * i] = f[2 * i + 1] = mono_[(pos_ + i) % mono_.size()];
    }
    pos_ += kFrameSamples / 2;
    return f;
  }

 private:
  std::vector<int16_t> mono_;
  size_t pos_ = 0;
};

// A frame of one value in every sample: it marks where a frame came from.
std::vector<int16_t> Marked(int16_t value) { return std::vector<int16_t>(kFrameSamples, value); }

class PrepTest : public node_test::ObserverTest {
 protected:
  void SetUp() override {
    ObserverTest::SetUp();
    CaptureShared().prepModeWord.store(0);
    prep_ = std::make_unique<CPrep>();
    ASSERT_EQ(prep_->SetInputType(0, Pcm(kRate, 2).get()), 0);
  }
  void TearDown() override {
    prep_.reset();
    CaptureShared().prepModeWord.store(0);
    ObserverTest::TearDown();
  }
  void Start(int32_t scene) {
    stat_->OnReportCurrentScene(scene);
    ASSERT_EQ(prep_->StartParser(), 0);
  }
  // One frame through the node; the buffer that came out.
  AVScopePtr<CDatBuf> Pass(const std::vector<int16_t>& samples) {
    AVScopePtr<CDatBuf> in = Frame(samples);
    EXPECT_EQ(prep_->ProcessInput(0, in.get()), 0);
    AVScopePtr<CDatBuf> out = Empty(3840);
    EXPECT_EQ(prep_->ProcessOutput(0, out.get()), 0);
    return out;
  }
  static bool Sent(const CDatBuf* b) { return !(b->flags & DBF_EOS) && b->length() > 0; }

  std::unique_ptr<CPrep> prep_;
};

TEST_F(PrepTest, SoftwareVolumeTable) {
  struct Case {
    int32_t v;
    float gain;
  };
  for (const Case c : {Case{100, 1.0f}, Case{0, 0.0f}, Case{250, 3.981072f}, Case{-3, 0.0f},
                       Case{1, 0.032734f}, Case{200, 3.981072f}}) {
    SCOPED_TRACE(c.v);
    prep_->SetDigitalVolume(c.v);
    EXPECT_FLOAT_EQ(prep_->digitalGain(), c.gain);
  }
  // Muted: an open microphone with the gate open sends silence.
  Start(0);
  prep_->EnableMic(true);
  prep_->SetDigitalVolume(0);
  AVScopePtr<CDatBuf> out = Pass(Marked(4000));
  ASSERT_TRUE(Sent(out.get()));
  const auto s = node_test::Samples(out.get());
  EXPECT_TRUE(std::all_of(s.begin(), s.end(), [](int16_t v) { return v == 0; }));
}

TEST_F(PrepTest, AClosedMicrophoneSendsNothingAndGatesAnOpenOne) {
  Start(0);
  // VAD off: every frame of an open microphone leaves, type attached to the first.
  prep_->EnableMic(true);
  AVScopePtr<CDatBuf> first = Pass(Marked(1000));
  EXPECT_TRUE(Sent(first.get()));
  EXPECT_TRUE(first->flags & DBF_TYPE_CHANGED);
  EXPECT_FALSE(Pass(Marked(1000))->flags & DBF_TYPE_CHANGED);
  prep_->EnableMic(false);
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(Sent(Pass(Marked(2000)).get()));
}

// With VAD on, the gate closes only after the hangover: 300 frames, or 50 with AGC on.
TEST_F(PrepTest, VoiceGateHoldsForTheHangover) {
  for (const bool agc : {false, true}) {
    SCOPED_TRACE(agc);
    prep_ = std::make_unique<CPrep>();
    prep_->SetInputType(0, Pcm(kRate, 2).get());
    Start(0);
    prep_->EnableMic(true);
    prep_->EnableVAD(true);
    prep_->EnableAGC(agc);
    Talker talker(4.0, 12000);
    for (int i = 0; i < 200; ++i) Pass(talker.Next());
    ASSERT_TRUE(prep_->voiceActive());
    int sentAfterSpeech = 0;
    for (int i = 0; i < 400; ++i) {
      if (!Sent(Pass(std::vector<int16_t>(kFrameSamples, 0)).get())) break;
      ++sentAfterSpeech;
    }
    const int hangover = agc ? 50 : 300;
    // The last speech frames may still have reloaded it; the gate closes within the hangover
    // after the talker stopped, and not before it.
    EXPECT_GE(sentAfterSpeech, hangover - 1);
    EXPECT_LE(sentAfterSpeech, hangover + 12);
    EXPECT_FALSE(prep_->voiceActive());
  }
}

// Voice-chat scene: silence before speech is held back (at most 8 frames) and sent, faded in,
// when speech starts; but nothing captured while the microphone was closed is ever sent, not
// even after it opens.
TEST_F(PrepTest, VoiceChatSceneHoldsBackSilenceButNeverClosedMicrophoneFrames) {
  Start(8);
  EXPECT_EQ(CaptureShared().prepModeWord.load(), 1);
  prep_->EnableVAD(true);
  prep_->EnableMic(false);
  Talker talker(10.0, 12000);
  // While closed the talker speaks: marked loud frames that must never come out.
  std::vector<int16_t> closed = talker.Next();
  std::fill(closed.begin(), closed.end(), 7777);
  for (int i = 0; i < 30; ++i) EXPECT_FALSE(Sent(Pass(closed).get()));
  prep_->EnableMic(true);
  int sent = 0;
  for (int i = 0; i < 300; ++i) {
    AVScopePtr<CDatBuf> out = Pass(i < 3 ? std::vector<int16_t>(kFrameSamples, 3) : talker.Next());
    if (!Sent(out.get())) continue;
    ++sent;
    const auto s = node_test::Samples(out.get());
    ASSERT_EQ(std::count(s.begin(), s.end(), int16_t{7777}), 0) << "frame " << i;
  }
  EXPECT_GT(sent, 50);
}

// Scene 8 starts normaliser B at 18 dB; the node's own settings follow, so the next frame keeps
// it there instead of reporting a wrong setting and going back to 9 and 36 dB.
TEST_F(PrepTest, VoiceChatSceneGainSettingsStick) {
  LogCapture log;
  Start(8);
  prep_->EnableMic(true);
  prep_->EnableAGC(true);
  Talker talker(2.0, 8000);
  for (int i = 0; i < 10; ++i) Pass(talker.Next());
  EXPECT_FALSE(log.Contains("wrong set"));
  PrepAgcInfo info{};
  ASSERT_EQ(prep_->GetAgcInfo("AGCinfo", &info, sizeof(info)), 1);
  EXPECT_EQ(info.initialGain, 18);
  EXPECT_EQ(info.maxGain, 18);
  EXPECT_EQ(info.packed & 0xFFFFFF, (18 << 16) + 18);

  // Outside the scene a changed setting is reported once and goes to normaliser B only.
  CaptureShared().prepModeWord.store(0);
  prep_ = std::make_unique<CPrep>();
  prep_->SetInputType(0, Pcm(kRate, 2).get());
  Start(0);
  prep_->EnableMic(true);
  EXPECT_EQ(prep_->SetDspParam("DSP1.0", "preAGCvvolmax", 24.0f, 0), 1);
  for (int i = 0; i < 3; ++i) Pass(talker.Next());
  int reported = 0;
  for (const std::string& m : log.messages()) reported += m.find("wrong set") != std::string::npos;
  EXPECT_EQ(reported, 1);
  EXPECT_TRUE(log.Contains("max:36.000000->24.000000"));
}

// Marker files in the dump folder, found through the prefix the engine sets at start: "agcoff"
// and "agcon" switch the AGC for each frame, and "prepin" dumps the frames that come in.
TEST_F(PrepTest, DumpFolderMarkers) {
  namespace fs = std::filesystem;
  const fs::path desktop =
      fs::temp_directory_path() /
      ("keld-prep-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
  const fs::path folder = desktop / kDumpFolderName;
  fs::create_directories(folder);
  SetDumpDesktopOverride(desktop.string().c_str());
  CloseAllDumps();
  UpdateDumpFolderPrefix();
  auto touch = [&](const char* name) { std::ofstream(folder / name).put('1'); };
  Start(0);
  prep_->EnableMic(true);
  prep_->EnableAGC(true);
  touch("agcoff");
  touch("prepin");
  Pass(Marked(1000));
  EXPECT_FALSE(prep_->agcOn());
  Pass(Marked(1000));
  CloseAllDumps();
  uintmax_t dumped = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename().string().rfind("prepin", 0) == 0 &&
        entry.path() != folder / "prepin") {
      dumped += entry.file_size();
    }
  }
  EXPECT_EQ(dumped, 2 * kFrameSamples * sizeof(int16_t));
  // Both present: "agcon" is looked at last and wins.
  touch("agcon");
  CloseAllDumps();  // forgets what the markers were found to be
  Pass(Marked(1000));
  EXPECT_TRUE(prep_->agcOn());
  CloseAllDumps();
  SetDumpDesktopOverride(nullptr);
  UpdateDumpFolderPrefix();
  std::error_code ignored;
  fs::remove_all(desktop, ignored);
}

TEST_F(PrepTest, DspParametersAndReports) {
  EXPECT_EQ(prep_->SetDspParam("DSP1.0", "unknown", 1.0f, 0), 0);
  EXPECT_EQ(prep_->SetDspParam("DSP2.0", "preAGCvvolmax", 1.0f, 0), 0);
  EXPECT_EQ(prep_->SetDspParam("DSP1.0", "preVADkind", 5.0f, 0), 1);
  EXPECT_EQ(prep_->SetDspParam("DSP1.0", "preAGCvvolfst", 12.0f, -1), 1);  // not stored
  PrepAgcInfo agc{};
  ASSERT_EQ(prep_->GetAgcInfo("AGCinfo", &agc, sizeof(agc)), 1);
  EXPECT_EQ(agc.initialGain, 9);
  EXPECT_EQ(agc.stateCode, 7);
  EXPECT_EQ(prep_->GetAgcInfo("AGCinfo", &agc, 31), 0);
  PrepVadInfo vad{};
  ASSERT_EQ(prep_->GetAgcInfo("VADinfo", &vad, sizeof(vad)), 1);
  EXPECT_EQ(vad.stateCode, 9);
  char a[8], b[8];
  PrepLevelRecord levels{};
  EXPECT_EQ(prep_->GetDspVersion(a, b, 4, &levels), 0);
  EXPECT_STREQ(a, "DSP");
  EXPECT_STREQ(b, "PES");
}

// The topology's setters run beside the capture thread.
using PrepThreadedTest = PrepTest;
TEST_F(PrepThreadedTest, SettersBesideTheCaptureThread) {
  Start(0);
  prep_->EnableMic(true);
  prep_->EnableAGC(true);
  std::atomic<bool> done{false};
  std::thread control([&] {
    for (int i = 0; !done.load(); ++i) {
      prep_->SetDigitalVolume(i % 201);
      if (i % 7 == 0) prep_->ResetAGC();
      prep_->EnableMic(i % 5 != 0);
    }
  });
  Talker talker(2.0, 8000);
  for (int i = 0; i < 100; ++i) Pass(talker.Next());
  done.store(true);
  control.join();
}

}  // namespace
