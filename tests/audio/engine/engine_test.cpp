// The engine object: its interfaces by id, the process-wide instance, start and stop with
// readiness, and the server's parameters as they reach the nodes.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "audio/engine/probe_devices.h"
#include "audio/graph/log_capture.h"
#include "audio/graph/result.h"
#include "audio/monitor/engine_stat.h"
#include "audio/nodes/codec/auto_enc.h"
#include "audio/packet/jitter/jitter_node.h"
#include "audio/packet/receive/fec_receive_node.h"
#include "audio/packet/send/packetiser.h"
#include "engine_fixture.h"

// The instance test reads this as the number of outstanding references: zero before the first
// successful create and again after the last destroy.
int32_t EngineReferencesForTest();

namespace {

using namespace engine_test;

TEST(EngineLookupTest, EachIdAnswersItsOwnObject) {
  TestEngine e;
  const char* ids[] = {"keld_config",
                       "keld_engine_stat_interface_id",
                       "keld_mox",
                       "keld_rsfec",
                       "keld_codec_config",
                       "keld_JitterInfo",
                       "keld_fecconfig",
                       "keld_enable_speaker_by_id",
                       "keld_methods",
                       "keld_arq",
                       "keld_do",
                       "keld_fileAccompany",
                       "keld_EFFECT",
                       "keld_SpeechBreakDetect",
                       "keld_ModuleReport",
                       "keld_apv",
                       "keld_ios_audio_route",
                       "keld_InfoRecv",
                       "keld_AecInfo",
                       "keld_DSPctrl",
                       "keld_loopback",
                       "keld_spatializer",
                       "keld_energyreport"};
  std::set<void*> seen;
  for (const char* id : ids) {
    SCOPED_TRACE(id);
    void* p = nullptr;
    EXPECT_EQ(e.engine->GetInterface(id, &p), 0);
    EXPECT_NE(p, nullptr);
    seen.insert(p);
  }
  // A set drops duplicates, so two ids answering the same address would leave it smaller than the
  // list of 23 ids.
  EXPECT_EQ(seen.size(), std::size(ids));

  // The pointer starts non-null so that the null check proves the failed lookup wrote it. Ids are
  // case-sensitive: "keld_MOX" is not found although "keld_mox" is.
  void* p = reinterpret_cast<void*>(1);
  EXPECT_EQ(e.engine->GetInterface("keld_MOX", &p), keld::kItemNotFound);
  EXPECT_EQ(p, nullptr);
  p = reinterpret_cast<void*>(1);
  EXPECT_EQ(e.engine->GetInterface(nullptr, &p), keld::kNullPointer);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(e.engine->GetInterface("keld_mox", nullptr), keld::kNullPointer);
}

TEST(EngineLookupTest, ConfigurationIdsDoNotCreateTheTopology) {
  TestEngine e;
  EngineSlot slot;
  // A second engine on its own slot is needed, because the lookups made while TestEngine is built
  // have already created that engine's topology.
  CEngine engine(slot);
  void* p = nullptr;
  engine.GetInterface("keld_config", &p);
  engine.GetInterface("keld_engine_stat_interface_id", &p);
  EXPECT_EQ(engine.topology(), nullptr);
  // Any lookup that is not one of the two above realises the configuration first, so even an
  // unknown id leaves a topology behind and the explicit ConfigRealise below comes too late.
  engine.GetInterface("no such id", &p);
  EXPECT_NE(engine.topology(), nullptr);
  EXPECT_EQ(engine.ConfigRealise(), keld::kGenericError);  // already realised
}

TEST(EngineInstanceTest, CountedAndDetachedOnDestroy) {
  // The argument 9 is refused with null and takes no reference, while 8 and 7 are both accepted
  // and share one instance.
  EXPECT_EQ(CKELDInstance::CreateInstance(9), nullptr);
  EXPECT_EQ(EngineReferencesForTest(), 0);
  CKELDInstance* a = CKELDInstance::CreateInstance(8);
  CKELDInstance* b = CKELDInstance::CreateInstance(7);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, b);
  void* p = nullptr;
  ASSERT_EQ(a->GetInterface("keld_mox", &p), 0);
  CSpeechEngine* mox = static_cast<CSpeechEngine*>(p);
  EXPECT_EQ(mox->SetPacketSpan(40), 0);
  // Two creates need two destroys: the first only drops the count, so the interface pointer still
  // reaches a live engine.
  CKELDInstance::DestroyInstance(a);
  EXPECT_EQ(mox->SetPacketSpan(40), 0);  // one reference left
  CKELDInstance::DestroyInstance(b);
  // A pointer kept past the engine's end answers an error instead of touching freed memory.
  EXPECT_EQ(mox->SetPacketSpan(40), keld::kNullPointer);
  // The instance pointer itself also stays callable after the last destroy and refuses the lookup.
  EXPECT_EQ(a->GetInterface("keld_mox", &p), keld::kNullPointer);
  // A destroy with nothing left to release must not take the count below zero, or the next create
  // would start from a wrong number.
  CKELDInstance::DestroyInstance(a);
  EXPECT_EQ(EngineReferencesForTest(), 0);
}

