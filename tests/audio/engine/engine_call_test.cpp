// Two engines on scripted devices: one talks, its network sink feeds the other, whose speaker
// must give the talker back recognisably; and a listener's receive channels, ended on request.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <numbers>
#include <thread>

#include "audio/codec/encoders/encoder_table.h"
#include "audio/dsp/speech_like.h"
#include "audio/graph/log_capture.h"
#include "audio/monitor/recv_stat_store.h"
#include "audio/nodes/codec/auto_enc.h"
#include "audio/packet/receive/demux.h"
#include "engine_fixture.h"
#include "support/wait_for.h"

namespace {

using namespace engine_test;

// The talker, user 1234, speaks through `relay` to the listener with this codec, packet span and
// capture rate.
void StartCall(TestEngine& talker, TestEngine& listener, Relay& relay, uint32_t codec,
               int32_t spanMs, uint32_t rate) {
  ASSERT_EQ(talker.mox->SetUserID(1234, 0), 0);
  ASSERT_EQ(talker.mox->SetCodec(codec, false), 0);
  ASSERT_EQ(talker.mox->SetPacketSpan(spanMs), 0);
  ASSERT_EQ(talker.mox->SetNetworkSink(&relay), 0);
  ASSERT_EQ(listener.mox->StartEngine(), 0);
  ASSERT_EQ(listener.mox->EnableSpeaker(true), 0);
  ASSERT_EQ(talker.mox->StartEngine(), 0);
  ASSERT_EQ(talker.mox->EnableMic(true), 0);
  ASSERT_EQ(talker.mox->SetAudioFormat(rate, 1), 0);
}

class EngineCallTest : public ::testing::TestWithParam<std::pair<uint32_t, int32_t>> {};

TEST_P(EngineCallTest, SpeechReachesTheOtherEnginesSpeaker) {
  const uint32_t codec = GetParam().first;
  const int32_t spanMs = GetParam().second;
  // The media layer asks for the codec's own capture format: SILK at 16 kHz mono.
  const uint32_t rate = codec == kStrmTypeSilk ? 16000 : 48000;
  QueueDevices(nullptr, nullptr);
  QueueDevices(TalkingMic(rate), nullptr);
  // Torn down in reverse: the talker stops sending before the relay and the listener go.
  TestEngine listener;
  auto* heard = static_cast<ScriptedRenderDevice*>(listener.topo().render());
  Relay relay(listener.mox, 1234);
  TestEngine talker;
  auto* spoken = static_cast<ScriptedCaptureDevice*>(talker.topo().capture());

  StartCall(talker, listener, relay, codec, spanMs, rate);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(talker.mox->EnableEC(true), 0);
  auto* level = talker.Get<CKELDEnergyReport>("keld_energyreport");
  ASSERT_EQ(level->EnableEnergyReport(true), 0);

  // The requested codec is the one that runs.
  CAutoEnc* encoder = talker.topo().encoder();
  ASSERT_TRUE(WaitFor(
      [&] {
        const int32_t row = encoder->CurrentRow();
        return row >= 0 && EncoderTable()[static_cast<size_t>(row)].type == codec;
      },
      std::chrono::seconds(3)));
  const auto start = std::chrono::steady_clock::now();
  const uint32_t first = relay.packets.load();
  std::this_thread::sleep_for(std::chrono::seconds(3));
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double packetRate = (relay.packets.load() - first) / seconds;
  // The level of the last frame encoded: a syllable's, once one is under way.
  EXPECT_TRUE(WaitFor([&] { return level->GetEnergyReport() > 100; }, std::chrono::seconds(2)));
  // Every 4 s the listener publishes how well it heard each sender.
  auto* breaks = listener.Get<CKELDSpeechBreakDetect>("keld_SpeechBreakDetect");
  SenderBreakRecord heardFrom[4] = {};
  int32_t senders = 0;
  EXPECT_TRUE(WaitFor(
      [&] {
        senders = 4;
        return breaks->GetSpeechBreakInfo(heardFrom, &senders) == 0 && senders > 0;
      },
      std::chrono::seconds(6)));
  EXPECT_EQ(heardFrom[0].userLow, 1234u);
  // The listener's receive statistics hold a record of the talker, and of nobody else.
  auto* receiveStats = listener.Get<CKELDRsFEC>("keld_rsfec");
  uint32_t item[kRecvListWords] = {};
  int32_t items = 0;
  EXPECT_TRUE(WaitFor(
      [&] {
        items = 1;
        return receiveStats->GetRecvStatListByUser(1234, 0, item, &items) == 0 && items == 1;
      },
      std::chrono::seconds(6)));
  items = 1;
  EXPECT_EQ(receiveStats->GetRecvStatListByUser(4321, 0, item, &items), 0);
  EXPECT_EQ(items, 0);
  items = 0;
  EXPECT_EQ(receiveStats->GetRecvStatListByUser(1234, 0, item, &items), -1);
  talker.mox->SetNetworkSink(nullptr);
  talker.mox->StopEngine();
  listener.mox->StopEngine();

  const double expected = 1000.0 / spanMs;
  EXPECT_NEAR(packetRate, expected, expected * 0.15) << "packets per second";
  const std::vector<double> energy = FrameEnergy(heard->Written(), 2);
  ASSERT_GT(energy.size(), 100u);
  // Two syllables a second of what was heard, each followed by its pause, far above them.
  // Playout bends time to hold its delay, so each syllable is looked for within the span that
  // bending allows, not at a fixed rate of the frames heard.
  const Syllables heardTalk = CountSyllables(energy);
  ASSERT_GE(heardTalk.frames, 75u) << "less than 1.5 s audible";
  const int expectedSyllables = static_cast<int>(heardTalk.frames / 25);
  EXPECT_GE(heardTalk.syllables, expectedSyllables);
  // Never more than the microphone spoke: a syllable heard twice or cut in two would be. (On a
  // loaded machine the jitter buffer catches up on late packets by playing faster, so more
  // syllables than two a second of playout may be heard, never more than were said.)
  const int spokenSyllables = static_cast<int>(spoken->framesFilled.load() / 25) + 1;
  EXPECT_LE(heardTalk.syllables, spokenSyllables);
  EXPECT_GE(heardTalk.shortestPeriod, kShortestHeardPeriodFrames);
  EXPECT_LE(heardTalk.longestPeriod, kLongestHeardPeriodFrames);
  EXPECT_GE(heardTalk.pauses, heardTalk.syllables - 1);
  EXPECT_GT(heardTalk.gapDb, 30.0);
}

INSTANTIATE_TEST_SUITE_P(Codecs, EngineCallTest,
                         ::testing::Values(std::make_pair(kStrmTypeOpus, 20),
                                           std::make_pair(kStrmTypeOpus, 60),
                                           std::make_pair(kStrmTypeSilk, 20),
                                           std::make_pair(kStrmTypeSilk, 60)));

// The talker marks its speech with a short 4 kHz tone, above every harmonic of the voice,
// in the pause of each `kMarkEveryMs`; the listener's speaker must hear each mark once, as far
// apart as they were spoken. Playout may bend time to hold its delay, but over a run of talk
// it plays what was sent at the pace it was sent, and the delay of a mark stays where it began.
constexpr uint32_t kMarkEveryMs = 2000;
constexpr uint32_t kMarkAtMs = 330;  // in the pause after the syllable that starts the period
constexpr uint32_t kMarkMs = 100;
constexpr double kMarkHz = 4000;

std::unique_ptr<ScriptedCaptureDevice> MarkedTalkingMic(uint32_t rate) {
  auto mic = std::make_unique<ScriptedCaptureDevice>(rate, 1, true);
  auto talk = std::make_shared<std::vector<int16_t>>(dsp_test::SpeechLike(rate, 30.0, 12000.0));
  mic->SetFill([talk, rate](int16_t* samples, uint32_t count, uint64_t frame) {
    for (uint32_t i = 0; i < count; ++i) {
      const uint64_t n = frame * count + i;
      const uint64_t inPeriod = n % (uint64_t{kMarkEveryMs} * rate / 1000);
      const uint64_t markFrom = uint64_t{kMarkAtMs} * rate / 1000;
      const uint64_t markTo = uint64_t{kMarkAtMs + kMarkMs} * rate / 1000;
      samples[i] = inPeriod >= markFrom && inPeriod < markTo
                       ? static_cast<int16_t>(std::lround(
                             10000 * std::sin(2 * std::numbers::pi * kMarkHz * n / rate)))
                       : (*talk)[n % talk->size()];
    }
  });
  return mic;
}

// Where each mark begins in 48 kHz stereo PCM, in seconds: a 5 ms window whose power at the
// mark's pitch is most of its power, at least half a mark period after the last one found.
std::vector<double> MarkOnsets(const std::vector<uint8_t>& bytes) {
  constexpr size_t kWindow = 240;
  const int16_t* s = reinterpret_cast<const int16_t*>(bytes.data());
  const size_t frames = bytes.size() / 4;
  const double w = 2 * std::numbers::pi * kMarkHz / 48000;
  std::vector<double> onsets;
  for (size_t at = 0; at + kWindow <= frames; at += kWindow) {
    double s1 = 0, s2 = 0, total = 0;
    for (size_t i = 0; i < kWindow; ++i) {
      const double x = s[2 * (at + i)];
      total += x * x;
      const double s0 = x + 2 * std::cos(w) * s1 - s2;
      s2 = s1;
      s1 = s0;
    }
    // Goertzel's power of a steady tone is (N/2) times its mean square over the window.
    const double tone = (s1 * s1 + s2 * s2 - 2 * std::cos(w) * s1 * s2) * 2 / kWindow;
    const double seconds = static_cast<double>(at) / 48000;
    if (total / kWindow < 1e5 || tone < 0.6 * total) continue;
    if (!onsets.empty() && seconds - onsets.back() < kMarkEveryMs / 2000.0) continue;
    onsets.push_back(seconds);
  }
  return onsets;
}

struct PaceCase {
  uint32_t codec;
  int32_t spanMs;
  bool withoutSequence;
};
class EnginePaceTest : public ::testing::TestWithParam<PaceCase> {};

TEST_P(EnginePaceTest, TheListenerPlaysTheTalkAtThePaceItWasSpoken) {
  const auto [codec, spanMs, withoutSequence] = GetParam();
  const uint32_t rate = codec == kStrmTypeSilk ? 16000 : 48000;
  QueueDevices(nullptr, nullptr);
  QueueDevices(MarkedTalkingMic(rate), nullptr);
  TestEngine listener;
  auto* heard = static_cast<ScriptedRenderDevice*>(listener.topo().render());
  Relay relay(listener.mox, 1234, withoutSequence);
  TestEngine talker;
  StartCall(talker, listener, relay, codec, spanMs, rate);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(WaitFor([&] { return relay.packets.load() > 0; }, std::chrono::seconds(3)));
  constexpr int kMarks = 6;
  std::this_thread::sleep_for(std::chrono::milliseconds(kMarks * kMarkEveryMs + 1000));
  talker.mox->SetNetworkSink(nullptr);
  talker.mox->StopEngine();
  listener.mox->StopEngine();

  const std::vector<double> onsets = MarkOnsets(heard->Written());
  ASSERT_GE(onsets.size(), static_cast<size_t>(kMarks - 2)) << "marks heard";
  // Each mark is heard once, one mark period after the one before it: the delay of the first
  // holds for the rest, within what playout's bending and the detection's window allow.
  for (size_t k = 1; k < onsets.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_NEAR(onsets[k] - onsets[0], k * kMarkEveryMs / 1000.0, 0.25) << "delay drift, s";
  }
  const double pace =
      (onsets.back() - onsets.front()) / ((onsets.size() - 1) * kMarkEveryMs / 1000.0);
  EXPECT_NEAR(pace, 1.0, 0.05) << "seconds played per second spoken";
}

// Opus at 48 kHz and SILK at 16 kHz, one to three frames a packet; and two of them without a
// send sequence, where only the time stamps tell the receiver that nothing is missing.
INSTANTIATE_TEST_SUITE_P(
    CodecsAndSpans, EnginePaceTest,
    ::testing::Values(PaceCase{kStrmTypeOpus, 20, false}, PaceCase{kStrmTypeOpus, 40, false},
                      PaceCase{kStrmTypeOpus, 60, false}, PaceCase{kStrmTypeSilk, 20, false},
                      PaceCase{kStrmTypeSilk, 40, false}, PaceCase{kStrmTypeSilk, 60, false},
                      PaceCase{kStrmTypeOpus, 40, true}, PaceCase{kStrmTypeSilk, 40, true}));

TEST(EngineCallRecoveryTest, PauseResumeAndDeviceChangesMidCall) {
  QueueDevices(nullptr, nullptr);
  QueueDevices(TalkingMic(48000), nullptr);
  TestEngine listener;
  auto* heard = static_cast<ScriptedRenderDevice*>(listener.topo().render());
  Relay relay(listener.mox, 77);
  TestEngine talker;
  ASSERT_EQ(talker.mox->SetUserID(77, 0), 0);
  ASSERT_EQ(talker.mox->SetNetworkSink(&relay), 0);
  ASSERT_EQ(listener.mox->StartEngine(), 0);
  ASSERT_EQ(listener.mox->EnableSpeaker(true), 0);
  ASSERT_EQ(talker.mox->StartEngine(), 0);
  ASSERT_EQ(talker.mox->EnableMic(true), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));

