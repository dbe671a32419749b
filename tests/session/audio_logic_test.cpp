// The audio logic against a scripted media engine: the capability blob, the parameters it
// applies for each switch change and push, the speaking tracker on a hand-moved clock, the
// blacklist and the error codes; and the session's audio modes.
#include <gtest/gtest.h>

#include <vector>

#include "room/support/room_task_thread.h"
#include "session/audio/audio_capability.h"
#include "session/audio/audio_logic.h"
#include "session/core/session.h"
#include "session/support/fake_media_engine.h"

namespace {
using room_test::RoomTaskThread;
using session_test::FakeMediaEngine;

void PutU16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v >> 8));
  b.push_back(static_cast<uint8_t>(v));
}
void PutU32(std::vector<uint8_t>& b, uint32_t v) {
  PutU16(b, v >> 16);
  PutU16(b, v & 0xFFFF);
}

// A blob of `version` with one entry per {codec, min, max, typical, flags, more} (rates ÷ 10).
std::vector<uint8_t> Blob(uint32_t version, const std::vector<std::array<uint32_t, 6>>& entries,
                          uint32_t begin = kCapabilityBeginMark,
                          uint32_t end = kCapabilityEndMark) {
  std::vector<uint8_t> b;
  PutU32(b, begin);
  PutU16(b, version);
  for (const auto& e : entries) {
    for (int i = 0; i < 4; ++i) PutU16(b, e[static_cast<size_t>(i)]);
    b.push_back(0xEE);
    b.push_back(static_cast<uint8_t>(e[4]));
    if (version == 2) {
      b.push_back(0xEE);
      b.push_back(static_cast<uint8_t>(e[5]));
    }
  }
  PutU32(b, end);
  return b;
}

TEST(AudioCapabilityTest, DecodesBothVersionsAndClampsTheTypicalRate) {
  const auto v1 = Blob(1, {{0x1006, 600, 4000, 100, 0xC1, 0}, {0x1021, 800, 5000, 9000, 0x22, 0}});
  ASSERT_EQ(v1.size(), 30u);
  AudioCapabilityTable table;
  ASSERT_TRUE(AudioCapabilityDec(v1, &table));
  EXPECT_EQ(table.version, 1u);
  ASSERT_EQ(table.count, 2);
  EXPECT_EQ(table.entries[0].codec_type, 0x1006u);
  EXPECT_EQ(table.entries[0].min_rate, 6000u);
  EXPECT_EQ(table.entries[0].typical_rate, 6000u);   // raised to the minimum
  EXPECT_EQ(table.entries[1].typical_rate, 50000u);  // lowered to the maximum
  EXPECT_EQ(table.entries[0].dtx, 1);
  EXPECT_EQ(table.entries[0].rs, 1);
  EXPECT_EQ(table.entries[0].complexity, 1);
  EXPECT_EQ(table.entries[1].codec_fec, 1);
  EXPECT_EQ(table.entries[1].bandwidth, 1);

  const auto v2 = Blob(2, {{0x1021, 800, 5000, 2000, 0, 0xE0}});
  ASSERT_TRUE(AudioCapabilityDec(v2, &table));
  EXPECT_EQ(table.version, 2u);
  EXPECT_EQ(table.entries[0].fec_double, 1);
  EXPECT_EQ(table.entries[0].bandwidth_v2, 1);
  EXPECT_EQ(table.entries[0].auto_request, 1);

  // Seventeen entries: the last one is only logged.
  std::vector<std::array<uint32_t, 6>> many(17, {0x1006, 1, 2, 1, 0, 0});
  ASSERT_TRUE(AudioCapabilityDec(Blob(1, many), &table));
  EXPECT_EQ(table.count, 16);
}

TEST(AudioCapabilityTest, RejectsMalformedBlobsWithoutReadingPastThem) {
  const auto good = Blob(1, {{0x1006, 600, 4000, 2000, 0, 0}});
  auto trailing = good;
  trailing.insert(trailing.end() - 4, {1, 2, 3});
  const std::vector<std::vector<uint8_t>> bad = {
      {},
      {0x87, 0x65},
      Blob(1, {{0x1006, 600, 4000, 2000, 0, 0}}, 0x21436587),
      Blob(3, {}),
      Blob(1, {{0x1006, 600, 4000, 2000, 0, 0}}, kCapabilityBeginMark, 0x12345679),
      {good.begin(), good.end() - 1},
      trailing,
  };
  for (size_t i = 0; i < bad.size(); ++i) {
    AudioCapabilityTable table;
    table.count = 7;
    EXPECT_FALSE(AudioCapabilityDec(bad[i], &table)) << i;
    EXPECT_EQ(table.count, 7) << i;
  }
}

class AudioLogicTest : public ::testing::Test {
 protected:
  AudioLogicTest() {
    handle = MakeRef<MediaEngineHandle>(engine.get());
    session_handle = MakeRef<CRefObjectProxy<ICoreSession>>(&marker);
    main.Run([&] {
      logic = MakeRef<CZUNAudioLogic>(main.room_task());
      logic->Init(handle.get(), session_handle.get(), sink.get());
    });
  }
  ~AudioLogicTest() override {
    main.Run([&] {
      logic->Uninit();
      logic.reset();
    });
  }