TEST(EngineStartTest, ReadyOncePerStartAndDroppedPacketsBeforeIt) {
  TestEngine e;
  NotifyLog log;
  ASSERT_EQ(e.mox->SetNotify(&log), 0);
  const uint8_t packet[8] = {};
  EXPECT_EQ(e.mox->GetMicState(), kDeviceNotStarted);
  // Before the start, a packet and an end-of-stream mark both answer 0: the caller sees no error
  // even though nothing is running to play them.
  EXPECT_EQ(e.mox->ReceiveNetPacketFromUser(packet, 8, 1, 0, 0, 0, 1), 0);
  EXPECT_EQ(e.mox->ReceiveEOS(3u), 0);
  for (int i = 1; i <= 2; ++i) {
    ASSERT_EQ(e.mox->StartEngine(), 0);
    EXPECT_EQ(e.mox->StartEngine(), 0);  // already started
    // The log is never cleared, so the expected count equals the round number: in round 2 the
    // total is 2, one for each stop and start cycle, and the repeated start just above adds
    // nothing.
    EXPECT_EQ(log.Count(kNotifyEngineReady), i);
    EXPECT_EQ(log.Count(kNotifyEngineStarted), i);
    EXPECT_TRUE(e.mox->IsStarted());
    EXPECT_EQ(e.mox->ReceiveEOS(3u), 0);
    // Once started, the state changes from not started to switched off. Round 2 sees the same
    // value because each round turns the microphone off before it stops.
    EXPECT_EQ(e.mox->GetMicState(), kDeviceSwitchedOff);
    EXPECT_EQ(e.mox->EnableMic(true), 0);
    EXPECT_EQ(e.mox->GetMicState(), kDeviceWorking);
    EXPECT_EQ(e.mox->EnableMic(false), 0);
    EXPECT_EQ(e.mox->StopEngine(), 0);
    EXPECT_FALSE(e.mox->IsStarted());
  }
}

TEST(EngineStartTest, TheStartIsTimedAndTheStatisticsAreWired) {
  // The capture must exist before the engine, since the first lines looked for below are written
  // while the engine and its topology are being made.
  LogCapture log;
  TestEngine e;  // its first lookup made the topology
  EXPECT_TRUE(log.Contains("[EnableEngineStatReport] state: OPEN"));
  EXPECT_TRUE(log.Contains("MOXTopo Create true\n"));
  // The jitter buffers' playout delay reaches the engine.
  EXPECT_EQ(e.engine->stat().playoutDelayChanged.ConnectionCount(), 1u);
  // Nothing is checked after this call; it runs the connected handler once with a delay of 120.
  e.engine->stat().playoutDelayChanged.Emit(120);
  ASSERT_EQ(e.mox->StartEngine(), 0);
  EXPECT_TRUE(log.Contains("[CTC] [CEngine::InternalInitEngine] -- "));
  EXPECT_TRUE(log.Contains("[CTC] [CEngine::StartEngine] -- "));
}

