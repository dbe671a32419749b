// The echo-cancellation node on a virtual clock, fed as the voice room feeds it: 48000 Hz
// stereo captured frames on pin 0, the played frames from the splitter on pin 1, both stamped
// on the render clock. The scenes are the two recorded talkers and a room of about 100 ms.
#include "audio/nodes/echo_cancel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

#include "audio/dsp/echo_scene.h"
#include "audio/graph/log_capture.h"
#include "audio/nodes/owned_converter.h"
#include "node_test_util.h"
#include "observer_fixture.h"

namespace {

using namespace dsp_test;
using node_test::Empty;
using node_test::Frame;
using node_test::Pcm;

constexpr uint32_t kRate = 48000;
constexpr size_t kFrame = 960;  // 20 ms per channel
constexpr uint32_t kVistaVersion = 10060100;
constexpr uint32_t kXpVersion = 10050100;

// A talker at 48000 Hz: the 16000 Hz recording through the engine's own converter.
std::vector<float> Talker48k(const char* name, size_t count, float gain) {
  const auto x16 = LoadRaw16(name);
  OwnedConverter up;
  up.SetFormat(16000, 1, kRate, 1);
  std::vector<int16_t> x48(x16.size() * 3 + 960);
  const uint32_t bytes = up.Convert(x16.data(), static_cast<uint32_t>(x16.size() * 2), x48.data(),
                                    static_cast<uint32_t>(x48.size() * 2));
  x48.resize(bytes / 2);
  return Looped(x48, count, gain);
}

// What the speakers play and what the microphone hears, mono at 48000 Hz.
struct Scene {
  std::vector<float> far, echo, near, noise;
  explicit Scene(double seconds) {
    const size_t n = static_cast<size_t>(seconds * kRate) / kFrame * kFrame;
    far.assign(n, 0.0f);
    echo.assign(n, 0.0f);
    near.assign(n, 0.0f);
    noise.assign(n, 0.0f);
  }
  size_t size() const { return far.size(); }
  void PlayFar(double delayMs) {
    far = Talker48k("speech_far_16k.raw", size(), 0.5f);
    echo = Convolve(far, RoomResponse(kRate, 2.0, 100.0, -6.0),
                    static_cast<size_t>(delayMs * kRate / 1000.0));
  }
  void AddNear(double fromS) {
    const auto talker = Talker48k("speech_near_16k.raw", size(), 0.5f);
    for (size_t i = static_cast<size_t>(fromS * kRate); i < size(); ++i) near[i] = talker[i];
  }
  std::vector<int16_t> Mic() const {
    std::vector<float> m(size());
    for (size_t i = 0; i < size(); ++i) m[i] = echo[i] + near[i] + noise[i];
    return ToPcm(m);
  }
};

std::vector<int16_t> Stereo(const int16_t* mono, size_t n) {
  std::vector<int16_t> s(2 * n);
  for (size_t i = 0; i < n; ++i) s[2 * i] = s[2 * i + 1] = mono[i];
  return s;
}

class EchoCancelTest : public node_test::ObserverTest {
 protected:
  void SetUp() override {
    ObserverTest::SetUp();
    stat_->facts.middleware = true;  // as the session ships it
  }
  std::unique_ptr<CSpeexEC> Node(uint32_t version = kVistaVersion) {
    auto ec = std::make_unique<CSpeexEC>(version);
    EXPECT_EQ(ec->SetInputType(0, Pcm(kRate, 2).get()), 0);
    EXPECT_EQ(ec->SetInputType(1, Pcm(kRate, 2).get()), 0);
    EXPECT_EQ(ec->SetOutputType(0, Pcm(kRate, 2).get()), 0);
    EXPECT_EQ(ec->StartParser(), 0);
    return ec;
  }
  // Runs the scene through the node: per 20 ms the played frame, then the captured one, both
  // stamped with the render clock; the left channel of what came out. `perFrame` may switch
  // the node between frames.
  template <class F>
  std::vector<int16_t> Run(CSpeexEC* ec, const Scene& scene, F perFrame) {
    const auto far = ToPcm(scene.far);
    const auto mic = scene.Mic();
    std::vector<int16_t> out(scene.size(), 0);
    for (size_t i = 0, k = 0; i + kFrame <= scene.size(); i += kFrame, ++k) {
      perFrame(k);
      const uint64_t t = k * kFrame20msUnits;
      AVScopePtr<CDatBuf> played = Frame(Stereo(&far[i], kFrame));
      played->timeStamp = t;
      EXPECT_EQ(ec->ProcessInput(1, played.get()), 7);
      AVScopePtr<CDatBuf> captured = Frame(Stereo(&mic[i], kFrame));
      captured->timeStamp = t;
      captured->arrivalTime = t;
      EXPECT_EQ(ec->ProcessInput(0, captured.get()), 0);
      AVScopePtr<CDatBuf> cleaned = Empty(CSpeexEC::kMaxFrameBytes);
      EXPECT_EQ(ec->ProcessOutput(0, cleaned.get()), 0);
      EXPECT_EQ(cleaned->length(), kFrame * 4);
      const auto s = node_test::Samples(cleaned.get());
      for (size_t j = 0; j < kFrame && 2 * j < s.size(); ++j) out[i + j] = s[2 * j];
    }
    return out;
  }
  std::vector<int16_t> Run(CSpeexEC* ec, const Scene& scene) {
    return Run(ec, scene, [](size_t) {});
  }
  // How far `out` lies below `ref` in [fromS, toS), in dB.
  static double Down(const std::vector<float>& ref, const std::vector<int16_t>& out, double fromS,
                     double toS) {
    const size_t a = static_cast<size_t>(fromS * kRate), b = static_cast<size_t>(toS * kRate);
    return EnergyDb(Energy(ref, a, b) / (Energy(out, a, b) + 1.0));
  }
};

TEST_F(EchoCancelTest, RemovesSpeechEchoAtSeveralDelays) {
  struct Case {
    double delayMs;
    uint32_t version;  // the arrival-order path leaves the delay to the canceller's search
  };
  for (const Case c : {Case{40.0, kVistaVersion}, Case{120.0, kVistaVersion},
                       Case{300.0, kVistaVersion}, Case{120.0, kXpVersion}}) {
    const double delayMs = c.delayMs;
    Scene scene(20.0);
    scene.PlayFar(delayMs);
    auto ec = Node(c.version);
    ASSERT_EQ(ec->timeStampPath(), c.version == kVistaVersion);
    const auto out = Run(ec.get(), scene);
    const double down = Down(scene.echo, out, 12.0, 20.0);
    std::printf("node, echo at %.0f ms%s: down %.1f dB over 12..20 s (delay %d ms)\n", delayMs,
                ec->timeStampPath() ? "" : " in arrival order", down, ec->delayMs());
    if (!ec->timeStampPath()) {
      EXPECT_GE(down, 45.0);
      continue;
    }
    RecordProperty("node_echo_down_db_" + std::to_string(static_cast<int>(delayMs)),
                   std::to_string(down));
    EXPECT_GE(down, 45.0) << delayMs << " ms";
  }
}

TEST_F(EchoCancelTest, KeepsNearSpeechAloneAndInDoubleTalk) {
  Scene alone(12.0);
  alone.AddNear(2.0);
  auto a = Node();
  const double lossAlone = Down(alone.near, Run(a.get(), alone), 4.0, 12.0);
  // A quiet talker, 34 dB lower, is not taken for silence by the post-filter's gates.
  Scene quiet(12.0);
  quiet.AddNear(2.0);
  for (float& v : quiet.near) v *= 0.02f;
  auto q = Node();
  const double lossQuiet = Down(quiet.near, Run(q.get(), quiet), 4.0, 12.0);
  Scene both(24.0);
  both.PlayFar(120.0);
  both.AddNear(14.0);
  auto b = Node();
  const double lossBoth = Down(both.near, Run(b.get(), both), 16.0, 24.0);
  std::printf(
      "node, near speech: %.1f dB lost alone (%.1f dB 34 dB lower), %.1f dB in double talk\n",
      lossAlone, lossQuiet, lossBoth);
  RecordProperty("node_near_loss_alone_db", std::to_string(lossAlone));
  RecordProperty("node_near_loss_double_talk_db", std::to_string(lossBoth));
  EXPECT_LE(lossAlone, 3.0);
  EXPECT_LE(lossQuiet, 3.0);
  EXPECT_LE(lossBoth, 6.0);
}

TEST_F(EchoCancelTest, LowersSteadyNoiseAndKeepsSilenceSilent) {
  Scene noisy(20.0);
  uint32_t seed = 2024;
  float lowPass = 0.0f;
  for (float& v : noisy.noise) {
    seed = seed * 1664525u + 1013904223u;
    lowPass = 0.9f * lowPass + 0.1f * (((seed >> 9) / 8388608.0f) - 1.0f);
    v = 1500.0f * lowPass;
  }
  auto n = Node();
  const double noiseDown = Down(noisy.noise, Run(n.get(), noisy), 12.0, 20.0);
  std::printf("node, steady noise: down %.1f dB\n", noiseDown);
  RecordProperty("node_noise_down_db", std::to_string(noiseDown));
  EXPECT_GE(noiseDown, 12.0);

  Scene silent(5.0);
  auto s = Node();
  const auto out = Run(s.get(), silent);
  int32_t peak = 0;
  for (int16_t v : out) peak = std::max(peak, std::abs(int32_t{v}));
  EXPECT_EQ(peak, 0);
}

// Switched off for a while and on again, the canceller is back within a few seconds: while
// off it is fed no far end, so none is waiting, stale, in front of the reference.
TEST_F(EchoCancelTest, OffAndOnAgainRecovers) {
  Scene scene(32.0);
  scene.PlayFar(120.0);
  auto ec = Node();
  const auto out = Run(ec.get(), scene, [&](size_t k) {
    if (k == 600) ec->EnableEC(false);  // 12 s
    if (k == 900) ec->EnableEC(true);   // 18 s
  });
  const double before = Down(scene.echo, out, 8.0, 12.0);
  const double off = Down(scene.echo, out, 13.0, 18.0);
  const double after = Down(scene.echo, out, 20.0, 26.0);
  std::printf("node, off and on: %.1f dB before, %.1f dB while off, %.1f dB 2..8 s after\n", before,
              off, after);
  RecordProperty("node_echo_down_after_restart_db", std::to_string(after));
  EXPECT_LT(off, 20.0);  // noise suppression alone does not remove the echo
  EXPECT_GE(after, 45.0);
}

// Both switches off: the captured frame passes through unchanged in content; a rate the
// module refuses passes through too, and a frame whose size does not match its type is not
// cancelled against stale sizes.
TEST_F(EchoCancelTest, PassesThroughWhatItCannotCancel) {
  auto ec = Node();
  ec->EnableEC(false);
  ec->EnableNS(false);
  std::vector<int16_t> frame(2 * kFrame);
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<int16_t>((i * 37) % 2000 - 1000);
  const auto pass = [&](CSpeexEC* node, const std::vector<int16_t>& f) {
    AVScopePtr<CDatBuf> captured = Frame(f);
    node->ProcessInput(0, captured.get());
    AVScopePtr<CDatBuf> out = Empty(CSpeexEC::kMaxFrameBytes);
    EXPECT_EQ(node->ProcessOutput(0, out.get()), 0);
    return node_test::Samples(out.get());
  };
  EXPECT_EQ(pass(ec.get(), frame), frame);

  // 22050 Hz is a listed input the module refuses: the node passes the frames on converted.
  auto refused = std::make_unique<CSpeexEC>(kVistaVersion);
  refused->SetInputType(0, Pcm(22050, 1).get());
  refused->SetInputType(1, Pcm(22050, 1).get());
  refused->SetOutputType(0, Pcm(16000, 1).get());
  ASSERT_EQ(refused->StartParser(), 0);
  const std::vector<int16_t> tone(441, 1000);
  const auto converted = pass(refused.get(), tone);
  EXPECT_GE(converted.size(), 300u);
  EXPECT_LE(converted.size(), 340u);

  // Half a frame: not cancelled, passed on as it came.
  auto half = Node();
  half->EnableNS(false);
  const std::vector<int16_t> short_(kFrame, 500);
  EXPECT_EQ(pass(half.get(), short_), short_);
}

// A stereo capture whose channels are in opposite phase is reduced to (L - R) / 2, so the talker
// does not cancel itself out.
TEST_F(EchoCancelTest, OppositePhaseChannelsDoNotCancelOut) {
  const auto talker = ToPcm(Talker48k("speech_near_16k.raw", 3 * kRate, 0.5f));
  auto ec = Node();
  ec->EnableEC(false);  // noise suppression alone: the module still sees the reduced frame
  std::vector<int16_t> out(talker.size());
  for (size_t i = 0; i + kFrame <= talker.size(); i += kFrame) {
    std::vector<int16_t> f(2 * kFrame);
    for (size_t j = 0; j < kFrame; ++j) {
      f[2 * j] = talker[i + j];
      f[2 * j + 1] = static_cast<int16_t>(-talker[i + j]);
    }
    AVScopePtr<CDatBuf> c = Frame(f);
    ec->ProcessInput(0, c.get());
    AVScopePtr<CDatBuf> o = Empty(CSpeexEC::kMaxFrameBytes);
    ASSERT_EQ(ec->ProcessOutput(0, o.get()), 0);
    const auto s = node_test::Samples(o.get());
    for (size_t j = 0; j < kFrame && 2 * j < s.size(); ++j) out[i + j] = s[2 * j];
  }
  std::vector<float> in(talker.begin(), talker.end());
  EXPECT_LE(Down(in, out, 1.0, 3.0), 3.0);
}

// The played block is shared with the speakers: the node reads it and never writes it.
TEST_F(EchoCancelTest, LeavesThePlayedAndCapturedBlocksAlone) {
  for (const uint32_t version : {kVistaVersion, kXpVersion}) {
    auto ec = Node(version);
    std::vector<int16_t> played(2 * kFrame), captured(2 * kFrame);
    for (size_t i = 0; i < kFrame; ++i) {
      played[2 * i] = static_cast<int16_t>(i % 300);
      played[2 * i + 1] = static_cast<int16_t>(-(i % 200));
      captured[2 * i] = static_cast<int16_t>(i % 500);
      captured[2 * i + 1] = static_cast<int16_t>(i % 50);
    }
    for (int k = 0; k < 10; ++k) {
      AVScopePtr<CDatBuf> p = Frame(played);
      p->timeStamp = k * kFrame20msUnits;
      ec->ProcessInput(1, p.get());
      AVScopePtr<CDatBuf> c = Frame(captured);
      c->timeStamp = c->arrivalTime = k * kFrame20msUnits;
      ec->ProcessInput(0, c.get());
      AVScopePtr<CDatBuf> out = Empty(CSpeexEC::kMaxFrameBytes);
      ec->ProcessOutput(0, out.get());
      EXPECT_EQ(node_test::Samples(p.get()), played);
      EXPECT_EQ(node_test::Samples(c.get()), captured);
    }
  }
}

TEST_F(EchoCancelTest, OptionsAndLifecycle) {
  auto ec = std::make_unique<CSpeexEC>(kVistaVersion);
  AVScopePtr<CDatBuf> out = Empty(CSpeexEC::kMaxFrameBytes);
  EXPECT_EQ(ec->ProcessOutput(0, out.get()), -1);  // no module before start
  int32_t v = 3;
  EXPECT_EQ(ec->SetAecOption("OptAecLevel", &v, 4), -1);
  ec = Node();
  EXPECT_EQ(ec->SetAecOption("OptAecLevel", &v, 4), 0);
  int32_t back = -1;
  EXPECT_EQ(ec->GetAecOption("OptAecLevel", &back, 4), 0);
  EXPECT_EQ(back, 3);
  v = 4;
  EXPECT_EQ(ec->SetAecOption("OptAnsLevel", &v, 4), -1);
  v = 1;
  EXPECT_EQ(ec->SetAecOption("OptAnsLevel", &v, 4), 0);
  EXPECT_EQ(ec->GetAecOption("OptAnsLevel", &back, 4), 0);
  EXPECT_EQ(back, 1);
  EXPECT_EQ(ec->SetAecOption(nullptr, &v, 4), -1);
  AVScopePtr<CParStrmType> t;
  EXPECT_EQ(ec->GetOutputType(0, 0, &t), 0);
  EXPECT_EQ(t->GetAudioFormatPtr()->sampleRate, kRate);
  EXPECT_EQ(ec->GetInputType(0, 26, &t), 3);
  EXPECT_EQ(ec->SetInputType(0, Pcm(11025, 1).get()), -1);
  EXPECT_EQ(ec->StopParser(), 0);
  EXPECT_EQ(ec->ProcessOutput(0, out.get()), -1);
}

// Each cleaned frame carries the canceller's echo flag, and only while it cancels; the status
// report gives the devices' status words while their frames come, and 0x20000 once they stop.
TEST_F(EchoCancelTest, TheFrameAndTheStatusReportCarryTheStatusWords) {
  Scene scene(3.0);
  scene.PlayFar(80.0);
  const auto far = ToPcm(scene.far);
  const auto mic = scene.Mic();
  stat_->facts.captureTraceBits = 0x20040;
  stat_->facts.renderTraceBits = 0x40008;
  for (const bool cancelling : {true, false}) {
    SCOPED_TRACE(cancelling);
    auto ec = Node();
    ASSERT_EQ(ec->EnableEC(cancelling), 0);
    int flagged = 0;
    for (size_t i = 0, k = 0; i + kFrame <= scene.size(); i += kFrame, ++k) {
      AVScopePtr<CDatBuf> played = Frame(Stereo(&far[i], kFrame));
      played->timeStamp = k * kFrame20msUnits;
      ec->ProcessInput(1, played.get());
      AVScopePtr<CDatBuf> captured = Frame(Stereo(&mic[i], kFrame));
      captured->timeStamp = captured->arrivalTime = k * kFrame20msUnits;
      ec->ProcessInput(0, captured.get());
      AVScopePtr<CDatBuf> cleaned = Empty(CSpeexEC::kMaxFrameBytes);
      ASSERT_EQ(ec->ProcessOutput(0, cleaned.get()), 0);
      ASSERT_LE(cleaned->echoStatus, 1u);
      flagged += static_cast<int>(cleaned->echoStatus);
    }
    if (cancelling) {
      EXPECT_GT(flagged, 10);
    } else {
      EXPECT_EQ(flagged, 0);
    }
    AecStatus status{};
    ASSERT_EQ(ec->GetAecStatus(&status), 0);
    EXPECT_EQ(status.captureStatus, 0x20040u);
    EXPECT_EQ(status.renderStatus, 0x40008u);
    clock_.Advance(2001);
    ASSERT_EQ(ec->GetAecStatus(&status), 0);
    EXPECT_EQ(status.captureStatus, 0x20000u);
    EXPECT_EQ(status.renderStatus, 0x20000u);
  }
}

// "OptAecLevel" chooses how hard the post-filter suppresses echo: the level must reach it, so
// the same scene comes out differently at the softest and the hardest level.
TEST_F(EchoCancelTest, TheEchoLevelReachesThePostFilter) {
  Scene scene(6.0);
  scene.PlayFar(120.0);
  scene.AddNear(3.0);
  std::vector<int16_t> outs[2];
  for (const int32_t level : {3, 0}) {
    auto ec = Node();
    ASSERT_EQ(ec->SetAecOption("OptAecLevel", &level, 4), 0);
    int32_t back = -1;
    ASSERT_EQ(ec->GetAecOption("OptAecLevel", &back, 4), 0);
    EXPECT_EQ(back, level);
    outs[level == 0] = Run(ec.get(), scene);
  }
  EXPECT_NE(outs[0], outs[1]);
}

// The render thread pushes while the capture thread cancels and the topology switches.
using EchoCancelThreadedTest = EchoCancelTest;
TEST_F(EchoCancelThreadedTest, RenderAndCaptureThreadsMeetUnderTheLock) {
  auto ec = Node();
  std::atomic<bool> done{false};
  std::thread render([&] {
    std::vector<int16_t> f(2 * kFrame, 100);
    for (uint64_t k = 0; !done.load(); ++k) {
      AVScopePtr<CDatBuf> p = Frame(f);
      p->timeStamp = k * kFrame20msUnits;
      ec->ProcessInput(1, p.get());
      AVScopePtr<CDatBuf> out = Empty(CSpeexEC::kMaxFrameBytes);
      ec->ProcessOutput(1, out.get());
      if (k % 13 == 0) ec->SetInputType(1, Pcm(k % 26 == 0 ? 16000 : kRate, 2).get());
    }
  });
  std::vector<int16_t> f(2 * kFrame, 50);
  for (uint64_t k = 0; k < 200; ++k) {
    AVScopePtr<CDatBuf> c = Frame(f);
    c->timeStamp = c->arrivalTime = k * kFrame20msUnits;
    ec->ProcessInput(0, c.get());
    AVScopePtr<CDatBuf> out = Empty(CSpeexEC::kMaxFrameBytes);
    EXPECT_EQ(ec->ProcessOutput(0, out.get()), 0);
    if (k % 50 == 0) ec->EnableEC(k % 100 != 0);
  }
  done.store(true);
  render.join();
  EXPECT_EQ(ec->StopParser(), 0);
}

}  // namespace
