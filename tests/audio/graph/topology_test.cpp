// Graph nodes, links and the topology's start and stop phases.
#include "audio/graph/topology.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "audio/graph/log.h"
#include "log_capture.h"
#include "platform/os/clock.h"
#include "platform/os/thread.h"
#include "script_node.h"
#include "support/wait_for.h"

namespace {

// Only the rate varies between these types (stereo, 16 bits, 20 ms frames are fixed), so a node
// that accepts or refuses by rate is enough to steer a negotiation.
AVScopePtr<CParStrmType> Pcm(uint32_t rate) {
  AVScopePtr<CPCMStrmType> t;
  CPCMStrmType::CreatePCM(&t, rate, 2, 16, kFrame20msUnits);
  return t;
}

AVScopePtr<CParStrmType> Opus() {
  AVScopePtr<CParStrmType> t;
  CreateAudioStrmType(&t, kStrmTypeOpus, 48000, 2, 16, kFrame20msUnits, 32000);
  return t;
}

// Keeps the node names of one phase, in journal order. An entry is the node's name, a dot and the
// phase, so "A.start" filtered by "start" gives "A".
Journal Only(const Journal& journal, const std::string& phase) {
  Journal out;
  for (const std::string& e : journal) {
    // The entry must be strictly longer than the phase, or the unsigned index of the dot below
    // would wrap. The dot test keeps a phase from matching the tail of a longer word.
    if (e.size() > phase.size() && e.compare(e.size() - phase.size(), phase.size(), phase) == 0 &&
        e[e.size() - phase.size() - 1] == '.') {
      out.push_back(e.substr(0, e.size() - phase.size() - 1));
    }
  }
  return out;
}

// capture -> A -> B -> net sink, and net source -> C -> render device; the capture device is
// added before the network source.
struct VoiceShapedGraph {
  // Declaration order matters here: the nodes hold the journal's address and the topology holds
  // the nodes' addresses. Members are destroyed in reverse, so each one goes before what it points
  // to.
  Journal journal;
  // The two numbers after the journal are the input and output pin counts. The nodes that leave
  // them out are linked on both sides below.
  ScriptNode capture{"cap", &journal, 0, 1, 25};
  ScriptNode a{"A", &journal};
  ScriptNode b{"B", &journal};
  ScriptNode netSink{"sink", &journal, 1, 0, 2};
  ScriptNode netSrc{"src", &journal, 0, 1, 9};
  ScriptNode c{"C", &journal};
  ScriptNode render{"render", &journal, 1, 0, 38};
  CTopo topo;
  CTopoNode *nCapture, *nA, *nB, *nSink, *nSrc, *nC, *nRender;