TEST(EngineStatTest, TheMicrophoneSwitchIsCountedInTheStatistics) {
  ManualClock clock;
  // The statistics are created on the manual clock before the engine exists, so that the engine's
  // microphone switches are timed by it and not by real time.
  CKELDEngineStat::CreateInstance(clock);
  {
    LogCapture log;
    TestEngine e;
    auto* stat = e.Get<CKELDEngieStatInterface>("keld_engine_stat_interface_id");
    // Each call formats the statistics afresh into a zero-filled buffer, so successive checks see
    // the current state and the string ends at the first zero byte.
    const auto text = [&] {
      std::vector<char> buffer(kEngineStatTextBytes);
      stat->getAudioEngineStat(buffer.data(), static_cast<int32_t>(buffer.size()));
      return std::string(buffer.data());
    };
    EXPECT_NE(text().find("Mic :OFF"), std::string::npos);
    ASSERT_EQ(e.mox->EnableMic(true), 0);
    EXPECT_TRUE(log.Contains("[Warning]Mic State From Off To On Spent"));
    EXPECT_NE(text().find("Mic :ON "), std::string::npos) << text();
    // Only this call moves the clock, so 3000 ms gives exactly 3 seconds and the exact duration
    // can be expected in the log line.
    clock.Advance(3000);
    EXPECT_EQ(stat->GetMicOnSeconds(), 3u);
    ASSERT_EQ(e.mox->EnableMic(false), 0);
    EXPECT_TRUE(log.Contains("[Warning]Mic State From On To Off Spent 3000 ms"));
    // Time with the microphone off must not be added: after 5000 ms more the total is still 3
    // seconds.
    clock.Advance(5000);
    EXPECT_EQ(stat->GetMicOnSeconds(), 3u);
    EXPECT_NE(text().find("Mic :OFF"), std::string::npos);
  }
  CKELDEngineStat::DestroyEngineStatInstance();
}

TEST(EngineStartTest, ReadyOnceTheNodesReportItWhileTheGraphRuns) {
  TestEngine e;
  NotifyLog log;
  ASSERT_EQ(e.mox->SetNotify(&log), 0);
  CMOXTopo& t = e.topo();
  // Sends events through the graph's context, the way a node would, so the test decides when each
  // part counts as ready.
  const auto report = [&](std::initializer_list<uint32_t> events) {
    for (uint32_t event : events) t.context().NotifyEngine(event, 0, 0);
  };
  // The graph runs without the engine's start: readiness comes from its nodes, once.
  ASSERT_EQ(t.Init(), 0);
  // Two of the three readiness events arrive before the graph starts. They must be remembered,
  // because the render event alone completes the set later, but they must not raise the
  // notification by themselves.
  report({kEventJitterReady, kEventCaptureReady});
  ASSERT_EQ(t.Start(), 0);
  EXPECT_EQ(log.Count(kNotifyEngineReady), 0);
  EngineStatFacts& facts = e.engine->stat().facts;
  // Both figures are zeroed first so that the checks below see what the last readiness event wrote
  // and not older values.
  facts.deviceStartingMs = facts.deviceTotalMs = 0;
  report({kEventRenderReady});
  EXPECT_EQ(log.Count(kNotifyEngineReady), 1);
  // The statistics learn when the devices were ready: here soon after the engine was made,
  // and, as the engine itself was not started, a total counted from no start time.
  EXPECT_LT(facts.deviceStartingMs, 60000u);
  EXPECT_GT(facts.deviceTotalMs, facts.deviceStartingMs);
  // Repeating all three events while already ready must not notify a second time.
  report({kEventJitterReady, kEventCaptureReady, kEventRenderReady});
  EXPECT_EQ(log.Count(kNotifyEngineReady), 1);
  // The engine's own start adds none while ready; a stop clears every flag.
  EXPECT_EQ(e.mox->StartEngine(), 0);
  EXPECT_EQ(log.Count(kNotifyEngineReady), 1);
  ASSERT_EQ(e.mox->StopEngine(), 0);
  ASSERT_EQ(e.mox->StartEngine(), 0);
  EXPECT_EQ(log.Count(kNotifyEngineReady), 2);
}

