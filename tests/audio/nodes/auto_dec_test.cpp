// The decoder node at the end of a receive stream: it follows the stream's codec and format,
// passes frames on (silence for an input without audio, zeros while received audio is off),
// reports each user's level, and lets the listeners of received streams see and change each
// member's frame.
#include "audio/nodes/codec/auto_dec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "audio/codec/decoders/decoder_table.h"
#include "audio/graph/result.h"
#include "audio/monitor/data_observer.h"
#include "audio/monitor/engine_stat.h"
#include "node_test_util.h"

namespace {

using node_test::Empty;
using node_test::Frame;
using node_test::Pcm;
using node_test::Samples;

AVScopePtr<CParStrmType> Coded(uint32_t type, uint32_t rate, uint32_t channels) {
  AVScopePtr<CParStrmType> t;
  CreateAudioStrmType(&t, type, rate, channels, 16, kFrame20msUnits, 0);
  return t;
}

// Records the level events that the node sends upstream; everything else fails.
class UpstreamRecorder : public node_test::ScriptedSink {
 public:
  std::vector<std::pair<uint32_t, uintptr_t>> events;
  int32_t NotifyUpstream(uint32_t, uint32_t event, uintptr_t a, uintptr_t) override {
    events.emplace_back(event, a);
    return 0;
  }
};

class AutoDecTest : public testing::Test {
 protected:
  AutoDecTest() {
    stat_ = CKELDEngineStat::CreateInstance(clock_);
    decoder_.SetNotify(&upstream_);
  }
  ~AutoDecTest() override { CKELDEngineStat::DestroyEngineStatInstance(); }

  // Links the node as a graph would: coded input, PCM output of the same format.
  void Start(uint32_t type, uint32_t rate, uint32_t channels) {
    const AVScopePtr<CParStrmType> in = Coded(type, rate, channels);
    ASSERT_EQ(decoder_.SetInputType(0, in.get()), 0);
    const AVScopePtr<CParStrmType> out = Pcm(rate, channels);
    ASSERT_EQ(decoder_.SetOutputType(0, out.get()), 0);
    ASSERT_EQ(decoder_.StartParser(), 0);
  }

  // Passes one decoded frame through; the output buffer starts out full of stale bytes.
  AVScopePtr<CDatBuf> Pass(const AVScopePtr<CDatBuf>& in, int32_t* result = nullptr) {
    EXPECT_EQ(decoder_.ProcessInput(0, in.get()), 0);
    AVScopePtr<CDatBuf> out = Empty(LargestDecodedFrameBytes());
    std::fill_n(out->data(), out->capacity(), 0x55);
    const int32_t r = decoder_.ProcessOutput(0, out.get());
    if (result) *result = r;
    return out;
  }