  class Sink final : public IAudioSink {
   public:
    void OnUserSwitch(std::vector<uint64_t> started, std::vector<uint64_t> stopped,
                      std::vector<uint64_t>, std::vector<uint64_t>) override {
      events.push_back({std::move(started), std::move(stopped)});
    }
    void OnDetectAudioDataIssue(uint32_t code) override { issues.push_back(code); }
    std::vector<std::pair<std::vector<uint64_t>, std::vector<uint64_t>>> events;
    std::vector<uint32_t> issues;
  };
  class Marker final : public ICoreSession {};

  RoomTaskThread main;
  AVScopePtr<FakeMediaEngine> engine = MakeRef<FakeMediaEngine>();
  AVScopePtr<MediaEngineHandle> handle;
  Marker marker;
  AVScopePtr<CRefObjectProxy<ICoreSession>> session_handle;
  AVScopePtr<Sink> sink = MakeRef<Sink>();
  AVScopePtr<CZUNAudioLogic> logic;
};

TEST_F(AudioLogicTest, SwitchesApplyTheSpecialParametersUntilAPushHasCome) {
  SpecialAudioParams special;
  special.codec = 0x1021;
  special.sample_rate = 16000;
  special.channels = 1;
  special.frame_ms = 20;
  special.bit_rate = 16000;
  special.jitter_min = 40;
  special.jitter_max_upper = 400;
  special.jitter_max_lower = 200;
  special.fourteenth = 100;
  special.fec = 9;
  main.Run([&] {
    ASSERT_TRUE(logic->SetSpeciAudParam(&special));
    logic->EnableSend(false);
    logic->EnableRecv(false);
  });
  EXPECT_TRUE(engine->applied.empty());
  EXPECT_EQ(engine->mic, std::vector<bool>{false});
  EXPECT_EQ(engine->net_stream, std::vector<bool>{false});

  main.Run([&] { logic->EnableSend(true); });
  ASSERT_EQ(engine->applied.size(), 1u);
  const AudioParamRecord& first = engine->applied[0];
  EXPECT_EQ(first.rs_n, 6u);
  EXPECT_EQ(first.format_a, 16000u);
  EXPECT_EQ(first.format_b, 1u);
  EXPECT_EQ(first.fb, 1);
  EXPECT_EQ(first.rs_switch, 1);
  EXPECT_EQ(first.jitter1, 200u);
  EXPECT_EQ(first.jitter2, 400u);
  EXPECT_EQ(first.jitter3, 100u);
  EXPECT_EQ(first.jitter0, 40u);
  EXPECT_EQ(first.fec_value, 0u);  // the special FEC word is not used

  nsvyra::im::groupvideo::access::AudioControl push;
  push.bitrate = 32000;
  push.rs_m = 2;  // field 7
  push.rs_n = 4;  // field 8
  push.arq = true;
  push.arq_mode = 0x102;
  push.arq_gap = 77;
  push.k_threshold = 5;
  // The push arrives on the network thread.
  std::thread network([&] { logic->OnRecvQosPush(&push); });
  network.join();
  main.Run([] {});
  ASSERT_EQ(engine->applied.size(), 2u);
  const AudioParamRecord& pushed = engine->applied[1];
  EXPECT_EQ(pushed.bit_rate, 32000u);
  EXPECT_EQ(pushed.rs_n, 4u);
  EXPECT_EQ(pushed.rs_m, 2u);
  EXPECT_EQ(pushed.arq_mode, 2);
  EXPECT_EQ(pushed.arq_words[6], 77u);
  EXPECT_EQ(pushed.dsp_max_volume_x1000, 0);
  // The same push again changes nothing in the engine; a switch change re-applies the push.
  main.Run([&] { logic->OnRecvQosPush(&push); });
  EXPECT_EQ(engine->applied.size(), 2u);
  main.Run([&] { logic->EnableRecv(true); });
  EXPECT_EQ(engine->net_stream.back(), true);
  EXPECT_EQ(main.Get([&] { return logic->GetKThreshold(); }), 5u);
}

