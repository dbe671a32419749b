#include "audio/packet/fec/loss_report.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Recorder : ILossReportSink {
  std::vector<ReceiverReport> reports;
  int windows = 0;
  void OnLossWindow(uint16_t, uint16_t, int64_t) override { ++windows; }
  void OnReceiverReport(const ReceiverReport& r) override { reports.push_back(r); }
};

struct Stream {
  Recorder sink;
  FecStatistics fec;
  ReceiveLossReport report{sink, fec};
  uint16_t sequence;
  int64_t time = 0;
  explicit Stream(uint16_t first = 1) : sequence(first) {}
  // Sends `n` packets of `ms`; `lose(i)` drops packet i.
  template <typename F>
  void Send(int n, int ms, F lose) {
    for (int i = 0; i < n; ++i) {
      if (!lose(i)) {
        report.OnPacket({sequence, time, time, true, 7, 8, 0});
      }
      ++sequence;
      time += ms * 10000;
    }
  }
  void Send(int n, int ms = 20) {
    Send(n, ms, [](int) { return false; });
  }
};

using W = ReceiverReport;

TEST(ReceiveLossReportTest, CleanStreamReportsNoLossEveryWindow) {
  Stream s(65000);  // runs across 65535 -> 0
  s.Send(75 * 20);
  ASSERT_GE(s.sink.reports.size(), 18u);
  for (const auto& r : s.sink.reports) {
    EXPECT_EQ(r.words[W::kLossRate], 0u);
    EXPECT_EQ(r.words[W::kBurst], 100u);
    EXPECT_EQ(r.words[W::kWindowMs], 1500u);
    EXPECT_EQ(r.words[W::kSenderLow], 7u);
    EXPECT_EQ(r.words[W::kSenderHigh], 8u);
  }
  EXPECT_GT(s.sink.windows, 18);
}

TEST(ReceiveLossReportTest, LossRateAndBursts) {
  Stream alternate;
  alternate.Send(75 * 6, 20, [](int i) { return i % 2 == 1 && i > 0; });
  ASSERT_GE(alternate.sink.reports.size(), 3u);
  EXPECT_NEAR(alternate.sink.reports[2].words[W::kLossRate], 5000u, 150u);
  EXPECT_EQ(alternate.sink.reports[2].words[W::kBurst], 100u);

  Stream bursts;  // runs of 5 lost in every 15
  bursts.Send(75 * 6, 20, [](int i) { return i > 0 && i % 15 >= 10; });
  ASSERT_GE(bursts.sink.reports.size(), 3u);
  EXPECT_NEAR(bursts.sink.reports[2].words[W::kLossRate], 3333u, 150u);
  // Five runs of five in a window; a run cut by the window's end is not counted as a run.
  EXPECT_GE(bursts.sink.reports[2].words[W::kBurst], 500u);
  EXPECT_LE(bursts.sink.reports[2].words[W::kBurst], 625u);
}

TEST(ReceiveLossReportTest, DurationChangeReusesTheLastRate) {
  Stream s;
  s.Send(75 * 3, 20, [](int i) { return i > 0 && i % 10 == 5; });
  const uint32_t before = s.sink.reports.back().words[W::kLossRate];
  EXPECT_NEAR(before, 1000u, 150u);
  const size_t count = s.sink.reports.size();
  s.Send(38 * 3, 40);
  ASSERT_GT(s.sink.reports.size(), count);
  EXPECT_EQ(s.sink.reports[count].words[W::kLossRate], before);
  EXPECT_EQ(s.report.window_size(), 37);
}

TEST(ReceiveLossReportTest, SurvivesPausesAndHeavyLoss) {
  Stream s;
  s.Send(100);
  // A long pause in talk with consecutive numbers is no packet duration.
  s.time += 50000000;
  s.Send(200);
  EXPECT_EQ(s.report.window_size(), 75);
  // Three windows in a row at 70 % loss or more restart the window: the third report goes out
  // from the restarted window, with no loss and no window length, and the count starts again.
  const size_t before = s.sink.reports.size();
  s.Send(75 * 12, 20, [](int i) { return i % 10 < 8; });
  // From the first window wholly in the heavy loss on.
  std::vector<ReceiverReport> heavy;
  for (size_t i = before; i < s.sink.reports.size(); ++i) {
    if (heavy.empty() && s.sink.reports[i].words[W::kLossRate] < 7000) continue;
    heavy.push_back(s.sink.reports[i]);
  }
  ASSERT_GE(heavy.size(), 6u);
  int restarts = 0;
  for (size_t i = 0; i < heavy.size(); ++i) {
    if (heavy[i].words[W::kLossRate] >= 7000) continue;
    ++restarts;
    EXPECT_EQ(heavy[i].words[W::kLossRate], 0u);
    EXPECT_EQ(heavy[i].words[W::kWindowMs], 0u);
    EXPECT_EQ(heavy[i].words[W::kBurst], 100u);
    // Each restart ends two high windows.
    ASSERT_GE(i, 2u);
    EXPECT_GE(heavy[i - 1].words[W::kLossRate], 7000u);
    EXPECT_GE(heavy[i - 2].words[W::kLossRate], 7000u);
  }
  EXPECT_GE(restarts, 2);
  // A transit deviation above 2000 ms is reported as 0 for that packet.
  Stream late;
  late.Send(10);
  late.time += 30000000;  // 3 s late, numbers consecutive
  late.Send(75 * 3);
  for (const auto& r : late.sink.reports) EXPECT_LE(r.words[W::kMaxDeviationMs], 2000u);
}

}  // namespace