  auto* methods = talker.Get<CKELDMethods>("keld_methods");
  ASSERT_EQ(methods->call_method_name("PauseEngine", nullptr, 0), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_EQ(talker.mox->StartEngine(), 0);  // resumes
  CMicControl* mic = nullptr;
  CSpeakerControl* speaker = nullptr;
  ASSERT_EQ(talker.mox->GetMicControl(&mic), 0);
  ASSERT_EQ(listener.mox->GetSpeakerControl(&speaker), 0);
  EXPECT_EQ(mic->SelectDevice(-1), 0);
  EXPECT_EQ(speaker->SelectDevice(0), 0);
  EXPECT_TRUE(talker.mox->IsMicEnabled());
  EXPECT_TRUE(listener.mox->IsSpeakerEnabled());
  ASSERT_EQ(talker.mox->SetAudioFormat(48000, 1), 0);
  const size_t mark = heard->Written().size();
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  talker.mox->StopEngine();
  listener.mox->StopEngine();

  std::vector<uint8_t> after = heard->Written();
  after.erase(after.begin(), after.begin() + static_cast<std::ptrdiff_t>(mark));
  const Syllables talk = CountSyllables(FrameEnergy(after, 2));
  ASSERT_GE(talk.frames, 75u) << "less than 1.5 s audible after the changes";
  EXPECT_GE(talk.syllables, static_cast<int>(talk.frames / kLongestHeardPeriodFrames));
  EXPECT_GE(talk.shortestPeriod, kShortestHeardPeriodFrames);
  EXPECT_LE(talk.longestPeriod, kLongestHeardPeriodFrames);
  EXPECT_GT(talk.gapDb, 30.0);
}

TEST(EngineMixTest, SixTalkersAreHeardAtOnce) {
  constexpr int kTalkers = 6;
  // Talkers at their own pitch; no pitch is a harmonic of another. Each talker's packets are
  // recorded from a real engine first, so that only the listener runs while they are mixed.
  const double pitches[kTalkers] = {115, 135, 155, 175, 195, 215};
  std::vector<std::vector<std::vector<uint8_t>>> sent;
  for (double hz : pitches) {
    QueueDevices(TalkingMic(48000, 8000.0, hz), nullptr);
    Recorder recorder;
    TestEngine talker;
    ASSERT_EQ(talker.mox->SetUserID(static_cast<uint32_t>(hz), 0), 0);
    ASSERT_EQ(talker.mox->SetNetworkSink(&recorder), 0);
    ASSERT_EQ(talker.mox->StartEngine(), 0);
    ASSERT_EQ(talker.mox->EnableMic(true), 0);
    ASSERT_TRUE(WaitFor([&] {
      std::lock_guard<std::mutex> hold(recorder.mutex);
      return recorder.packets.size() >= 100;
    }));
    talker.mox->SetNetworkSink(nullptr);
    talker.mox->StopEngine();
    sent.push_back(recorder.packets);
    sent.back().resize(100);
  }
  QueueDevices(nullptr, nullptr);
  TestEngine listener;
  auto* heard = static_cast<ScriptedRenderDevice*>(listener.topo().render());
  ASSERT_EQ(listener.mox->StartEngine(), 0);
  ASSERT_EQ(listener.mox->EnableSpeaker(true), 0);
  // Two seconds of all six at once, at the pace they were sent.
  auto next = std::chrono::steady_clock::now();
  for (size_t p = 0; p < 100; ++p) {
    for (int u = 0; u < kTalkers; ++u) {
      const std::vector<uint8_t>& packet = sent[static_cast<size_t>(u)][p];
      listener.mox->ReceiveNetPacketFromUser(packet.data(), static_cast<uint32_t>(packet.size()),
                                             static_cast<uint32_t>(pitches[u]), 0, 0, 0,
                                             static_cast<uint32_t>(p + 1));
    }
    next += std::chrono::milliseconds(20);
    std::this_thread::sleep_until(next);
  }
  listener.mox->StopEngine();
  std::vector<uint8_t> out = heard->Written();
  // The last second of the six: every talker has been mixed in by then.
  ASSERT_GT(out.size(), 192000u);
  out.erase(out.begin(), out.end() - 192000);
  // The floor: the mean power halfway between neighbouring pitches. A talker that was not
  // mixed in leaves its pitch at that floor.
  double floor = 0;
  for (int i = 0; i + 1 < kTalkers; ++i) floor += TonePower(out, (pitches[i] + pitches[i + 1]) / 2);
  floor /= kTalkers - 1;
  for (double hz : pitches) {
    SCOPED_TRACE(hz);
    EXPECT_GT(TonePower(out, hz), 5 * floor + 1e3);
  }
}

TEST(EngineReceiveStateTest, TheWhiteListKeepsItsUsersAndTheMethodClearsEveryone) {
  // Packets of one real talker, replayed as two users.
  std::vector<std::vector<uint8_t>> sent;
  {
    QueueDevices(TalkingMic(48000), nullptr);
    Recorder recorder;
    TestEngine talker;
    ASSERT_EQ(talker.mox->SetNetworkSink(&recorder), 0);
    ASSERT_EQ(talker.mox->StartEngine(), 0);
    ASSERT_EQ(talker.mox->EnableMic(true), 0);
    ASSERT_TRUE(WaitFor([&] {
      std::lock_guard<std::mutex> hold(recorder.mutex);
      return recorder.packets.size() >= 10;
    }));
    talker.mox->SetNetworkSink(nullptr);
    talker.mox->StopEngine();
    sent.assign(recorder.packets.begin(), recorder.packets.begin() + 10);
  }
  QueueDevices(nullptr, nullptr);
  TestEngine listener;
  ASSERT_EQ(listener.mox->StartEngine(), 0);
  constexpr uint32_t kKept = 11, kCleared = 22, kOther = 33;
  // A channel is closed some 200 ms after an end of stream, else after 5 s of silence; the
  // check runs with each packet that arrives. So the users are fed at the senders' pace.
  std::atomic<bool> feedKept{true}, feedCleared{true}, feedOther{false}, done{false};
  std::thread feeder([&] {
    auto next = std::chrono::steady_clock::now();
    for (uint32_t p = 0; !done.load(); ++p) {
      const std::vector<uint8_t>& packet = sent[p % sent.size()];
      const std::pair<uint32_t, std::atomic<bool>*> users[] = {
          {kKept, &feedKept}, {kCleared, &feedCleared}, {kOther, &feedOther}};
      for (const auto& [user, on] : users) {
        if (!on->load()) continue;
        listener.mox->ReceiveNetPacketFromUser(packet.data(), static_cast<uint32_t>(packet.size()),
                                               user, 0, 0, 0, p + 1);
      }
      next += std::chrono::milliseconds(20);
      std::this_thread::sleep_until(next);
    }
  });
  const CDmx& demux = *listener.topo().demux();
  const auto receiving = [&](uint32_t user) {
    for (uint32_t i = 0; i < demux.channel_count(); ++i) {
      const CDmxCh& c = demux.channel(i);
      if (c.state == CDmxCh::kInUse && c.userId == user) return true;
    }
    return false;
  };
  const auto closedSoon = [](std::chrono::steady_clock::time_point since) {
    return std::chrono::steady_clock::now() - since < std::chrono::milliseconds(4500);
  };
  EXPECT_TRUE(WaitFor([&] { return receiving(kKept) && receiving(kCleared); }));

  auto* byUid = listener.Get<CKELDEnableSpeakerByUid>("keld_enable_speaker_by_id");
  const uint32_t lows[7] = {kKept, 1, 2, 3, 4, 5, 6};
  const uint32_t highs[7] = {};
  LogCapture log;
  // No list, or one longer than the channel table: nothing is cleared.
  EXPECT_EQ(byUid->WhiteListClearAudioRecvState(nullptr, highs, 1), 0);
  EXPECT_TRUE(log.Contains("uUIDLo == NULL || uUIDHi == NULL"));
  EXPECT_EQ(byUid->WhiteListClearAudioRecvState(lows, highs, 7), 0);
  EXPECT_TRUE(log.Contains("nListNum: 7 > nStrmCnt: 6"));
  EXPECT_FALSE(log.Contains("Clear recv state"));
  // The listed user keeps its channel; the other's stream is ended.
  feedCleared = false;
  auto since = std::chrono::steady_clock::now();
  EXPECT_EQ(byUid->WhiteListClearAudioRecvState(lows, highs, 1), 0);
  EXPECT_TRUE(log.Contains("UID:11, DCS_STRM"));
  EXPECT_TRUE(log.Contains("UID:22, DCS_STRM"));
  EXPECT_TRUE(log.Contains("Clear recv state of uin 22"));
  EXPECT_FALSE(log.Contains("Clear recv state of uin 11"));
  EXPECT_TRUE(WaitFor([&] { return !receiving(kCleared); }));
  EXPECT_TRUE(closedSoon(since)) << "closed by its silence, not by the end of stream";
  EXPECT_TRUE(receiving(kKept));
  // The registered method ends every stream in use.
  feedKept = false;
  feedOther = true;
  since = std::chrono::steady_clock::now();
  auto* methods = listener.Get<CKELDMethods>("keld_methods");
  EXPECT_EQ(methods->call_method_name("ClearAudioRecvState", nullptr, 0), 0);
  EXPECT_TRUE(log.Contains("[CMOXTopo][Info]Clear recv state of uin 11"));
  EXPECT_TRUE(WaitFor([&] { return !receiving(kKept); }));
  EXPECT_TRUE(closedSoon(since)) << "closed by its silence, not by the end of stream";
  done = true;
  feeder.join();
}

}  // namespace