TEST_F(AudioLogicTest, FillsTheAudioLimitWithTheBlobAndItsMarkers) {
  AudioInfoRecord info;
  info.capability_blob = Blob(1, {{0x1006, 600, 4000, 2000, 0, 0}});
  auto ability = MakeRef<tagZUNAbilityOption>();
  ability->first_word = 0x12345600;
  SpecialAudioParams special;
  special.codec = 7;
  special.jitter_min = 11;
  main.Run([&] {
    logic->SetSpeciAudParam(&special);
    ASSERT_TRUE(logic->FillAudioLimit(&info, ability.get()));
  });
  EXPECT_EQ(ability->dwVersion, 1u);
  EXPECT_EQ(ability->bufEncode, (AbilityBytes{0xAA, 0x88, 0xAA, 0xBB}));
  EXPECT_EQ(ability->bufDecode, info.capability_blob);
  EXPECT_EQ(ability->leading_buffers[4], (AbilityBytes{0xAA, 0x88}));
  EXPECT_EQ(ability->leading_buffers[6], (AbilityBytes{0xAA, 0x88}));
  EXPECT_EQ(ability->leading_buffers[5], (AbilityBytes{0xAA, 0xBB}));
  EXPECT_EQ(ability->leading_buffers[7], (AbilityBytes{0xAA, 0xBB}));
  EXPECT_EQ(ability->presence_mask, 0x20u | 0x80 | 0x40 | 0x100 | 0x200);
  EXPECT_EQ(ability->first_word, 0x12345603u);
  ASSERT_TRUE(ability->special_audio);
  EXPECT_EQ((*ability->special_audio)[0], 7u);
  EXPECT_EQ((*ability->special_audio)[13], 11u);

  // A broken blob leaves the option alone.
  auto untouched = MakeRef<tagZUNAbilityOption>();
  info.capability_blob.pop_back();
  main.Run([&] { EXPECT_FALSE(logic->FillAudioLimit(&info, untouched.get())); });
  EXPECT_TRUE(untouched->bufDecode.empty());
  EXPECT_EQ(untouched->presence_mask, 0u);
}

TEST_F(AudioLogicTest, TracksSpeakersUntilTheyFallSilent) {
  main.Run([&] {
    logic->SetCheckTimer(400, 3);
    logic->AddBlackList(9);
    logic->CheckUserAudio(5);
    logic->CheckUserAudio(5);
    logic->CheckUserAudio(9);  // blacklisted: neither tracked nor reported
  });
  ASSERT_EQ(sink->events.size(), 1u);
  EXPECT_EQ(sink->events[0].first, std::vector<uint64_t>{5});
  main.Advance(1200, 400);  // three ticks without speech
  EXPECT_TRUE(main.Get([&] { return logic->IsSpeaking(5); }));
  main.Advance(400, 400);  // the fourth
  EXPECT_FALSE(main.Get([&] { return logic->IsSpeaking(5); }));
  ASSERT_EQ(sink->events.size(), 2u);
  EXPECT_EQ(sink->events[1].second, std::vector<uint64_t>{5});
  // Switching the tracker off reports everyone still tracked as stopped.
  main.Run([&] {
    logic->CheckUserAudio(6);
    logic->SetCheckTimer(0, 0);
  });
  ASSERT_EQ(sink->events.size(), 4u);
  EXPECT_EQ(sink->events[3].second, std::vector<uint64_t>{6});
  EXPECT_EQ(main.Get([&] { return logic->GetBlackList(); }), std::vector<uint64_t>{9});
}

TEST(AudioLogicCodes, MapsEngineErrors) {
  EXPECT_EQ(CZUNAudioLogic::ParseAccompanyErrorCode(-3), 4003u);
  EXPECT_EQ(CZUNAudioLogic::ParseAccompanyErrorCode(3), 0u);
  EXPECT_EQ(CZUNAudioLogic::ParseEffectErrorCode(-1), 4051u);
  EXPECT_EQ(CZUNAudioLogic::ParseEffectErrorCode(5), 0u);
  EXPECT_EQ(CZUNAudioLogic::ParseAccompanyErrorCode(INT32_MIN), 4000u + 2147483648u);
}

TEST(SessionTest, AudioModesFollowTheRoomTypeAndTheSendSwitch) {
  RoomTaskThread main;
  auto engine = MakeRef<FakeMediaEngine>();
  AVScopePtr<CZUNSession> session;
  ASSERT_FALSE(CZUNSDK::GetInstance().CreateSession(nullptr, nullptr, main.room_task(), {}));
  ASSERT_TRUE(CZUNSDK::GetInstance().CreateSession(nullptr, &session, main.room_task(),
                                                   [&] { return engine; }));
  main.Run([&] {
    EXPECT_EQ(session->GetAudioMode(2, false), 3u);
    EXPECT_EQ(session->GetAudioMode(3, true), 5u);
    EXPECT_EQ(session->GetAudioMode(7, false), 1u);
    EXPECT_EQ(session->GetAudioMode(1, false), 4u);
    session->CreateMediaEngine();
    AVScopePtr<CZUNAudioLogic> audio;
    ASSERT_TRUE(session->QueryAudioLogic(&audio));
    audio->EnableSend(true);
    EXPECT_EQ(session->GetAudioMode(1, false), 1u);
    // Engine events 19 and 20 reach the audio logic, 21 does not.
    session->OnMEEvent(0, kMEEventAudioDataNull, 0, nullptr);
    session->OnMEEvent(0, kMEEventAudioDataLess, 0, nullptr);
    session->OnMEEvent(0, kMEEventFurther, 0, nullptr);
    // No proxy: a close still lets the engine and the audio logic go.
    session->Close(1, nullptr);
    EXPECT_FALSE(session->QueryAudioLogic(&audio));
    EXPECT_FALSE(engine->started);
    session.reset();
  });
}

}  // namespace
