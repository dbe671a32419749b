// The downlink mixer in a pulled graph: streams of different formats meet in one growing mix
// format, loud streams are limited rather than wrapped, and the output follows what the
// renderer accepts.
#include "audio/nodes/mixer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "audio/dsp/signal_util.h"
#include "audio/graph/log_capture.h"
#include "observer_fixture.h"
#include "pcm_graph.h"

namespace {

using node_test::Pcm;
using node_test::PullRenderer;
using node_test::Tone;
using node_test::ToneSource;

struct MixGraph {
  explicit MixGraph(std::vector<Tone> tones,
                    std::vector<std::pair<uint32_t, uint32_t>> accepts = {{48000, 2}})
      : renderer(std::move(accepts)) {
    for (const Tone& t : tones) sources.push_back(std::make_unique<ToneSource>(t));
    mix.SetInputCount(static_cast<int32_t>(sources.size()));
    mix.SetOutputMute(false);
  }
  int32_t Build() {
    topo.Init();
    CTopoNode* m = topo.AddNode(&mix);
    CTopoNode* r = topo.AddNode(&renderer);
    int32_t result = 0;
    for (size_t i = 0; i < sources.size(); ++i) {
      result |= topo.Link(topo.AddNode(sources[i].get()), 0, m, static_cast<uint32_t>(i), nullptr,
                          PAR_STRM_MODE_PULL);
    }
    result |= topo.Link(m, 0, r, 0, nullptr, PAR_STRM_MODE_PULL);
    return result != 0 ? result : topo.Start();
  }
  ~MixGraph() {
    topo.Stop();
    topo.Uninit();
  }

  std::vector<std::unique_ptr<ToneSource>> sources;
  CMix mix;
  PullRenderer renderer;
  CTopo topo;
};

// One channel of the output after the first quarter second (converter and limiter settle).
std::vector<double> Settled(const std::vector<int16_t>& all, int channels, int channel,
                            uint32_t rate) {
  const auto y = dsp_test::Channel(all, channels, channel);
  return std::vector<double>(y.begin() + std::min<size_t>(y.size(), rate / 4), y.end());
}

TEST(MixerTest, ThreeTonesOfDifferentFormatsComeOutAtTheirPitch) {
  const std::vector<Tone> tones = {
      {16000, 1, 440.0, 3000.0}, {48000, 2, 1250.0, 3000.0}, {8000, 1, 300.0, 3000.0}};
  MixGraph g(tones);
  ASSERT_EQ(g.Build(), 0);
  const auto out = g.renderer.PullSamples(50);
  ASSERT_EQ(out.size(), 50u * 1920);
  EXPECT_EQ(g.mix.mixFormat(), (MixFormat{48000, 2}));
  for (int channel = 0; channel < 2; ++channel) {
    const auto y = Settled(out, 2, channel, 48000);
    for (const Tone& t : tones) {
      SCOPED_TRACE(t.frequency);
      EXPECT_NEAR(dsp_test::ToneAmplitude(y, t.frequency, 48000), t.amplitude, 300.0);
    }
    // Nothing but the three tones: the power is theirs.
    const double power = dsp_test::Rms(y) * dsp_test::Rms(y);
    const double tonesPower = 3 * 3000.0 * 3000.0 / 2;
    EXPECT_NEAR(power, tonesPower, tonesPower * 0.1);
  }
}

TEST(MixerTest, SixFullScaleStreamsAreLimitedNotWrapped) {
  std::vector<Tone> tones(6, Tone{48000, 2, 500.0, 32767.0});
  MixGraph g(tones);
  ASSERT_EQ(g.Build(), 0);
  const auto out = g.renderer.PullSamples(50);
  ASSERT_EQ(out.size(), 50u * 1920);
  const auto input = dsp_test::Sine(500.0, 48000, out.size() / 2, 32767.0, 2);
  int peak = 0;
  for (size_t i = 0; i < out.size(); ++i) {
    // The mixer's look-ahead delays the mix by ten frames.
    const int16_t reference = i >= 20 ? input[i - 20] : 0;
    if (std::abs(reference) > 2000) {
      ASSERT_GE(out[i] * reference, 0) << "a wrapped sample at " << i;
    }
    peak = std::max(peak, std::abs(static_cast<int>(out[i])));
  }
  EXPECT_GT(peak, 25000);
}

TEST(MixerTest, TheMixFormatGrowsWithItsStreamsAndNeverShrinks) {
  MixGraph g({{16000, 1, 440.0, 3000.0}, {16000, 1, 600.0, 3000.0}, {16000, 1, 300.0, 3000.0}});
  g.sources[2]->stopped = true;
  ASSERT_EQ(g.Build(), 0);
  g.renderer.PullSamples(5);
  EXPECT_EQ(g.mix.mixFormat(), (MixFormat{48000, 2}));  // it starts at the engine format

  // A stream that turns into 48000 Hz stereo, then ends: the format stays.
  g.sources[2]->stopped = false;
  g.sources[2]->ChangeTone({48000, 2, 1000.0, 3000.0});
  g.renderer.PullSamples(5);
  g.sources[2]->endOfStream = true;
  const auto out = g.renderer.PullSamples(20);
  EXPECT_EQ(g.mix.mixFormat(), (MixFormat{48000, 2}));
  ASSERT_EQ(g.renderer.last->length(), 3840u);
  const auto y = Settled(out, 2, 0, 48000);
  EXPECT_NEAR(dsp_test::ToneAmplitude(y, 440.0, 48000), 3000.0, 300.0);
  EXPECT_NEAR(dsp_test::ToneAmplitude(y, 1000.0, 48000), 0.0, 100.0);
}

TEST(MixerTest, ARendererOfAnotherFormatGetsItThroughThePostConverter) {
  LogCapture log;
  MixGraph g({{48000, 2, 1000.0, 8000.0}}, {{44100, 2}});
  ASSERT_EQ(g.Build(), 0);
  const auto out = g.renderer.PullSamples(50);
  EXPECT_EQ(g.mix.outputFormat(), (MixFormat{44100, 2}));
  EXPECT_TRUE(g.mix.postConversion());
  EXPECT_EQ(g.renderer.last->length(), 882u * 4);
  const auto y = Settled(out, 2, 1, 44100);
  EXPECT_NEAR(dsp_test::EstimateFrequency(y, 44100), 1000.0, 2.0);
  int lines = 0;
  for (const std::string& m : log.messages()) lines += m.find("m_oPostProc") != std::string::npos;
  EXPECT_EQ(lines, 1);
}

TEST(MixerTest, TheSpeakerSwitchSilencesTheVoice) {
  MixGraph g({{16000, 1, 440.0, 3000.0}});
  ASSERT_EQ(g.Build(), 0);
  g.mix.SetOutputMute(true);
  const auto out = g.renderer.PullSamples(10);
  ASSERT_EQ(out.size(), 10u * 1920);
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](int16_t s) { return s == 0; }));
}

