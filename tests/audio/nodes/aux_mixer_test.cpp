// The auxiliary mixer of the send path: the microphone switch, the host's send audio added
// within the 16-bit range and within the output buffer, the synchronous taps, the send level
// and the format that a frame carries.
#include "audio/nodes/aux_mixer.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "audio/graph/log_capture.h"
#include "node_test_util.h"
#include "observer_fixture.h"

namespace {

using node_test::Empty;
using node_test::Frame;
using node_test::HostAudio;
using node_test::Pcm;

constexpr uint32_t kFrameSamples = 1920;  // 20 ms of 48000 Hz stereo

// The observer's own gain and limiter stages hold back the first samples of every frame it
// passes on (their look-ahead); the tests read the middle of a frame.
int16_t Middle(const CDatBuf* b) { return node_test::Samples(b)[kFrameSamples / 2]; }

class AuxMixerTest : public node_test::ObserverTest {
 protected:
  void SetUp() override {
    ObserverTest::SetUp();
    aux_ = std::make_unique<CAuxInMix>();
    aux_->SetInputType(0, Pcm(48000, 2).get());
  }
  void TearDown() override {
    aux_.reset();
    ObserverTest::TearDown();
  }

  // One frame through the node; the output buffer it came out in.
  AVScopePtr<CDatBuf> Pass(AVScopePtr<CDatBuf> in, uint32_t outCapacity = 3840) {
    EXPECT_EQ(aux_->ProcessInput(0, in.get()), 0);
    AVScopePtr<CDatBuf> out = Empty(outCapacity);
    EXPECT_EQ(aux_->ProcessOutput(0, out.get()), 0);
    return out;
  }
  // Registers the host's send audio and lets the observer queue it.
  void SupplyToSend(HostAudio* host) {
    ASSERT_EQ(observer_->reg(eMixToSend, &HostAudio::Supply, host, 0), 0u);
    observer_->RunTick();
  }

  std::unique_ptr<CAuxInMix> aux_;
};

TEST_F(AuxMixerTest, AClosedMicrophoneSendsSilenceOrOnlyTheHostAudio) {
  AVScopePtr<CDatBuf> in = Frame(std::vector<int16_t>(kFrameSamples, 5000));
  in->timeStamp = 777;
  AVScopePtr<CDatBuf> out = Pass(in);
  EXPECT_EQ(out->timeStamp, 777u);
  ASSERT_EQ(out->length(), 3840u);
  auto s = node_test::Samples(out.get());
  EXPECT_TRUE(std::all_of(s.begin(), s.end(), [](int16_t v) { return v == 0; }));

  HostAudio host;
  host.level = 1234;
  SupplyToSend(&host);
  out = Pass(Frame(std::vector<int16_t>(kFrameSamples, 5000)));
  EXPECT_EQ(Middle(out.get()), 1234);
  EXPECT_EQ(node_test::Samples(out.get()).back(), 1234);

  aux_->SetMicOpen(true);
  observer_->RunTick();
  out = Pass(Frame(std::vector<int16_t>(kFrameSamples, 5000)));
  EXPECT_EQ(Middle(out.get()), 6234);
  // The send level is the peak of what was sent.
  EXPECT_EQ(stat_->GetSendStreamLevel(), 6234u);
}

TEST_F(AuxMixerTest, SumsStayWithinPlusMinus32767) {
  struct Case {
    int16_t voice, host, expected;
  };
  // The plain sum first: the observer's limiter then needs time to recover from full scale.
  const Case cases[] = {{-20000, 5000, -15000}, {32767, 32767, 32767}, {-32768, -32768, -32767}};
  aux_->SetMicOpen(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.voice);
    HostAudio host;
    host.level = c.host;
    SupplyToSend(&host);
    AVScopePtr<CDatBuf> out = Pass(Frame(std::vector<int16_t>(kFrameSamples, c.voice)));
    EXPECT_EQ(Middle(out.get()), c.expected);
    observer_->unreg(eMixToSend, &HostAudio::Supply, 0);
  }
}

TEST_F(AuxMixerTest, TheMixStaysWithinItsOutputBuffer) {
  aux_->SetMicOpen(true);
  HostAudio host;
  host.level = 100;
  SupplyToSend(&host);
  ASSERT_EQ(observer_->reg(eSyncMixtosend, &HostAudio::Supply, &host, 0), 0u);

  // 20 ms of 96000 Hz stereo is twice the output buffer the graph hands out here, and 20 ms of
  // 192000 Hz stereo twice the fill buffer of the synchronous source: neither is mixed.
  for (const uint32_t rate : {96000u, 192000u}) {
    SCOPED_TRACE(rate);
    AVScopePtr<CDatBuf> carried = Frame(std::vector<int16_t>(rate / 50 * 2, 300));
    carried->flags = DBF_TYPE_CHANGED;
    carried->SetStrmType(Pcm(rate, 2).get());
    const int callsBefore = host.calls;
    AVScopePtr<CDatBuf> out = Pass(carried, 3840);
    EXPECT_EQ(out->length(), rate / 50 * 4);
    const auto s = node_test::Samples(out.get());
    EXPECT_TRUE(std::all_of(s.begin(), s.end(), [](int16_t v) { return v == 300; }));
    EXPECT_EQ(host.calls, callsBefore);  // the synchronous callback was not asked either
  }

  // The usual frame gets both.
  aux_->SetInputType(0, Pcm(48000, 2).get());
  AVScopePtr<CDatBuf> out = Pass(Frame(std::vector<int16_t>(kFrameSamples, 300)));
  EXPECT_EQ(Middle(out.get()), 500);
}

