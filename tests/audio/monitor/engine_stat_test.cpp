// The engine statistics: its reporters, the reader's interface and the statistics text, on a
// manual clock.
#include "audio/monitor/engine_stat.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/os/clock.h"

namespace {

// Gives each test its own statistics object on a manual clock that is built before it, so times in
// the text and the level hold depend only on Advance.
class EngineStatTest : public ::testing::Test {
 protected:
  // The text as the reader sees it through a buffer of `size` bytes.
  std::string Text(int32_t size = kEngineStatTextBytes + 1024) {
    // The buffer is filled with 'x' so that text left without a terminator, or a buffer that was
    // not cleared, shows up in the returned string.
    std::vector<char> buffer(size, 'x');
    // The returned length is kept because it can be shorter than the string in the buffer: it does
    // not include the device lines.
    lastLength_ = stat_.getAudioEngineStat(buffer.data(), size);
    return std::string(buffer.data());
  }

  ManualClock clock_;
  CKELDEngineStat stat_{clock_};
  int32_t lastLength_ = 0;
};

TEST_F(EngineStatTest, TextIsOffUntilTheReportIsEnabled) {
  std::vector<char> buffer(64, 'x');
  // 0 is returned while the report is off, but the buffer is still terminated, so a caller that
  // prints it regardless gets an empty string.
  EXPECT_EQ(stat_.getAudioEngineStat(buffer.data(), 64), 0);
  EXPECT_EQ(std::string(buffer.data()), "");  // cleared all the same
  EXPECT_EQ(stat_.getAudioEngineStat(nullptr, 64), 0);
  EXPECT_EQ(stat_.getAudioEngineStat(buffer.data(), 0), 0);
}

TEST_F(EngineStatTest, TextShowsWhatWasReported) {
  stat_.EnableEngineStatReport(true);
  // 12500 ms must appear as T:12s: the time is cut to whole seconds, not rounded up.
  clock_.Advance(12500);
  stat_.OnReportEngineRunState(E_START);
  stat_.onReportPCMStrmType(kPcmPointEncoderInput, 16000, 1);
  stat_.onReportEncCodecType(0x1006);
  stat_.SetEncoderBitRate(42200);
  stat_.IndevMeter(1, 2, 3, 4, 5);
  stat_.addDeleteDecChannel(3, true, 0x100000007ull);
  // This report names no user and applies to the channels present, so both 3 and 4 show 48000,2.
  // The codec report after it changes user 9 alone, which turns channel 4 to UNKNOWN and leaves
  // its rate and channel count.
  stat_.onReportDecFormat(0x1021, 48000, 2);
  stat_.addDeleteDecChannel(4, true, 9);
  stat_.onReportDecCodecType(9, 0x7777);
  int engine = 0;
  stat_.UpdateEngineRef(3, &engine);
  stat_.SetSelectedDevices("Mikrofon (\xc3\x84)", 2, true, "Speakers", 0, false);
  const std::string text = Text();
  // The length ends where the device lines begin, although they are in the buffer.
  EXPECT_EQ(lastLength_, static_cast<int32_t>(text.find("CurCap:")));
  const char* const parts[] = {
      "V:2.5.11.\"d41e66f0\" State:E_START",
      "T:12s",
      " Ref:3 A:",
      "ENC :    SILK 16000,1 B:42200",
      "     1,2,3,4,5\n",
      "DEC3:    OPUS 48000,2\n",
      "DEC4:    UNKNOWN 48000,2\n",
      "CurCap:Mikrofon (\xc3\x84)  chooseidx:2  isdefDev:Y \nCurRnd:Speakers  chooseidx:0  "
      "isdefDev:N\n",
      "BufStatistic:\n",
  };
  for (const char* part : parts) {
    EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
  }
  // A channel that left is not listed.
  stat_.addDeleteDecChannel(3, false, 0);
  // The channel was removed by its number; the user passed with the removal was 0 and did not have
  // to match.
  EXPECT_EQ(Text().find("DEC3:"), std::string::npos);
}

TEST_F(EngineStatTest, TextThatDoesNotFitWholeIsNotCopied) {
  stat_.EnableEngineStatReport(true);
  // Two names of 400 characters make the device lines far longer than the 10 spare bytes offered
  // below.
  stat_.SetSelectedDevices(std::string(400, 'm'), 0, true, std::string(400, 's'), 0, true);
  const std::string whole = Text();
  ASSERT_GT(whole.size(), 900u);
  // Room for the text before the device line, but not for the line itself.
  EXPECT_EQ(Text(lastLength_ + 10), "");
  // Text is copied whole or not at all. Although the part before the device lines would have
  // fitted, the reader gets an empty string and length 0.
  EXPECT_EQ(lastLength_, 0);
  EXPECT_EQ(Text(static_cast<int32_t>(whole.size())), "");  // no room for the terminator
  // One byte more than the text is enough, for the terminator.
  EXPECT_EQ(Text(static_cast<int32_t>(whole.size()) + 1), whole);
  // A name that is not UTF-8 leaves the device line out.
  stat_.SetSelectedDevices("\xff\xfe", 0, true, "Speakers", 0, true);
  // The bytes 0xff and 0xfe do not occur in valid UTF-8. One such name drops the lines for both
  // devices, even though the other name is valid.
  EXPECT_EQ(Text().find("CurCap:"), std::string::npos);
}

TEST_F(EngineStatTest, StreamCountAndSpeakerTypeAreChecked) {
  struct Case {
    int32_t count;
    uint32_t result;
  };
  for (const Case c : {Case{0, kEngineStatFailure}, Case{-1, kEngineStatFailure}, Case{1, 0},
                       Case{20, 0}, Case{21, kEngineStatFailure}}) {
    // Counts from 1 to 20 are accepted. 21 comes last and is refused, so the value read afterwards
    // is still 20.
    EXPECT_EQ(stat_.setRecvMixStrmCnt(c.count), c.result) << c.count;
  }
  EXPECT_EQ(stat_.getRecvMixStrmCnt(), 20);
  stat_.OnReportMOXTopoCreate();
  // 4 is within the range, but once the topology has been created the count can no longer be
  // changed.
  EXPECT_EQ(stat_.setRecvMixStrmCnt(4), kEngineStatFailure);
  EXPECT_EQ(stat_.getRecvMixStrmCnt(), 20);

  EXPECT_EQ(stat_.setSpeakerStreamType(2), 0u);
  EXPECT_EQ(stat_.setSpeakerStreamType(3), kEngineStatFailure);
  stat_.EnableEngineStatReport(true);
  // Type 3 was refused, so the text still shows the 2 set before it.
  EXPECT_NE(Text().find("ForceVpioVol:2 "), std::string::npos);
}

TEST_F(EngineStatTest, DecoderChannelsAnswerByUser) {
  // High word 0xAB, low word 0x12. The queries below take the low word first.
  const uint64_t user = 0xAB00000012ull;
  uint32_t capture = 0, system = 0;
  EXPECT_EQ(stat_.GetDecChannelValue(0x12, 0xAB), kEngineStatFailure);
  EXPECT_EQ(stat_.getAudioSynChroInfoReport(0x12, 0xAB, &capture, &system), kEngineStatFailure);
  stat_.addDeleteDecChannel(20, true, user);  // no such channel
  stat_.addDeleteDecChannel(-1, true, user);
  // Channel numbers 20 and -1 are ignored without any error, so the user is still unknown.
  EXPECT_EQ(stat_.GetDecChannelValue(0x12, 0xAB), kEngineStatFailure);

  stat_.addDeleteDecChannel(5, true, user);
  stat_.onReportDecLevel(user, 9000);
  EXPECT_EQ(stat_.GetDecChannelValue(0x12, 0xAB), 9000u);
  EXPECT_EQ(stat_.GetDecChannelValue(0x12, 0), kEngineStatFailure);  // the high word counts
  EXPECT_EQ(stat_.getAudioSynChroInfoReport(0x12, 0xAB, &capture, &system), 0u);
  EXPECT_EQ(stat_.getAudioSynChroInfoReport(0x12, 0xAB, nullptr, &system), kEngineStatFailure);
  stat_.addDeleteDecChannel(5, false, user);
  EXPECT_EQ(stat_.GetDecChannelValue(0x12, 0xAB), kEngineStatFailure);
  // Leaving also clears the channel's own entry, not just the lookup by user.
  EXPECT_FALSE(stat_.Channel(5).entered);
}

TEST_F(EngineStatTest, JitterTargetsLastWhileTheUserIsInTheRoom) {
  stat_.addDeleteDecChannel(0, true, 7);
  stat_.onReportTargetJitterMs(7, 60);
  stat_.onReportTargetJitterMs(7, 80);
  // The newer report replaces the older one; targets are not averaged.
  EXPECT_EQ(stat_.GetTargetJitterMs(7), 80);
  EXPECT_EQ(stat_.GetTargetJitterMs(8), 0);
  stat_.addDeleteDecChannel(0, false, 0);
  // The removal names only channel 0, and the target of the user who held it goes too. 0 stands
  // for no target.
  EXPECT_EQ(stat_.GetTargetJitterMs(7), 0);
}

TEST_F(EngineStatTest, JitterTargetsOfUsersWithoutAChannelDoNotPileUp) {
  stat_.addDeleteDecChannel(3, true, 1000);
  stat_.onReportTargetJitterMs(1000, 90);
  // None of these 500 users has a channel. Their targets must not push out that of user 1000, who
  // has one, nor grow without limit.
  for (uint64_t user = 1; user <= 500; ++user) stat_.onReportTargetJitterMs(user, 40);
  EXPECT_EQ(stat_.GetTargetJitterMs(1000), 90);  // still in the room
  EXPECT_EQ(stat_.GetTargetJitterMs(500), 40);   // the newest
  int32_t kept = 0;
  // The reported target is 40, so a result other than 0 means that the user's entry is still kept.
  for (uint64_t user = 1; user <= 500; ++user) kept += stat_.GetTargetJitterMs(user) != 0;
  EXPECT_LE(kept, kEngineDecoderChannels);
}

TEST_F(EngineStatTest, EngineInformationCarriesTheCodersAndTheDecoderChannels) {
  EXPECT_EQ(stat_.getAudioEngineInfo(nullptr), kEngineStatFailure);
  AudioEngineInfo info;
  // Set to a value other than 0 beforehand, so the check proves that the call writes the field.
  info.value7 = 99;
  ASSERT_EQ(stat_.getAudioEngineInfo(&info), 0u);
  EXPECT_EQ(info.value7, 0u);  // no meaning, so 0
  EXPECT_EQ(info.encoderCodec, 0u);
  EXPECT_EQ(info.decoderCount, 0u);

  stat_.onReportEncCodecType(0x1021);
  stat_.onReportPCMStrmType(kPcmPointEncoderInput, 48000, 2);
  stat_.SetEncoderBitRate(40000);
  stat_.onReportJitterDelay(120);
  // Channels 0 to 7 get users with high word 7 and low words 1 to 8. Channel 2 then leaves, taking
  // low word 3 with it.
  for (int32_t i = 0; i < 8; ++i) stat_.addDeleteDecChannel(i, true, (uint64_t{7} << 32) | (i + 1));
  stat_.addDeleteDecChannel(2, false, 0);
  stat_.onReportDecFormat(0x1006, 16000, 1);
  ASSERT_EQ(stat_.getAudioEngineInfo(&info), 0u);
  EXPECT_EQ(info.encoderCodec, 0x1021u);
  EXPECT_EQ(info.encoderRateHz, 48000u);
  EXPECT_EQ(info.encoderChannels, 2u);
  EXPECT_EQ(info.encoderBitRate, 40000u);
  EXPECT_EQ(info.playDelayMs, 120u);
  // The count covers all seven channels still present, but the arrays hold six. Low word 3 is
  // skipped without a gap, and low word 8 no longer fits.
  EXPECT_EQ(info.decoderCount, 7u);
  const uint32_t lows[kEngineInfoDecoders] = {1, 2, 4, 5, 6, 7};
  for (int32_t i = 0; i < kEngineInfoDecoders; ++i) {
    EXPECT_EQ(info.decoderUserLow[i], lows[i]) << i;
    EXPECT_EQ(info.decoderUserHigh[i], 7u);
    EXPECT_EQ(info.decoderCodec[i], 0x1006u);
    EXPECT_EQ(info.decoderRateHz[i], 16000u);
    EXPECT_EQ(info.decoderChannels[i], 1u);
  }
}

TEST_F(EngineStatTest, SendLevelIsHeldFor200Ms) {
  EXPECT_EQ(stat_.GetSendStreamLevel(), 0u);
  stat_.SetSendStreamLevel(1234);
  // The reset tick starts at construction: at 200 ms the level still holds, past it it is cleared
  // once.
  clock_.Advance(200);
  EXPECT_EQ(stat_.GetSendStreamLevel(), 1234u);
  clock_.Advance(1);
  // One millisecond past the 200 ms the level is cleared.
  EXPECT_EQ(stat_.GetSendStreamLevel(), 0u);
  stat_.SetSendStreamLevel(55);
  clock_.Advance(150);
  EXPECT_EQ(stat_.GetSendStreamLevel(), 55u);
  // Every sent frame renews the hold.
  stat_.SetSendStreamLevel(77);
  clock_.Advance(150);
  // The level 77 is 150 ms old here, but 300 ms have passed since the level was cleared, so
  // without the renewal it would already read 0.
  EXPECT_EQ(stat_.GetSendStreamLevel(), 77u);
}

TEST_F(EngineStatTest, MicrophoneTimeAndSceneSwitch) {
  stat_.onReportMicStat(true);
  clock_.Advance(2500);
  stat_.onReportMicStat(false);
  clock_.Advance(10000);
  stat_.onReportMicStat(true);
  clock_.Advance(1600);
  // 2500 ms and 1600 ms add up to 4100 ms, so 4 seconds. The 10 seconds with the microphone off do
  // not count, the stretch still running does, and the sum is cut only at the end: cutting each
  // part would give 2 + 1 = 3.
  EXPECT_EQ(stat_.GetMicOnSeconds(), 4u);

  stat_.OnReportCurrentScene(7);
  stat_.OnReportCurrentScene(5);
  // Going from scene 7 to 5 raises the flag, and reading it clears it. The later changes from 5 to
  // 7 and from 7 to 3 do not raise it.
  EXPECT_TRUE(stat_.TakeSceneSwitched());
  EXPECT_FALSE(stat_.TakeSceneSwitched());
  stat_.OnReportCurrentScene(7);
  stat_.OnReportCurrentScene(7);
  stat_.OnReportCurrentScene(3);
  EXPECT_FALSE(stat_.TakeSceneSwitched());
}

TEST_F(EngineStatTest, BluetoothOutputWhileTheEngineLives) {
  stat_.facts.outputKind = 4;
  stat_.OnReportEngineRunState(E_START);
  EXPECT_TRUE(stat_.IsBluetoothOutput());
  stat_.OnReportEngineRunState(E_UNINIT);
  // The output kind is still 4; only the engine state changed, so both have to hold for the answer
  // to be true.
  EXPECT_FALSE(stat_.IsBluetoothOutput());
}

TEST(EngineStatThreaded, JitterNodesAndTheTextReaderMeet) {
  ManualClock clock;
  CKELDEngineStat stat(clock);
  stat.EnableEngineStatReport(true);
  std::vector<std::thread> writers;
  for (uint64_t user = 1; user <= 4; ++user) {
    writers.emplace_back([&stat, user] {
      for (int i = 0; i < 500; ++i) {
        stat.addDeleteDecChannel(static_cast<int32_t>(user), true, user);
        stat.onReportTargetJitterMs(user, i);
        stat.GetTargetJitterMs(user);
        // Removes the channel in every fiftieth round. The last round, 499, is one of them, so
        // each writer ends with its user gone, which the final check for 0 relies on.
        if (i % 50 == 49) stat.addDeleteDecChannel(static_cast<int32_t>(user), false, 0);
      }
    });
  }
  std::vector<char> buffer(kEngineStatTextBytes + 1024);
  for (int i = 0; i < 100; ++i) {
    // The text itself is not checked, since it depends on timing. The calls are there to read the
    // channels while the writers add and remove them.
    stat.getAudioEngineStat(buffer.data(), static_cast<int32_t>(buffer.size()));
  }
  for (std::thread& t : writers) t.join();
  for (uint64_t user = 1; user <= 4; ++user) EXPECT_EQ(stat.GetTargetJitterMs(user), 0);
}

TEST(EngineStatInstance, CountedCreationAndDestruction) {
  CKELDEngineStat* first = CKELDEngineStat::CreateInstance();
  EXPECT_EQ(CKELDEngineStat::CreateInstance(), first);
  CKELDEngineStat::DestroyEngineStatInstance();
  // Two creations were counted, so the object must outlive the first destruction.
  EXPECT_EQ(CKELDEngineStat::GetInstance(), first);
  CKELDEngineStat::DestroyEngineStatInstance();
  EXPECT_EQ(CKELDEngineStat::GetInstance(), nullptr);
  CKELDEngineStat::DestroyEngineStatInstance();  // one too many changes nothing
  EXPECT_EQ(CKELDEngineStat::GetInstance(), nullptr);
}

}  // namespace