// A speaker whose graph start fails while `fail` is set.
class RefusingSpeaker final : public ProbeSpeaker {
 public:
  RefusingSpeaker() : ProbeSpeaker("RefusingSpeaker") {}
  std::atomic<bool> fail{true};
  int32_t StartParser() override {
    // Once the flag is cleared the call goes on to the ordinary probe speaker, so one and the same
    // device can first fail and then start.
    return fail.load() ? keld::kRendererStartError : ProbeSpeaker::StartParser();
  }
};

TEST(EngineStartTest, FailedStartRaisesNoReadyAndStartsAgainLater) {
  auto refusing = std::make_unique<RefusingSpeaker>();
  // The raw pointer is taken before ownership moves into the queue, and it may be used only while
  // the engine still holds the speaker.
  RefusingSpeaker* speaker = refusing.get();
  // The devices must be queued before TestEngine is built, since the graph takes its speaker from
  // there; the assertion on render() confirms that it is this one.
  QueueDevices(nullptr, std::move(refusing));
  TestEngine e;
  NotifyLog log;
  e.mox->SetNotify(&log);
  ASSERT_EQ(e.topo().render(), speaker);
  EXPECT_EQ(e.mox->StartEngine(), keld::kRendererStartError);
  EXPECT_EQ(log.Count(kNotifyEngineReady), 0);
  EXPECT_FALSE(e.mox->IsStarted());
  // The retry uses the same engine with no stop in between, so the failed start must have left
  // nothing behind that blocks a new one.
  speaker->fail = false;
  EXPECT_EQ(e.mox->StartEngine(), 0);
  EXPECT_EQ(log.Count(kNotifyEngineReady), 1);
  EXPECT_TRUE(e.mox->IsStarted());
}

TEST(EngineAbilityTest, EncodeBlobBytesAndCopyRules) {
  TestEngine e;
  uint32_t length = 0;
  ASSERT_EQ(e.mox->GetAudioEncAbilityLen(&length), 0);
  // The length is a 6-byte head, 9 entries of 12 bytes and a 4-byte tail: 6 + 108 + 4 = 118.
  EXPECT_EQ(length, 118u);
  uint8_t buffer[200];
  // The fill value is not zero, so the zeros found past byte 118 show that the call clears the
  // rest of the caller's buffer.
  std::memset(buffer, 0xEE, sizeof(buffer));
  ASSERT_EQ(e.mox->GetAudioEncAbility(buffer, 200), 0);
  // Numbers in the blob are big-endian: in the first entry below, the bytes 0x03 0x20 are 800 and
  // 0x25 0x80 are 9600.
  const uint8_t head[] = {0x87, 0x65, 0x43, 0x21, 0x00, 0x02};
  EXPECT_EQ(std::memcmp(buffer, head, 6), 0);
  // The first entry: id 0; 800, 9600, 8400; flags 0x0070; last word 0x00A0.
  const uint8_t first[] = {0x00, 0x00, 0x03, 0x20, 0x25, 0x80, 0x20, 0xD0, 0x00, 0x70, 0x00, 0xA0};
  EXPECT_EQ(std::memcmp(buffer + 6, first, 12), 0);
  // The last entry: id 81; 4800, 4000, 1500.
  const uint8_t last[] = {0x00, 0x51, 0x12, 0xC0, 0x0F, 0xA0, 0x05, 0xDC, 0x00, 0x70, 0x00, 0xA0};
  EXPECT_EQ(std::memcmp(buffer + 6 + 8 * 12, last, 12), 0);
  const uint8_t tail[] = {0x12, 0x34, 0x56, 0x78};
  EXPECT_EQ(std::memcmp(buffer + 114, tail, 4), 0);
  for (int i = 118; i < 200; ++i) ASSERT_EQ(buffer[i], 0) << i;
  // A buffer one byte short of the blob is refused outright, not filled in part.
  EXPECT_EQ(e.mox->GetAudioEncAbility(buffer, 117), -1);
  EXPECT_EQ(e.mox->GetAudioEncAbility(nullptr, 200), -1);
  EXPECT_EQ(e.mox->GetAudioDecAbilityLen(&length), 0);
  EXPECT_EQ(length, 1u);
}