  ManualClock clock_;
  CKELDEngineStat* stat_;
  UpstreamRecorder upstream_;
  CAutoDec decoder_;
};

std::vector<int16_t> Ramp(size_t n, int16_t step) {
  std::vector<int16_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<int16_t>((i % 64) * step - 32 * step);
  return v;
}

TEST_F(AutoDecTest, FollowsAFormatChangeOfTheStream) {
  Start(kStrmTypeOpus, 48000, 2);
  EXPECT_EQ(decoder_.CurrentRow(), 5);
  EXPECT_EQ(Samples(Pass(Frame(Ramp(1920, 100))).get()), Ramp(1920, 100));

  AVScopePtr<CDatBuf> in = Frame(Ramp(320, 50));
  in->flags = DBF_TYPE_CHANGED;
  const AVScopePtr<CParStrmType> mono16 = Coded(kStrmTypeOpus, 16000, 1);
  in->SetStrmType(mono16.get());
  AVScopePtr<CDatBuf> out = Pass(in);
  EXPECT_EQ(decoder_.CurrentRow(), 4);
  ASSERT_TRUE(out->flags & DBF_TYPE_CHANGED);
  ASSERT_TRUE(out->strmType());
  EXPECT_TRUE(out->strmType()->IsAudioPcm());
  EXPECT_EQ(out->strmType()->GetAudioFormatPtr()->sampleRate, 16000u);
  EXPECT_EQ(out->strmType()->GetAudioFormatPtr()->channels, 1u);
  EXPECT_EQ(Samples(out.get()), Ramp(320, 50));
  // Announced once.
  EXPECT_FALSE(Pass(Frame(Ramp(320, 50)))->flags & DBF_TYPE_CHANGED);
}

TEST_F(AutoDecTest, AnInputWithoutAudioPlaysSilenceNotStaleBytes) {
  Start(kStrmTypeSilk, 16000, 1);
  AVScopePtr<CDatBuf> out = Pass(Frame({}));
  EXPECT_EQ(Samples(out.get()), std::vector<int16_t>(320, 0));
  // An end of stream produces nothing at all.
  AVScopePtr<CDatBuf> eos = CDatBuf::Create();
  eos->flags = DBF_EOS;
  int32_t result = 0;
  Pass(eos, &result);
  EXPECT_EQ(result, keld::kNeedInput);
  // No level event for an empty frame, and no division by its zero samples.
  EXPECT_TRUE(upstream_.events.empty());
}

TEST_F(AutoDecTest, ReportsLevelsAndSilencesTheStreamWhileReceivedAudioIsOff) {
  Start(kStrmTypeSilk, 16000, 1);
  const uint64_t user = (uint64_t{3} << 32) | 44;
  stat_->addDeleteDecChannel(2, true, user);
  AVScopePtr<CDatBuf> in = Frame(std::vector<int16_t>(320, -300));
  in->userId = user;
  AVScopePtr<CDatBuf> out = Pass(in);
  EXPECT_EQ(out->userId, user);
  EXPECT_EQ(stat_->GetDecChannelValue(44, 3), 300u);
  ASSERT_EQ(upstream_.events.size(), 1u);
  EXPECT_EQ(upstream_.events[0].first, kDecLevelEvent);
  EXPECT_EQ(upstream_.events[0].second, static_cast<uintptr_t>(300.0 * 300.0 / 32767.0));

  stat_->EnableNetStream(false);
  AVScopePtr<CDatBuf> again = Frame(std::vector<int16_t>(320, 1234));
  again->userId = user;
  AVScopePtr<CDatBuf> silent = Pass(again);
  EXPECT_EQ(Samples(silent.get()), std::vector<int16_t>(320, 0));  // length kept, zeros
  EXPECT_EQ(stat_->GetDecChannelValue(44, 3), 1234u);              // the level still counts
}

struct Heard {
  int calls = 0;
  uint32_t high = 0, low = 0;
};
Heard g_heard;

int32_t HalveNetStream(int32_t, int16_t* data, uint32_t* len, CKELDDataInterface::audio_param*,
                       CKELDDataInterface::extra_param* extra) {
  ++g_heard.calls;
  g_heard.high = extra->uinHigh;
  g_heard.low = extra->uinLow;
  for (uint32_t i = 0; i < *len / 2; ++i) data[i] = static_cast<int16_t>(data[i] / 2);
  return 0;
}

TEST_F(AutoDecTest, ListenersOfReceivedStreamsSeeAndChangeEachMembersFrame) {
  CKELDDataObserver* observer = CKELDDataObserver::CreateInstance(clock_);
  ASSERT_TRUE(observer);
  g_heard = {};
  ASSERT_EQ(observer->reg(eNetStream, HalveNetStream, nullptr, 0), 0u);
  ASSERT_EQ(observer->Start(), 0u);  // frames are handed over only while it runs
  Start(kStrmTypeOpus, 48000, 2);

  AVScopePtr<CDatBuf> anonymous = Frame(std::vector<int16_t>(1920, 1000));
  EXPECT_EQ(Samples(Pass(anonymous).get()), std::vector<int16_t>(1920, 1000));
  EXPECT_EQ(g_heard.calls, 0);  // a frame without a user is not handed over

  AVScopePtr<CDatBuf> in = Frame(std::vector<int16_t>(1920, 1000));
  in->userId = (uint64_t{9} << 32) | 77;
  AVScopePtr<CDatBuf> out = Pass(in);
  EXPECT_EQ(g_heard.calls, 1);
  EXPECT_EQ(g_heard.high, 9u);
  EXPECT_EQ(g_heard.low, 77u);
  EXPECT_EQ(Samples(out.get()), std::vector<int16_t>(1920, 500));
  observer->Stop();
  observer->unreg(eNetStream, HalveNetStream, 0);
  CKELDDataObserver::DestroyInstance();
}

TEST_F(AutoDecTest, TypesEventsAndStatistics) {
  // The seven coded rows on the input, their PCM on the output.
  for (uint32_t i = 0; i < 7; ++i) {
    AVScopePtr<CParStrmType> in, out;
    ASSERT_EQ(decoder_.GetInputType(0, i, &in), 0);
    ASSERT_EQ(decoder_.GetOutputType(0, i, &out), 0);
    EXPECT_EQ(in->GetType(), DecoderTable()[i].type);
    EXPECT_TRUE(out->IsAudioPcm());
    EXPECT_EQ(out->GetAudioFormatPtr()->sampleRate, DecoderTable()[i].rateHz);
  }
  AVScopePtr<CParStrmType> none;
  EXPECT_EQ(decoder_.GetInputType(0, 7, &none), keld::kNoMoreItems);
  AllocProps props;
  ASSERT_EQ(decoder_.GetOutAllocProps(0, &props), 0);
  EXPECT_EQ(props.size, 3840u);
  EXPECT_EQ(decoder_.GetInAllocProps(1, &props), keld::kInvalidArgument);

  // Only event 2 with 0 is taken.
  EXPECT_EQ(decoder_.NotifyInPins(0, kDecAcceptedEvent, 0, 0), 0);
  EXPECT_EQ(decoder_.NotifyInPins(0, kDecAcceptedEvent, 1, 0), -1);
  EXPECT_EQ(decoder_.NotifyInPins(0, 5, 0, 0), -1);

  // A type of another category is refused and recorded; an unknown audio format is refused.
  AVScopePtr<CParStrmType> video;
  CParStrmType::CreateInstance(&video);
  video->SetCategory(kStrmCatVideo);
  AudioFormat f{.sampleRate = 16000, .bitsPerSample = 16, .channels = 1};
  video->SetAudioFormat(&f);
  EXPECT_EQ(decoder_.SetInputType(0, video.get()), -1);
  EXPECT_EQ(decoder_.GetErrorFlags(), 0xFFFFFFFFu);
  const AVScopePtr<CParStrmType> odd = Coded(kStrmTypeOpus, 44100, 1);
  EXPECT_EQ(decoder_.SetInputType(0, odd.get()), -1);
  EXPECT_EQ(decoder_.CurrentRow(), -1);

  // Without a codec the statistics are zeros; with one, the codec's figures.
  EXPECT_EQ(decoder_.GetDecStats().lostFrames, 0u);
  Start(kStrmTypeSilk, 8000, 1);
  EXPECT_EQ(decoder_.CurrentRow(), 2);
  EXPECT_EQ(stat_->Channel(0).codecType, static_cast<int32_t>(kStrmTypeSilk));
  EXPECT_EQ(stat_->Channel(19).rateHz, 8000);
  const DecoderStats stats = decoder_.GetDecStats();
  EXPECT_EQ(stats.bursts, 0u);
  EXPECT_EQ(stats.lostFrames, 0u);
  decoder_.StopParser();
  EXPECT_EQ(decoder_.GetCodecStatus(), 0u);
}

}  // namespace