TEST(MixerTest, VolumeAndParametersApplyAtTheNextFrame) {
  MixGraph g({{48000, 2, 1000.0, 4000.0}, {48000, 2, 300.0, 4000.0}});
  ASSERT_EQ(g.Build(), 0);
  g.renderer.PullSamples(2);
  EXPECT_EQ(g.mix.SetDspParam("DSP1.0", "weights", -6.0f, 0), 1);
  EXPECT_EQ(g.mix.requestedVolume(), 50);
  EXPECT_FLOAT_EQ(g.mix.mixingState().inputGain[0], 1.0f);
  const auto out = g.renderer.PullSamples(30);
  EXPECT_FLOAT_EQ(g.mix.mixingState().inputGain[0], 0.5f);
  EXPECT_FLOAT_EQ(g.mix.mixingState().inputGain[20], 0.5f);
  EXPECT_NEAR(dsp_test::ToneAmplitude(Settled(out, 2, 0, 48000), 300.0, 48000), 2000.0, 200.0);

  EXPECT_EQ(g.mix.SetDspParam("DSP1.0", "howlingOn", 1.0f, 1), 1);
  EXPECT_EQ(g.mix.SetDspParam("DSP1.0", "unknown", 1.0f, 1), 0);
  EXPECT_EQ(g.mix.SetDspParam("DSP2.0", "weights", 0.0f, 0), 0);
  EXPECT_EQ(g.mix.requestedVolume(), 50);
}