  VoiceShapedGraph() {
    topo.Init();
    nCapture = topo.AddNode(&capture);
    nA = topo.AddNode(&a);
    nB = topo.AddNode(&b);
    nSink = topo.AddNode(&netSink);
    nSrc = topo.AddNode(&netSrc);
    nC = topo.AddNode(&c);
    nRender = topo.AddNode(&render);
    AVScopePtr<CParStrmType> t = Pcm(48000);
    // Mode 0 leaves the choice of push or pull to the link. The checks do not abort the
    // constructor, so a failed link shows up as a test failure beside whatever follows from it.
    EXPECT_EQ(topo.LinkDefault(nCapture, nA, t.get(), 0), 0);
    EXPECT_EQ(topo.LinkDefault(nA, nB, t.get(), 0), 0);
    EXPECT_EQ(topo.LinkDefault(nB, nSink, t.get(), 0), 0);
    EXPECT_EQ(topo.LinkDefault(nSrc, nC, t.get(), 0), 0);
    EXPECT_EQ(topo.LinkDefault(nC, nRender, t.get(), 0), 0);
  }
  // Runs while all seven nodes still exist, because a destructor's body comes before the
  // destruction of the members.
  ~VoiceShapedGraph() { topo.Uninit(); }
  std::vector<CTopoNode*> all() { return {nCapture, nA, nB, nSink, nSrc, nC, nRender}; }
};

// Each chain is walked from its consuming end back to its source, so a node is ready before
// anything upstream can send to it. The stop order is the exact mirror, with the two chains
// swapped as well.
const Journal kStartOrder = {"sink", "B", "A", "cap", "render", "C", "src"};
const Journal kStopOrder = {"src", "C", "render", "cap", "A", "B", "sink"};

// Compares the whole journal, 3 phases times 7 nodes or 21 entries, so it pins both the order
// within a phase and the rule that a phase finishes on every node before the next one begins.
TEST(Topology, StartsDownstreamFirstAndStopsUpstreamFirstInPhaseOrder) {
  VoiceShapedGraph g;
  ASSERT_EQ(g.topo.Start(), 0);
  EXPECT_TRUE(g.topo.started());
  Journal expected;
  for (const char* phase : {"prepare", "start", "after"}) {
    for (const std::string& n : kStartOrder) expected.push_back(n + "." + phase);
  }
  EXPECT_EQ(g.journal, expected);
  for (CTopoNode* n : g.all()) EXPECT_TRUE(n->running());
  // The render device with the clock bit is the graph's clock.
  EXPECT_EQ(g.topo.context().clockRenderer(), &g.render);

  g.journal.clear();
  ASSERT_EQ(g.topo.Stop(), 0);
  expected.clear();
  for (const char* phase : {"before", "stop", "unprepare"}) {
    for (const std::string& n : kStopOrder) expected.push_back(n + "." + phase);
  }
  EXPECT_EQ(g.journal, expected);
  for (CTopoNode* n : g.all()) EXPECT_FALSE(n->running());
  EXPECT_FALSE(g.topo.started());
  // A second stop does nothing.
  g.journal.clear();
  EXPECT_EQ(g.topo.Stop(), 0);
  EXPECT_TRUE(g.journal.empty());
}

// One failure and the nodes each phase must have visited because of it. An empty list means that
// the phase reached no node at all.
struct RollbackCase {
  const char* node;
  const char* phase;
  Journal prepared, started, afterStarted, beforeStopped, stopped, unprepared;
};

// The failing node is visited by its phase but not by that phase's undo: when A fails in prepare,
// only sink and B are unprepared. Undoing an earlier phase covers every node that completed it, so
// A failing in start still gives seven unprepares. Rollback walks in start order, unlike a normal
// stop.
TEST(Topology, RollsBackFromEachFailingPhase) {
  const RollbackCase cases[] = {
      {"A", "prepare", {"sink", "B", "A"}, {}, {}, {}, {}, {"sink", "B"}},
      {"sink", "prepare", {"sink"}, {}, {}, {}, {}, {}},
      {"A", "start", kStartOrder, {"sink", "B", "A"}, {}, {}, {"sink", "B"}, kStartOrder},
      {"render",
       "after",
       kStartOrder,
       kStartOrder,
       {"sink", "B", "A", "cap", "render"},
       {"sink", "B", "A", "cap"},
       kStartOrder,
       kStartOrder},
  };
  for (const RollbackCase& c : cases) {
    VoiceShapedGraph g;
    // Each case must name one of the seven nodes exactly, since the pointer is used right after
    // the search.
    ScriptNode* failing = nullptr;
    for (ScriptNode* n : {&g.capture, &g.a, &g.b, &g.netSink, &g.netSrc, &g.c, &g.render}) {
      if (std::string(n->GetName()) == c.node) failing = n;
    }
    failing->failPhase = c.phase;
    failing->failCode = -6;
    // A failed start hands back the node's own code unchanged, where a failed stop gives one
    // general code.
    EXPECT_EQ(g.topo.Start(), -6) << c.node << "." << c.phase;
    EXPECT_FALSE(g.topo.started());
    EXPECT_EQ(Only(g.journal, "prepare"), c.prepared) << c.phase;
    EXPECT_EQ(Only(g.journal, "start"), c.started) << c.phase;
    EXPECT_EQ(Only(g.journal, "after"), c.afterStarted) << c.phase;
    EXPECT_EQ(Only(g.journal, "before"), c.beforeStopped) << c.phase;
    EXPECT_EQ(Only(g.journal, "stop"), c.stopped) << c.phase;
    EXPECT_EQ(Only(g.journal, "unprepare"), c.unprepared) << c.phase;
    for (CTopoNode* n : g.all()) EXPECT_FALSE(n->running()) << c.phase;

    // Nothing is left half-started: the next attempt runs every phase again.
    failing->failPhase.clear();
    // Without this the entries of the failed attempt would be counted with those of the retry.
    g.journal.clear();
    EXPECT_EQ(g.topo.Start(), 0);
    EXPECT_EQ(Only(g.journal, "start"), kStartOrder);
    g.topo.Stop();
  }
}

TEST(Topology, StopVisitsEveryNodeDespiteFailuresAndReportsOnlyThatOneFailed) {
  VoiceShapedGraph g;
  ASSERT_EQ(g.topo.Start(), 0);
  g.a.failPhase = "before";
  g.journal.clear();
  // A's failure ends neither its own later phases nor the visits to the other nodes, and the graph
  // still counts as stopped afterwards.
  EXPECT_EQ(g.topo.Stop(), keld::kEngineStopError);
  EXPECT_EQ(Only(g.journal, "before"), kStopOrder);
  EXPECT_EQ(Only(g.journal, "unprepare"), kStopOrder);
  EXPECT_FALSE(g.topo.started());
}

// Stores the sum of both arguments, so one value shows that the two arrived: 2 and 3 give 5.
class CountingSink final : public IParEventSink {
 public:
  int32_t OnEvent(uint32_t event, uintptr_t a, uintptr_t b) override {
    calls.fetch_add(1);
    last = a + b;
    return 0;
  }
  std::atomic<int> calls{0};
  std::atomic<uintptr_t> last{0};
};

TEST(Topology, EachStartDropsTheEventSinksOfTheRunBefore) {
  VoiceShapedGraph g;
  CountingSink sink;
  // Registers the sink again on every start of A. If the first run's registration survived the
  // restart, the single event 1001 below would be counted twice.
  g.a.onStart = [&] { g.topo.context().AddNotify(1001, &sink); };
  ASSERT_EQ(g.topo.Start(), 0);
  ASSERT_EQ(g.topo.Start(), 0);  // stops, then starts again
  g.topo.context().Notify(1001, 2, 3);
  g.topo.context().Notify(3002, 2, 3);
  EXPECT_EQ(sink.calls.load(), 1);
  EXPECT_EQ(sink.last.load(), 5u);
  g.topo.Stop();
  // The stop has already dropped the sink, so this event reaches nobody and the count stays at 1.
  g.topo.context().Notify(1001, 2, 3);
  EXPECT_EQ(sink.calls.load(), 1);
}

TEST(Topology, GraphClockIsTheClockRendererElseTheInjectedTick) {
  VoiceShapedGraph g;
  ManualClock tick(5000);
  g.topo.context().SetTickClock(&tick);
  // No renderer has been chosen before the start, so the tick answers. Media time has 10000 units
  // to the millisecond: 5000 ms reads as 50000000.
  EXPECT_EQ(g.topo.context().MediaTimeNow(), 5000u * 10000);
  ASSERT_EQ(g.topo.Start(), 0);
  g.render.hasClock = true;
  g.render.renderClock = 123456;
  // The renderer's value is passed on as it is, without the scaling that the tick gets.
  EXPECT_EQ(g.topo.context().MediaTimeNow(), 123456u);
  g.render.hasClock = false;  // a renderer that cannot answer falls back to the tick
  tick.Advance(20);
  EXPECT_EQ(g.topo.context().MediaTimeNow(), 5020u * 10000);
  g.topo.Stop();
  // The manual clock is declared after the graph and so is destroyed first; the context must not
  // keep its address.
  g.topo.context().SetTickClock(nullptr);
}

// Both nodes report 22 pins where 21 records exist, so the valid indexes are 0 to 20. Index 21
// must be refused although the node itself claims to have it.
TEST(TopoNode, ClampsPinCountsToTheTwentyOneRecords) {
  Journal journal;
  ScriptNode wide("wide", &journal, 22, 22);
  ScriptNode other("other", &journal);
  CTopo topo;
  topo.Init();
  CTopoNode* nWide = topo.AddNode(&wide);
  CTopoNode* nOther = topo.AddNode(&other);
  EXPECT_EQ(nWide->GetOutPinCount(), kMaxPins);
  EXPECT_EQ(nWide->GetInPinCount(), kMaxPins);
  EXPECT_EQ(topo.Link(nOther, 0, nWide, 21, nullptr, 0), keld::kInvalidArgument);
  EXPECT_EQ(topo.Link(nWide, 21, nOther, 0, nullptr, 0), keld::kInvalidArgument);
  AVScopePtr<CDatBuf> buffer;
  EXPECT_EQ(nWide->AllocOutBuf(21, &buffer), keld::kInvalidArgument);
  EXPECT_EQ(nWide->AllocOutBuf(20, nullptr), keld::kNullPointer);
  CTopoNode* peer = nullptr;
  // The same bad index gives a different code here than in the link and allocation calls.
  EXPECT_EQ(nWide->GetOutPeer(21, &peer), keld::kGenericError);
  AVScopePtr<CParStrmType> t = Pcm(16000);
  // The last valid index works in both directions. The two links form a loop, which does no harm
  // because this topology is never started.
  EXPECT_EQ(topo.Link(nOther, 0, nWide, 20, t.get(), 0), 0);
  EXPECT_EQ(topo.Link(nWide, 20, nOther, 0, t.get(), 0), 0);
  topo.Uninit();
}

// K refuses the preferred Opus type and also the 8000 Hz offer of S, so the only type left is the
// 16000 Hz one that K offers itself. The log line proves which one was taken.
TEST(TopoNode, NegotiatesTheTypeFromOffersWhenThePreferredOneIsRefused) {
  LogCapture log;
  Journal journal;
  ScriptNode s("S", &journal), k("K", &journal);
  AVScopePtr<CParStrmType> pcm16 = Pcm(16000), opus = Opus();
  s.offeredOut = {opus, Pcm(8000)};
  k.offeredIn = {pcm16};
  k.acceptIn = [](CParStrmType* t) {
    return t->IsAudioPcm() && t->GetAudioFormatPtr()->sampleRate == 16000;
  };
  CTopo topo;
  topo.Init();
  CTopoNode* ns = topo.AddNode(&s);
  CTopoNode* nk = topo.AddNode(&k);
  ASSERT_EQ(topo.LinkDefault(ns, nk, opus.get(), 0), 0);
  EXPECT_TRUE(
      log.Contains("TopoNode: LINK [S[0](0) ==> K[1](0), "
                   "type=[CAT_AUDIO : TYPE_PCM : [sr=16000, ch=2, b=16] ]]"));
  // Requested mode 0: the sink's first offered mode that both accept.
  EXPECT_EQ(ns->OutPinMode(0), PAR_STRM_MODE_PUSH);
  EXPECT_EQ(nk->InPinMode(0), PAR_STRM_MODE_PUSH);
  topo.Uninit();
}

TEST(TopoNode, AFailedLinkLeavesBothPinsUnlinkedAndLogsIt) {
  LogCapture log;
  Journal journal;
  ScriptNode s("S", &journal), k("K", &journal);
  // The two ends have no mode in common, so the link fails on the mode although the type suits
  // both.
  s.outModes = {PAR_STRM_MODE_PUSH};
  k.inModes = {PAR_STRM_MODE_PULL};
  CTopo topo;
  topo.Init();
  CTopoNode* ns = topo.AddNode(&s);
  CTopoNode* nk = topo.AddNode(&k);
  AVScopePtr<CParStrmType> t = Pcm(48000);
  EXPECT_EQ(topo.LinkDefault(ns, nk, t.get(), PAR_STRM_MODE_PUSH), keld::kNoMoreItems);
  // Starts as a non-null dummy, so a null afterwards proves that the call wrote it.
  CTopoNode* peer = reinterpret_cast<CTopoNode*>(1);
  ns->GetOutPeer(0, &peer);
  EXPECT_EQ(peer, nullptr);
  EXPECT_EQ(ns->OutPinMode(0), 0u);
  EXPECT_EQ(nk->InPinMode(0), 0u);
  EXPECT_EQ(k.inMode, 0u);
  EXPECT_EQ(s.outMode, 0u);
  // Each node is told exactly once to forget the type, so neither keeps one for a link that does
  // not exist.
  EXPECT_EQ(k.typeResets, 1);
  EXPECT_EQ(s.typeResets, 1);
  EXPECT_TRUE(log.Contains("[Error]Link Faild, TopoNode: LINK [S[0](0) ==> K[1](0)]"));
  // No acceptable type at all.
  k.inModes = {PAR_STRM_MODE_PUSH};
  k.acceptIn = [](CParStrmType*) { return false; };
  // With the modes now matching, only the refused type can fail the link, and it has its own error
  // code.
  EXPECT_EQ(topo.LinkDefault(ns, nk, t.get(), 0), keld::kGenericError);
  topo.Uninit();
}

TEST(TopoNodeThreaded, APrivatePoolLinkHoldsExactlyTheLargerCountAndMakesProducersWait) {
  Journal journal;
  ScriptNode s("S", &journal), k("K", &journal);
  // The needs are a buffer count, a size in bytes and flags. The link takes the larger of each
  // number, 2 buffers of 3840 bytes, and the private pool flag from one end is enough.
  s.outNeeds = {2, 3840, 0};
  k.inNeeds = {1, 1024, kAllocPrivatePool};
  CTopo topo;
  topo.Init();
  CTopoNode* ns = topo.AddNode(&s);
  CTopoNode* nk = topo.AddNode(&k);
  AVScopePtr<CParStrmType> t = Pcm(48000);
  ASSERT_EQ(topo.LinkDefault(ns, nk, t.get(), 0), 0);
  AVScopePtr<CDatBuf> first, second;
  ASSERT_EQ(ns->AllocOutBuf(0, &first), 0);
  ASSERT_EQ(nk->AllocInBuf(0, &second), 0);  // both ends share the pools
  EXPECT_EQ(first->capacity(), 3840u);
  EXPECT_EQ(second->length(), 3840u);
  std::atomic<bool> got{false};
  std::thread third([&] {
    AVScopePtr<CDatBuf> b;
    ns->AllocOutBuf(0, &b);
    got.store(b != nullptr);
  });
  // The third waits until a buffer comes back; give it a moment to be caught early.
  const uint64_t until = GetTickCountMs() + 50;
  while (GetTickCountMs() < until) EXPECT_FALSE(got.load());
  // Returning one buffer is what frees the third request; the join below would hang if the wait
  // missed it.
  first.reset();
  third.join();
  EXPECT_TRUE(got.load());
  topo.Uninit();
}

// A mixer looks up what its downstream neighbour accepts from inside its ProcessOutput, on the
// render thread that pulls it, while the engine's thread starts and stops the graph, whose stop
// order is read from the same pin counts.
TEST(TopologyThreaded, StartAndStopWhileARenderThreadAsksForDownstreamTypes) {
  ScriptNode source("src", nullptr, 0, 1, kParserSource);
  ScriptNode mixer("mix", nullptr);
  ScriptNode render("render", nullptr, 1, 0, kParserRenderer);
  // All pins must pull, because the mixer's output callback is to run inside the render thread's
  // PullInput.
  source.outModes = mixer.inModes = mixer.outModes = render.inModes = {PAR_STRM_MODE_PULL};
  render.offeredIn = {Pcm(48000)};
  std::atomic<uint32_t> answers{0};
  mixer.onOutput = [&](uint32_t, CDatBuf*) {
    AVScopePtr<CParStrmType> accepted;
    if (mixer.notify()->GetDownstreamInputType(0, 0, &accepted) == keld::kOk && accepted) {
      answers.fetch_add(1, std::memory_order_relaxed);
    }
    return 0;
  };
  CTopo topo;
  topo.Init();
  CTopoNode* nSource = topo.AddNode(&source);
  CTopoNode* nMixer = topo.AddNode(&mixer);
  CTopoNode* nRender = topo.AddNode(&render);
  AVScopePtr<CParStrmType> t = Pcm(48000);
  ASSERT_EQ(topo.LinkDefault(nSource, nMixer, t.get(), 0), 0);
  ASSERT_EQ(topo.LinkDefault(nMixer, nRender, t.get(), 0), 0);

  // Relaxed on purpose: the test itself must not order the two threads.
  std::atomic<bool> done{false};
  std::thread renderThread([&] {
    while (!done.load(std::memory_order_relaxed)) {
      AVScopePtr<CDatBuf> b;
      // Failures are ignored and tried again, since the graph is stopped for part of every round.
      if (render.notify()->AllocInBuf(0, &b) == keld::kOk) {
        render.notify()->PullInput(0, b.get(), false);
      }
    }
  });
  // Failures are counted, not asserted: an ASSERT would return while the render thread is still
  // joinable, and destroying such a std::thread ends the process.
  int failedRounds = 0;
  for (int round = 0; round < 200; ++round) {
    // Read before the start, so that the wait below needs a lookup newer than this round's
    // beginning.
    const uint32_t seen = answers.load(std::memory_order_relaxed);
    bool ok = topo.Start() == keld::kOk;
    // Each stop comes while the render thread is between two lookups.
    ok = WaitFor([&] { return answers.load(std::memory_order_relaxed) > seen; }) && ok;
    // The call stands to the left of the && so that the graph is stopped even in a round that has
    // already failed.
    ok = topo.Stop() == keld::kOk && ok;
    if (!ok) ++failedRounds;
  }
  done.store(true, std::memory_order_relaxed);
  renderThread.join();
  EXPECT_EQ(failedRounds, 0);
  EXPECT_EQ(nMixer->GetOutPinCount(), 1u);
  EXPECT_EQ(nMixer->GetInPinCount(), 1u);
  topo.Uninit();
}

TEST(TopoNode, PushModeDrainsEachOutputThroughTheChainAndOrsErrors) {
  Journal journal;
  ScriptNode src("src", &journal, 0, 1, 1), x("x", &journal), y("y", &journal);
  ScriptNode sink("sink", &journal, 1, 0, 2);
  std::vector<uint32_t> seen;
  int pending = 0;
  x.onInput = [&](uint32_t, CDatBuf*) {
    pending = 2;
    return 0;
  };
  // One input yields two outputs, stamped 2 and then 1. The 3 tells the drain that nothing is left
  // and is not an error.
  x.onOutput = [&](uint32_t, CDatBuf* b) {
    if (pending == 0) return 3;
    b->timeStamp = static_cast<uint64_t>(pending--);
    return 0;
  };
  // y passes each buffer on, and fails on the one stamped 1.
  uint64_t held = 0;
  y.onInput = [&](uint32_t, CDatBuf* b) {
    held = b->timeStamp;
    return 0;
  };
  y.onOutput = [&](uint32_t, CDatBuf* b) {
    if (held == 0) return 4;
    // The comma operator clears the held stamp and then returns -8, so the next call finds y
    // empty.
    if (held == 1) return held = 0, -8;
    b->timeStamp = held;
    held = 0;
    return 0;
  };
  sink.onInput = [&](uint32_t, CDatBuf* b) {
    seen.push_back(static_cast<uint32_t>(b->timeStamp));
    return 7;
  };
  CTopo topo;
  topo.Init();
  CTopoNode* nSrc = topo.AddNode(&src);
  CTopoNode* nX = topo.AddNode(&x);
  CTopoNode* nY = topo.AddNode(&y);
  CTopoNode* nSink = topo.AddNode(&sink);
  AVScopePtr<CParStrmType> t = Pcm(48000);
  topo.LinkDefault(nSrc, nX, t.get(), 0);
  topo.LinkDefault(nX, nY, t.get(), 0);
  topo.LinkDefault(nY, nSink, t.get(), 0);
  AVScopePtr<CDatBuf> in = CDatBuf::Create();
  EXPECT_EQ(nSrc->Deliver(0, in.get()), -1);  // not running
  ASSERT_EQ(topo.Start(), 0);
  // Depth-first: the first buffer passes y into the sink before x makes the second, whose
  // failure in y reaches the deliverer.
  EXPECT_EQ(nSrc->Deliver(0, in.get()), -8);
  // Stamp 2 passed through y to the sink, while stamp 1 ended in y. The exact -8 also shows that
  // the positive codes 3, 4 and 7 are not mixed in: -8 | 7 would be -1.
  EXPECT_EQ((std::vector<uint32_t>{2}), seen);

  // A node that takes its input with 7 is not drained.
  x.onInput = [](uint32_t, CDatBuf*) { return 7; };
  seen.clear();
  // Gives x two buffers to hand out, so an empty record at the sink proves that it was never asked
  // for them. The deliverer sees 0, not the 7.
  pending = 2;
  EXPECT_EQ(nSrc->Deliver(0, in.get()), 0);
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(nSink->Deliver(0, in.get()), -1);       // the sink has no output pin
  EXPECT_EQ(nX->PullInput(0, in.get(), true), -1);  // a pull on a push pin
  topo.Stop();
  topo.Uninit();
}

TEST(TopoNode, UnlinkedPinsGetStubPoolsAtStartAndDeliverNowhere) {
  LogCapture log;
  Journal journal;
  ScriptNode lone("lone", &journal, 1, 2);
  lone.outNeeds = {1, 100, 0};
  CTopo topo;
  topo.Init();
  CTopoNode* n = topo.AddNode(&lone);
  AVScopePtr<CDatBuf> b;
  EXPECT_EQ(n->AllocOutBuf(1, &b), -1);  // no pools before start
  n->Start();
  ASSERT_EQ(n->AllocOutBuf(1, &b), 0);
  EXPECT_EQ(b->capacity(), 100u);
  // Delivering to an output without a peer succeeds, so a node need not know which of its outputs
  // are linked.
  EXPECT_EQ(n->Deliver(1, b.get()), 0);
  EXPECT_TRUE(log.Contains("[INFO] TopoNode: Stub Unconnected Output [lone] [1]"));
  EXPECT_TRUE(log.Contains("[INFO] TopoNode: Stub Unconnected Input [lone] [0]"));
  n->Stop();
  topo.Uninit();
}

TEST(TopoNode, EventsTravelHopByHopUntilANodeConsumesThem) {
  Journal journal;
  ScriptNode a("a", &journal, 0, 1, 1), b("b", &journal), c("c", &journal, 1, 0, 2);
  CTopo topo;
  topo.Init();
  CTopoNode* na = topo.AddNode(&a);
  CTopoNode* nb = topo.AddNode(&b);
  CTopoNode* nc = topo.AddNode(&c);
  AVScopePtr<CParStrmType> t = Pcm(48000);
  topo.LinkDefault(na, nb, t.get(), 0);
  topo.LinkDefault(nb, nc, t.get(), 0);
  EXPECT_EQ(c.notify()->NotifyUpstream(0, 42, 0, 0), 0);
  EXPECT_EQ(journal, (Journal{"b.event42", "a.event42"}));
  journal.clear();
  // Returning 0 consumes the event, so a never sees 43. In the first round b let the event pass
  // and both nodes logged it.
  b.onEventFromDownstream = [](uint32_t, uint32_t) { return 0; };  // b consumes it
  c.notify()->NotifyUpstream(0, 43, 0, 0);
  EXPECT_EQ(journal, (Journal{"b.event43"}));
  journal.clear();
  EXPECT_EQ(a.notify()->NotifyDownstream(0, 44, 0, 0), 0);
  EXPECT_EQ(journal, (Journal{"b.down44", "c.down44"}));
  // Node a has the single output 0, and c has no output at all, so both pins are refused.
  EXPECT_EQ(a.notify()->NotifyDownstream(1, 44, 0, 0), keld::kInvalidArgument);
  EXPECT_EQ(c.notify()->NotifyDownstream(0, 44, 0, 0), keld::kInvalidArgument);
  AVScopePtr<CParStrmType> got;
  EXPECT_EQ(a.notify()->GetDownstreamInputType(0, 0, &got), keld::kNoMoreItems);
  // The offer is added after the links were made and is still found, so the lookup asks the
  // neighbour at each call and does not answer from the linked type.
  b.offeredIn = {Opus()};
  EXPECT_EQ(a.notify()->GetDownstreamInputType(0, 0, &got), 0);
  EXPECT_EQ(got->GetType(), kStrmTypeOpus);
  topo.Uninit();
}

}  // namespace