TEST(EngineParametersTest, ServerValuesReachTheNodes) {
  TestEngine e;
  CMOXTopo& t = e.topo();
  // A requested span goes to the nearest multiple of 20 ms, halves upward, and stays within 20 to
  // 80: 50 becomes 60, 29 becomes 20, 100 becomes 80 and -5 becomes 20.
  struct Span {
    int32_t requested;
    uint32_t stored;
  };
  for (const Span s :
       {Span{50, 60}, Span{29, 20}, Span{0, 20}, Span{100, 80}, Span{-5, 20}, Span{60, 60}}) {
    SCOPED_TRACE(s.requested);
    EXPECT_EQ(e.mox->SetPacketSpan(s.requested), 0);
    EXPECT_EQ(t.packet_span_ms(), s.stored);
  }
  // The topology reports the codec it selected, which can differ from the request: 0x1003 and
  // 0x1007 both lead to 0x100B, while 0x1001 and 0x1006 are kept.
  struct Codec {
    uint32_t requested, selected;
  };
  for (const Codec c : {Codec{0x1003, 0x100B}, Codec{0x1007, 0x100B}, Codec{0x1002, 0x1021},
                        Codec{0x1006, 0x1006}, Codec{0x1001, 0x1001}}) {
    SCOPED_TRACE(c.requested);
    e.mox->SetCodec(c.requested, false);
    uint32_t codec = 0;
    ASSERT_EQ(t.GetCodec(&codec), 0);
    EXPECT_EQ(codec, c.selected);
  }
  // Reed-Solomon and in-band protection exclude each other; a bad group is stored as given
  // but reaches the sender as 0/0.
  uint32_t n = 0, m = 0, loss = 0;
  EXPECT_EQ(e.mox->SetEncPacketLoss(20, false), 0);
  // Asking for a group clears the loss of 20 set just before, and setting a loss of 10 further
  // down clears the group in turn; the last one set wins.
  EXPECT_EQ(e.mox->SetRSPacketRedundance(5, 10, false), 0);
  t.GetEncPacketLoss(&loss);
  EXPECT_EQ(loss, 0u);
  EXPECT_EQ(e.mox->SetEncPacketLoss(10, false), 0);
  t.GetRSPacketRedundance(&n, &m);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(m, 0u);
  EXPECT_EQ(e.mox->SetRSPacketRedundance(3, 7, false), 0);
  t.GetRSPacketRedundance(&n, &m);
  EXPECT_EQ(n, 3u);
  EXPECT_EQ(m, 7u);
  EXPECT_EQ(e.mox->SetBitRate(0, false), -1);
  EXPECT_EQ(e.mox->SetBitRate(24000, false), 0);
  // Volumes: a negative request is silence, not a wrap to the loudest gain.
  CSpeakerControl* speaker = nullptr;
  ASSERT_EQ(e.mox->GetSpeakerControl(&speaker), 0);
  // The variable starts at 1, so the 0 read back must come from GetVolume.
  uint32_t volume = 1;
  EXPECT_EQ(speaker->SetVolume(-1), 0);
  EXPECT_EQ(speaker->GetVolume(&volume), 0);
  EXPECT_EQ(volume, 0u);
  EXPECT_EQ(speaker->SetVolume(65535), 0);
  EXPECT_EQ(speaker->GetVolume(&volume), 0);
  EXPECT_EQ(volume, 65535u);
  CMicControl* mic = nullptr;
  ASSERT_EQ(e.mox->GetMicControl(&mic), 0);
  EXPECT_EQ(mic->SetVolume(65535), 0);
  EXPECT_EQ(mic->GetVolume(&volume), 0);
  EXPECT_EQ(volume, 65535u);
  // The microphone is at 65535 here, so reading 0 shows that the negative request took effect and
  // was not ignored.
  EXPECT_EQ(mic->SetVolume(-30000), 0);
  EXPECT_EQ(mic->GetVolume(&volume), 0);
  EXPECT_EQ(volume, 0u);
  EXPECT_EQ(mic->GetLevel(nullptr), keld::kNullPointer);
  // Jitter and retransmission parameters fan out to every stream.
  auto* jitter = e.Get<CKELDJitterCtrl>("keld_JitterInfo");
  ASSERT_NE(jitter, nullptr);
  // Each jitter buffer holds at least 80 ms, however little is asked.
  for (const auto& [requested, held] : {std::pair{300u, 300u}, {0u, 80u}, {50u, 80u}}) {
    SCOPED_TRACE(requested);
    EXPECT_EQ(jitter->SetJitterMinDelay(requested), 0);
    for (uint32_t i = 0; i < t.stream_count(); ++i) EXPECT_EQ(t.jitter(i)->min_delay_ms(), held);
  }
  auto* arq = e.Get<CKELDArq>("keld_arq");
  ASSERT_NE(arq, nullptr);
  EXPECT_EQ(arq->SetKeldArqParam(nullptr), -1);
  EXPECT_EQ(arq->EnableKeldArq(true), 0);
  // The value is smoothed: one report of 400 on a new engine brings each decoder to 100, a quarter
  // of the sample, not straight to 400.
  EXPECT_EQ(arq->UpdateRtt(400), 0);
  for (uint32_t i = 0; i < t.stream_count(); ++i) EXPECT_EQ(t.fec_decoder(i)->smoothed_rtt(), 100u);
  // The retransmission mode word reaches every decoder from the topology; the engine's own
  // interface accepts it and changes nothing.
  EXPECT_EQ(arq->SetKeldArqMode(2), 0);
  for (uint32_t i = 0; i < t.stream_count(); ++i) EXPECT_EQ(t.fec_decoder(i)->arq_mode(), 0u);
  EXPECT_EQ(t.SetKeldArqMode(3), 0);
  for (uint32_t i = 0; i < t.stream_count(); ++i) EXPECT_EQ(t.fec_decoder(i)->arq_mode(), 3u);
  // The loops above would pass without checking anything if there were no streams, so the count is
  // pinned down here.
  EXPECT_EQ(t.stream_count(), 6u);
}