TEST(MixerTest, PinsTakeOnlyTheirTables) {
  CMix mix;
  EXPECT_EQ(mix.inputCount(), CMix::kDefaultInputs);
  EXPECT_EQ(mix.SetInputType(0, Pcm(44100, 1).get()), keld::kGenericError);
  EXPECT_EQ(mix.SetInputType(0, Pcm(8000, 2).get()), 0);
  EXPECT_EQ(mix.SetInputType(6, Pcm(8000, 2).get()), keld::kInvalidArgument);
  EXPECT_EQ(mix.SetOutputType(0, Pcm(11025, 1).get()), 0);
  EXPECT_EQ(mix.outputFormat(), (MixFormat{11025, 1}));
  EXPECT_EQ(mix.SetOutputType(0, Pcm(44000, 1).get()), keld::kGenericError);
  AVScopePtr<CParStrmType> t;
  EXPECT_EQ(mix.GetInputType(0, 6, &t), keld::kNoMoreItems);
  EXPECT_EQ(mix.GetOutputType(0, 27, &t), 0);
  EXPECT_EQ(t->GetAudioFormatPtr()->sampleRate, 9600u);
  EXPECT_EQ(mix.GetOutputType(0, 28, &t), keld::kNoMoreItems);
  uint32_t mode = 0;
  EXPECT_EQ(mix.EnumInStrmMode(0, 0, &mode), 0);
  EXPECT_EQ(mode, PAR_STRM_MODE_PULL);
  EXPECT_EQ(mix.SetOutStrmMode(0, PAR_STRM_MODE_PUSH), keld::kGenericError);
  // The count is bounded by the mixer's inputs.
  mix.SetInputCount(40);
  EXPECT_EQ(mix.inputCount(), CMix::kMaxInputs);
}

TEST(MixerTest, AFrameWithoutRoomIsRefusedAndTheInputsDropped) {
  MixGraph g({{48000, 2, 1000.0, 4000.0}});
  ASSERT_EQ(g.Build(), 0);
  AVScopePtr<CDatBuf> small = node_test::Empty(1000);
  EXPECT_EQ(g.mix.ProcessOutput(0, small.get()), keld::kGenericError);
  EXPECT_EQ(g.mix.ProcessOutput(0, nullptr), keld::kGenericError);
  EXPECT_EQ(g.renderer.Pull(), 0);
  EXPECT_EQ(g.renderer.last->length(), 3840u);
}

struct ChoiceCase {
  const char* name;
  std::vector<MixFormat> accepted;
  MixFormat preferred, expected;
};

TEST(MixFormatTest, TheOutputFormatIsTheNearestAccepted) {
  const ChoiceCase cases[] = {
      {"the preferred one", {{16000, 1}, {48000, 2}}, {48000, 2}, {48000, 2}},
      {"at least as fast and wide: slowest, then narrowest",
       {{96000, 2}, {48000, 2}, {44100, 1}, {48000, 1}},
       {44100, 2},
       {48000, 2}},
      {"faster but narrower: widest, then slowest",
       {{96000, 1}, {48000, 1}, {16000, 2}},
       {44100, 2},
       {48000, 1}},
      {"all slower: fastest, same count first",
       {{16000, 1}, {32000, 1}, {32000, 2}},
       {48000, 2},
       {32000, 2}},
      {"all slower: the smallest count above", {{32000, 1}, {32000, 2}}, {48000, 1}, {32000, 1}},
      {"nothing accepted", {}, {48000, 2}, {48000, 2}},
  };
  for (const ChoiceCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ChooseMixOutputFormat(c.accepted.data(), c.accepted.size(), c.preferred), c.expected);
  }
}

}  // namespace

namespace {

class MixerTapTest : public node_test::ObserverTest {};

TEST_F(MixerTapTest, WithTheSpeakerOffThePlayTapHearsTheVoiceAndTheSpeakersOnlyTheHost) {
  node_test::HostAudio played, host;
  host.frequency = 300.0;
  host.amplitude = 4000.0;
  ASSERT_EQ(observer_->reg(ePlay, &node_test::HostAudio::Receive, &played, 0), 0u);
  ASSERT_EQ(observer_->reg(eMixToPlay, &node_test::HostAudio::Supply, &host, 0), 0u);
  MixGraph g({{16000, 1, 1000.0, 5000.0}});
  ASSERT_EQ(g.Build(), 0);
  g.mix.SetOutputMute(true);
  std::vector<int16_t> out;
  for (int frame = 0; frame < 40; ++frame) {
    observer_->RunTick();
    const auto s = g.renderer.PullSamples(1);
    out.insert(out.end(), s.begin(), s.end());
  }
  observer_->RunTick();
  ASSERT_EQ(out.size(), 40u * 1920);
  const auto speakers = Settled(out, 2, 0, 48000);
  EXPECT_NEAR(dsp_test::ToneAmplitude(speakers, 300.0, 48000), 4000.0, 400.0);
  EXPECT_LT(dsp_test::ToneAmplitude(speakers, 1000.0, 48000), 50.0);
  ASSERT_GE(played.received.size(), 30u * 1920);
  const auto voice = Settled(played.received, 2, 1, 48000);
  EXPECT_NEAR(dsp_test::ToneAmplitude(voice, 1000.0, 48000), 5000.0, 500.0);
  EXPECT_LT(dsp_test::ToneAmplitude(voice, 300.0, 48000), 50.0);
}

}  // namespace