TEST_F(AuxMixerTest, TheFinalFrameIsPublishedAndChangedInPlace) {
  aux_->SetMicOpen(true);
  HostAudio sent, changer;
  ASSERT_EQ(observer_->reg(eSend, &HostAudio::Receive, &sent, 0), 0u);
  ASSERT_EQ(observer_->reg(eSrcSyncSend, &HostAudio::Negate, &changer, 0), 0u);
  AVScopePtr<CDatBuf> out = Pass(Frame(std::vector<int16_t>(kFrameSamples, 2000)));
  // The in-place callback changes what goes on to the encoder; the host's copy was taken before.
  EXPECT_EQ(Middle(out.get()), -2000);
  observer_->RunTick();
  ASSERT_EQ(sent.received.size(), kFrameSamples);
  EXPECT_EQ(sent.received[kFrameSamples / 2], 2000);
}

TEST_F(AuxMixerTest, TheEndOfTheStreamPassesUntouched) {
  HostAudio host, sent;
  host.level = 99;
  SupplyToSend(&host);
  ASSERT_EQ(observer_->reg(eSend, &HostAudio::Receive, &sent, 0), 0u);
  AVScopePtr<CDatBuf> eos = Frame(std::vector<int16_t>(4, 7));
  eos->flags = DBF_EOS;
  AVScopePtr<CDatBuf> out = Pass(eos);
  EXPECT_EQ(out->flags, DBF_EOS);
  EXPECT_EQ(node_test::Samples(out.get()), (std::vector<int16_t>(4, 7)));
  observer_->RunTick();
  EXPECT_TRUE(sent.received.empty());

  AVScopePtr<CDatBuf> idle = Empty(3840);
  EXPECT_EQ(aux_->ProcessOutput(0, idle.get()), keld::kNoMoreItems);
}

TEST_F(AuxMixerTest, ACarriedTypeReplacesTheStoredOneOnlyForANewRateOrWidth) {
  LogCapture log;
  AVScopePtr<CDatBuf> deeper = Frame(std::vector<int16_t>(kFrameSamples, 0));
  deeper->flags = DBF_TYPE_CHANGED;
  deeper->SetStrmType(Pcm(48000, 2, 24).get());
  const CParStrmType* before = aux_->storedType();
  Pass(deeper);
  EXPECT_TRUE(log.Contains("AVCheckInputType: 48000 -- 2"));
  EXPECT_EQ(aux_->storedType(), before);

  AVScopePtr<CDatBuf> narrow = Frame(std::vector<int16_t>(320, 0));
  narrow->flags = DBF_TYPE_CHANGED;
  narrow->SetStrmType(Pcm(16000, 1).get());
  Pass(narrow);
  ASSERT_NE(aux_->storedType(), nullptr);
  EXPECT_EQ(aux_->storedType()->GetAudioFormatPtr()->sampleRate, 16000u);
  AllocProps props;
  ASSERT_EQ(aux_->GetInAllocProps(0, &props), 0);
  EXPECT_EQ(props.size, 640u);
  AVScopePtr<CParStrmType> offered;
  EXPECT_EQ(aux_->GetOutputType(0, 0, &offered), 0);
  EXPECT_EQ(offered->GetAudioFormatPtr()->channels, 1u);
  EXPECT_EQ(aux_->GetOutputType(0, 1, &offered), keld::kNoMoreItems);
}

TEST_F(AuxMixerTest, EveryHundredthFailedReadIsLogged) {
  LogCapture log;
  HostAudio host;
  ASSERT_EQ(observer_->reg(eMixToSend, &HostAudio::Supply, &host, 0), 0u);
  // No tick runs: every read finds the ring empty. Whatever count earlier tests left behind,
  // 200 failures reach the hundredth exactly twice.
  for (int i = 0; i < 200; ++i) Pass(Frame(std::vector<int16_t>(kFrameSamples, 0)));
  int lines = 0;
  for (const std::string& m : log.messages())
    lines += m.find("indev pull mixtosend") != std::string::npos;
  EXPECT_EQ(lines, 2);
}

}  // namespace
