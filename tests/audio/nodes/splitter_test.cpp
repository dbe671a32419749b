// The splitter: fan-out into bounded queues, the type that every output accepts, and the
// type change that the next frame carries.
#include "audio/nodes/splitter.h"

#include <gtest/gtest.h>

#include "audio/dsp/signal_util.h"
#include "audio/nodes/mixer.h"
#include "node_test_util.h"
#include "pcm_graph.h"

namespace {

using node_test::Frame;
using node_test::Pcm;

// The sink answers for what lies downstream, with one list of types per output. It is declared
// first so that it outlives the splitter that was given its address.
class SplitterTest : public ::testing::Test {
 protected:
  void SetUp() override { tee_.SetNotify(&sink_); }

  // Puts the number in both the time stamp and the first sample, so that a test can check a
  // frame's properties and its payload separately.
  AVScopePtr<CDatBuf> Numbered(uint64_t n) {
    AVScopePtr<CDatBuf> b = Frame({static_cast<int16_t>(n), 0});
    b->timeStamp = n;
    return b;
  }

  node_test::ScriptedSink sink_;
  CTee tee_;
};

// Output 0 is drained after each frame while output 1 is left alone. The eleventh frame exceeds
// the bound of ten, so output 1 loses its oldest, frame 1, and holds 2 to 11, while the input
// still returns 0.
TEST_F(SplitterTest, AnUndrainedOutputKeepsTheNewestTenWithoutHoldingBackTheOther) {
  for (uint64_t n = 1; n <= 11; ++n) {
    ASSERT_EQ(tee_.ProcessInput(0, Numbered(n).get()), 0);
    AVScopePtr<CDatBuf> out = CDatBuf::Create();
    ASSERT_EQ(tee_.ProcessOutput(0, out.get()), 0);
    EXPECT_EQ(out->timeStamp, n);
    EXPECT_EQ(node_test::Samples(out.get())[0], static_cast<int16_t>(n));
  }
  EXPECT_EQ(tee_.QueuedFrames(0), 0u);
  ASSERT_EQ(tee_.QueuedFrames(1), 10u);
  for (uint64_t n = 2; n <= 11; ++n) {
    AVScopePtr<CDatBuf> out = CDatBuf::Create();
    ASSERT_EQ(tee_.ProcessOutput(1, out.get()), 0);
    EXPECT_EQ(out->timeStamp, n);
  }

  // An empty queue asks for input and leaves the caller's buffer as it was.
  AVScopePtr<CDatBuf> untouched = Frame({7, 7});
  untouched->timeStamp = 99;
  EXPECT_EQ(tee_.ProcessOutput(1, untouched.get()), keld::kNeedInput);
  EXPECT_EQ(untouched->timeStamp, 99u);
  EXPECT_EQ(untouched->length(), 4u);
  // Outputs are numbered 0 and 1 and the only input is 0, so these are the first pins out of
  // range.
  EXPECT_EQ(tee_.ProcessOutput(2, untouched.get()), keld::kInvalidArgument);
  EXPECT_EQ(tee_.ProcessInput(1, untouched.get()), keld::kInvalidArgument);
}

TEST_F(SplitterTest, StopReleasesEveryQueuedFrame) {
  AVScopePtr<CDatBuf> frame = Numbered(1);
  tee_.ProcessInput(0, frame.get());
  tee_.ProcessInput(0, frame.get());
  // The queues hold references to the pushed frame, not copies: two pushes into two queues make
  // four, and the test's own makes five.
  EXPECT_EQ(frame->RefCountForTest(), 5u);
  EXPECT_EQ(tee_.StopParser(), 0);
  EXPECT_EQ(frame->RefCountForTest(), 1u);
  EXPECT_EQ(tee_.QueuedFrames(0) + tee_.QueuedFrames(1), 0u);
}

// The order of the expected rates counts too and follows output 0: {48000, 44100, 16000} against
// {16000, 48000} gives {48000, 16000}. A silent output 1 sets no limit, but a silent output 0
// leaves no candidates.
struct CandidateCase {
  const char* name;
  std::vector<uint32_t> out0, out1;  // rates of 16-bit stereo types
  std::vector<uint32_t> expected;
};

TEST_F(SplitterTest, CandidatesAreTheTypesOfOutputZeroThatEveryOtherOutputAccepts) {
  const CandidateCase cases[] = {
      {"both lists", {48000, 44100, 16000}, {16000, 48000}, {48000, 16000}},
      {"output 1 silent", {48000, 44100}, {}, {48000, 44100}},
      {"output 0 silent", {}, {48000}, {}},
      {"nothing shared", {48000}, {44100}, {}},
  };
  for (const CandidateCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new splitter for each case keeps the candidates of the case before out of the result; only
    // the sink is shared, and its lists are refilled before the start.
    CTee tee;
    tee.SetNotify(&sink_);
    sink_.downstream.assign(2, {});
    for (uint32_t r : c.out0) sink_.downstream[0].push_back(Pcm(r, 2));
    for (uint32_t r : c.out1) sink_.downstream[1].push_back(Pcm(r, 2));
    ASSERT_EQ(tee.StartParser(), 0);
    std::vector<uint32_t> got;
    // Only kNoMoreItems ends the list; another non-zero code fails the test instead of looping on.
    for (uint32_t i = 0;; ++i) {
      AVScopePtr<CParStrmType> t;
      const int32_t r = tee.GetInputType(0, i, &t);
      if (r == keld::kNoMoreItems) break;
      ASSERT_EQ(r, 0);
      got.push_back(t->GetAudioFormatPtr()->sampleRate);
    }
    EXPECT_EQ(got, c.expected);
  }
}

TEST_F(SplitterTest, WithoutCandidatesAnOutputTakesAnyTypeButTheInputNone) {
  sink_.downstream.assign(2, {});
  ASSERT_EQ(tee_.StartParser(), 0);
  AVScopePtr<CParStrmType> t;
  EXPECT_EQ(tee_.GetInputType(0, 0, &t), keld::kNoMoreItems);
  // The same type goes to both sides: an output has nothing to check it against, while the input
  // takes only a candidate and there is none.
  EXPECT_EQ(tee_.SetOutputType(0, Pcm(22050, 1).get()), 0);
  EXPECT_EQ(tee_.SetInputType(0, Pcm(22050, 1).get()), keld::kGenericError);
  // The input stays unset: the output side still offers the candidates, not an input type.
  EXPECT_EQ(tee_.GetOutputType(1, 0, &t), keld::kNoMoreItems);
  EXPECT_EQ(tee_.GetOutputType(2, 0, &t), keld::kInvalidArgument);
}

TEST_F(SplitterTest, ANewInputTypeTravelsWithTheNextFrameOnly) {
  sink_.downstream = {{Pcm(48000, 2), Pcm(16000, 1)}, {Pcm(16000, 1), Pcm(48000, 2)}};
  ASSERT_EQ(tee_.SetOutputType(0, Pcm(48000, 2).get()), 0);
  ASSERT_EQ(tee_.SetOutputType(1, Pcm(48000, 2).get()), 0);
  // The input may differ from what the outputs were set to earlier: 16000 Hz mono is in both
  // lists, though both outputs hold 48000 Hz stereo.
  ASSERT_EQ(tee_.SetInputType(0, Pcm(16000, 1).get()), 0);
  // Once the input is set, the outputs offer it alone and refuse anything else.
  AVScopePtr<CParStrmType> offered;
  ASSERT_EQ(tee_.GetOutputType(0, 0, &offered), 0);
  EXPECT_EQ(offered->GetAudioFormatPtr()->sampleRate, 16000u);
  EXPECT_EQ(tee_.GetOutputType(0, 1, &offered), keld::kNoMoreItems);
  EXPECT_EQ(tee_.SetOutputType(1, Pcm(48000, 2).get()), keld::kGenericError);

  AVScopePtr<CDatBuf> first = Numbered(1);
  first->flags = DBF_PACKET;
  tee_.ProcessInput(0, first.get());
  // The splitter marks the pushed buffer itself, adding its flag to those already there, so the
  // change reaches a reader of either queue together with the first frame it applies to.
  EXPECT_EQ(first->flags, DBF_PACKET | DBF_TYPE_CHANGED);
  ASSERT_NE(first->strmType(), nullptr);
  EXPECT_EQ(first->strmType()->GetAudioFormatPtr()->channels, 1u);

  AVScopePtr<CDatBuf> second = Numbered(2);
  // The first frame used up the pending change, so this one must pass with neither flag nor type.
  tee_.ProcessInput(0, second.get());
  EXPECT_EQ(second->flags, 0u);
  EXPECT_EQ(second->strmType(), nullptr);

  // A frame that already carries a type keeps it.
  tee_.SetInputType(0, Pcm(48000, 2).get());
  AVScopePtr<CDatBuf> carried = Numbered(3);
  AVScopePtr<CParStrmType> own = Pcm(16000, 1);
  carried->flags = DBF_TYPE_CHANGED;
  carried->SetStrmType(own.get());
  tee_.ProcessInput(0, carried.get());
  EXPECT_EQ(carried->strmType(), own.get());
}

TEST_F(SplitterTest, ModesFollowTheOtherSide) {
  uint32_t mode = 0;
  EXPECT_EQ(tee_.EnumInStrmMode(0, 0, &mode), 0);
  EXPECT_EQ(mode, PAR_STRM_MODE_PUSH);
  // A pulled output needs a pulled input, so from here on the input offers pull first and refuses
  // push.
  ASSERT_EQ(tee_.SetOutStrmMode(0, PAR_STRM_MODE_PULL), 0);
  EXPECT_EQ(tee_.EnumInStrmMode(0, 0, &mode), 0);
  EXPECT_EQ(mode, PAR_STRM_MODE_PULL);
  EXPECT_EQ(tee_.SetInStrmMode(0, PAR_STRM_MODE_PUSH), keld::kGenericError);
  EXPECT_EQ(tee_.SetInStrmMode(0, PAR_STRM_MODE_PULL), 0);
  // The second argument is an index into the modes allowed at the moment; with a pulled input,
  // pull is the second choice of output 1.
  EXPECT_EQ(tee_.EnumOutStrmMode(1, 1, &mode), 0);
  EXPECT_EQ(mode, PAR_STRM_MODE_PULL);

  // A pushed input leaves the outputs push alone, so index 1 is already past the end.
  CTee pushed;
  pushed.SetInStrmMode(0, PAR_STRM_MODE_PUSH);
  EXPECT_EQ(pushed.EnumOutStrmMode(0, 1, &mode), keld::kNoMoreItems);
  EXPECT_EQ(pushed.SetOutStrmMode(1, PAR_STRM_MODE_PULL), keld::kGenericError);
  EXPECT_EQ(pushed.SetOutStrmMode(1, PAR_STRM_MODE_PUSH), 0);
}

TEST(SplitterTypeTest, EqualityLooksAtWhatTheCategoryDefines) {
  AVScopePtr<CParStrmType> a, b;
  CreateAudioStrmType(&a, kStrmTypeOpus, 48000, 2, 16, kFrame20msUnits, 32000);
  CreateAudioStrmType(&b, kStrmTypeOpus, 48000, 2, 16, 2 * kFrame20msUnits, 64000);
  EXPECT_TRUE(CTee::SameType(a.get(), b.get()));  // duration and bit rate do not count
  EXPECT_FALSE(CTee::SameType(Pcm(48000, 2).get(), Pcm(48000, 2, 24).get()));
  EXPECT_FALSE(CTee::SameType(a.get(), Pcm(48000, 2).get()));
  EXPECT_FALSE(CTee::SameType(a.get(), nullptr));

  AudioFormat f{640, 480, 3};
  a->SetCategory(kStrmCatVideo);
  b->SetCategory(kStrmCatVideo);
  a->SetAudioFormat(&f);
  // The two records differ in extraWide alone, which is enough to make video types unequal.
  f.extraWide = 1;
  b->SetAudioFormat(&f);
  EXPECT_FALSE(CTee::SameType(a.get(), b.get()));
  // The unequal records stay in place, but for the mux category they do not count.
  a->SetCategory(kStrmCatMux);
  b->SetCategory(kStrmCatMux);
  EXPECT_TRUE(CTee::SameType(a.get(), b.get()));
}

// The render side as the voice room links it: the splitter's outputs first, then the mixer into
// it. The speakers pull output 0; each pulled frame is pushed on to the echo reference too.
TEST(SplitterGraphTest, TheSpeakersAndTheEchoReferenceGetTheSameMix) {
  node_test::ToneSource voice({16000, 1, 700.0, 6000.0});
  CMix mix;
  mix.SetInputCount(1);
  mix.SetOutputMute(false);
  CTee tee;
  node_test::PullRenderer speakers({{48000, 2}, {44100, 2}});
  node_test::PushSink reference;
  // Declared after the nodes it links, so it is destroyed before them.
  CTopo topo;
  topo.Init();
  CTopoNode* v = topo.AddNode(&voice);
  CTopoNode* m = topo.AddNode(&mix);
  CTopoNode* t = topo.AddNode(&tee);
  // The splitter's input takes only types that its outputs can pass on, so the mixer has to wait
  // until both outputs are linked.
  ASSERT_EQ(topo.Link(t, 0, topo.AddNode(&speakers), 0, nullptr, PAR_STRM_MODE_NONE), 0);
  ASSERT_EQ(topo.Link(t, 1, topo.AddNode(&reference), 0, nullptr, PAR_STRM_MODE_NONE), 0);
  ASSERT_EQ(topo.Link(m, 0, t, 0, nullptr, PAR_STRM_MODE_NONE), 0);
  ASSERT_EQ(topo.Link(v, 0, m, 0, nullptr, PAR_STRM_MODE_PULL), 0);
  ASSERT_EQ(topo.Start(), 0);
  const auto played = speakers.PullSamples(25);
  // A pull brings 20 ms: 960 samples for each of two channels at 48000 Hz, 1920 in all.
  EXPECT_EQ(played.size(), 25u * 1920);
  EXPECT_EQ(reference.received, played);
  const auto y = dsp_test::Channel(played, 2, 1);
  // Leaves out the first 100 ms, where the tone is still starting. A 16000 Hz voice passed on
  // without resampling would read as 2100 Hz here.
  EXPECT_NEAR(dsp_test::EstimateFrequency({y.begin() + 4800, y.end()}, 48000), 700.0, 1.0);
  EXPECT_EQ(tee.QueuedFrames(0) + tee.QueuedFrames(1), 0u);
  topo.Stop();
  topo.Uninit();
}

}  // namespace
