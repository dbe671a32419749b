// The speech-break statistics: how a window is classified, how the senders' counts are
// published every 20 passes, and that a reader never gets more records than it has room for.
#include "audio/engine/topology/speech_breaks.h"

#include <gtest/gtest.h>

#include <array>

#include "audio/packet/jitter/jitter_node.h"

namespace {

using Window = SpeechBreakStats::Window;

SpeechBreakInfo Pass(uint64_t user, uint64_t breaks = 0) {
  SpeechBreakInfo w;
  w.userId = user;
  w.breaks = breaks;
  w.peak = 1000;
  w.bitRate = 24000;
  return w;
}

TEST(SpeechBreakStatsTest, ClassifiesEachWindow) {
  struct Case {
    const char* what;
    uint64_t breaks;
    uint32_t lostFrames;
    uint32_t bursts;
    float acceleration;
    float deceleration;
    int32_t concealed;
    int32_t runsOfFive;
    Window expected;
  };
  const Case cases[] = {
      {"clean", 0, 0, 0, 0, 0, 0, 0, Window::kGood},
      {"five breaks", 5, 0, 0, 0, 0, 0, 0, Window::kBad},
      {"breaks count lost frames too", 3, 2, 0, 0, 0, 0, 0, Window::kBad},
      {"ten concealed pieces", 0, 0, 0, 0, 0, 10, 0, Window::kBad},
      {"hard acceleration", 0, 0, 0, 20.0f, 0, 0, 0, Window::kBad},
      {"hard deceleration", 0, 0, 0, 0, 15.0f, 0, 0, Window::kBad},
      {"one break", 1, 0, 0, 0, 0, 0, 0, Window::kModerate},
      {"some acceleration", 0, 0, 0, 12.0f, 0, 0, 0, Window::kModerate},
      {"suspect with a burst", 1, 0, 1, 0, 0, 0, 0, Window::kBad},
      {"suspect with a run of five", 0, 0, 0, 0, 10.0f, 0, 1, Window::kBad},
      {"four concealed pieces", 0, 0, 0, 0, 0, 4, 0, Window::kModerate},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SpeechBreakStats stats;
    SpeechBreakInfo w = Pass(7, c.breaks);
    w.playout.accelerationSum = c.acceleration;
    w.playout.decelerationSum = c.deceleration;
    w.playout.concealedPieces = c.concealed;
    w.playout.runsOfFive = c.runsOfFive;
    DecoderStatsInfo d;
    d.bursts = c.bursts;
    d.lostFrames = c.lostFrames;
    EXPECT_EQ(stats.AddWindow(0, w, &d), c.expected);
  }
}

TEST(SpeechBreakStatsTest, TwoNearBadWindowsInARowMakeTheSecondBad) {
  SpeechBreakStats stats;
  const DecoderStatsInfo d;
  EXPECT_EQ(stats.AddWindow(3, Pass(9, 4), &d), Window::kModerate);
  EXPECT_EQ(stats.AddWindow(3, Pass(9, 4), &d), Window::kBad);
  // A good window ends the run.
  EXPECT_EQ(stats.AddWindow(3, Pass(9), &d), Window::kGood);
  EXPECT_EQ(stats.AddWindow(3, Pass(9, 4), &d), Window::kModerate);
  // Windows of nobody are not counted.
  EXPECT_EQ(stats.AddWindow(3, Pass(0, 9), &d), Window::kUnclassified);
}

TEST(SpeechBreakStatsTest, PublishesEveryTwentyPassesScaledToTwentyWindows) {
  SpeechBreakStats stats;
  DecoderStatsInfo d;
  d.internalRate = 16000;
  // Stream 0 hears user 1 well but for 5 bad windows; stream 1 hears user 2 in 10 passes.
  for (int pass = 0; pass < 20; ++pass) {
    EXPECT_FALSE(stats.PublishIfDue());
    stats.AddWindow(0, Pass(1, pass < 5 ? 6 : 0), &d);
    if (pass % 2 == 0) stats.AddWindow(1, Pass(0x100000002ull, 1), &d);
  }
  ASSERT_TRUE(stats.PublishIfDue());
  std::array<SenderBreakRecord, 3> out{};
  ASSERT_EQ(stats.Copy(out.data(), 3), 2u);
  EXPECT_EQ(out[0].userLow, 1u);
  EXPECT_EQ(out[0].code, 5u << 16);
  EXPECT_EQ(out[0].averagePeak, 1000u);
  EXPECT_EQ(out[0].bitRate, 24000u);
  EXPECT_EQ(out[0].decoderRate, 16000u);
  EXPECT_EQ(out[1].userLow, 2u);
  EXPECT_EQ(out[1].userHigh, 1u);
  EXPECT_EQ(out[1].code, 20u << 8);  // every one of its 10 windows moderate
  // Counting starts again.
  EXPECT_FALSE(stats.PublishIfDue());
}

TEST(SpeechBreakStatsTest, AReaderGetsNoMoreThanItsRoomAndAtMostFortySenders) {
  SpeechBreakStats stats;
  const DecoderStatsInfo d;
  for (int pass = 0; pass < 20; ++pass) {
    for (uint32_t s = 0; s < SpeechBreakStats::kStreams; ++s) {
      // Three senders per stream over the passes: 60 in all.
      stats.AddWindow(s, Pass(1 + s * 3 + static_cast<uint64_t>(pass % 3)), &d);
    }
  }
  ASSERT_TRUE(stats.PublishIfDue());
  EXPECT_EQ(stats.published(), SpeechBreakStats::kMaxSenders);
  std::array<SenderBreakRecord, 33> out{};
  out[32].userLow = 0xABCD;
  EXPECT_EQ(stats.Copy(out.data(), 32), 32u);
  EXPECT_EQ(out[32].userLow, 0xABCDu);  // the record past the room is untouched
}

}  // namespace