TEST(EngineParametersTest, TheReceiveStatisticsSwitchReachesEveryDecoderAndTheSink) {
  TestEngine e;
  CMOXTopo& t = e.topo();
  // True only if every decoder, the network sink and the topology agree with the given state, so a
  // switch that reaches just some of them fails the test.
  const auto all = [&](bool on) {
    for (uint32_t i = 0; i < t.stream_count(); ++i) {
      if (t.fec_decoder(i)->recv_stat_enabled() != on) return false;
    }
    return t.net_sink()->recv_stat_enabled() == on && t.IsRecvStatEnabled() == on;
  };
  EXPECT_TRUE(all(true));  // on from the start
  ASSERT_EQ(e.mox->EnableRecvStat(false), 0);
  EXPECT_TRUE(all(false));
  ASSERT_EQ(e.mox->EnableRecvStat(true), 0);
  EXPECT_TRUE(all(true));
}

TEST(EngineMethodsTest, NamedMethodsCheckTheirArguments) {
  TestEngine e;
  auto* methods = e.Get<CKELDMethods>("keld_methods");
  ASSERT_NE(methods, nullptr);
  int32_t scene = 8;
  // The argument's size is checked as well as its value: the same scene is accepted with 4 bytes
  // and refused with 2.
  EXPECT_EQ(methods->call_method_id(1, &scene, 4), 0);
  EXPECT_EQ(methods->call_method_id(1, &scene, 2), -1);
  // Scene 8 was accepted above and 9 is refused, although its size is right.
  scene = 9;
  EXPECT_EQ(methods->call_method_name("SetScene", &scene, 4), -1);
  EXPECT_EQ(methods->call_method_name("PauseEngine", nullptr, 0), -1);  // not started
  ASSERT_EQ(e.mox->StartEngine(), 0);
  EXPECT_EQ(methods->call_method_name("PauseEngine", nullptr, 0), 0);
  // A paused engine is resumed by the ordinary start call, which answers 0 as it does for a first
  // start.
  EXPECT_EQ(e.mox->StartEngine(), 0);  // resumes
  EXPECT_EQ(methods->call_method_id(10, nullptr, 0), -1);
}

}  // namespace
