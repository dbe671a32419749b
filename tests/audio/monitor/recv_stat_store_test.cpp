// The receive statistics store: reports update one record per user (smoothing two figures of
// the error-correction report), the queries answer item lists, and the records stay bounded
// by the stream count however many remote ids report or start streams.
#include "audio/monitor/recv_stat_store.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace recv_record;

RecvRecord Report(uint32_t low, uint32_t high, uint32_t fill = 0) {
  RecvRecord r{};
  for (size_t i = kFecFirst; i < kJitterFirst; ++i) r[i] = fill + static_cast<uint32_t>(i);
  r[kUserLow] = low;
  r[kUserHigh] = high;
  return r;
}

TEST(RecvStatStore, ReportsOfOneUserUpdateOneRecordAndSmoothTwoFigures) {
  RecvStatStore store(6);
  RecvRecord first = Report(5, 1);
  first[kSmoothedA] = 400;
  first[kSmoothedB] = 60;  // taken as 100 when it is averaged
  first[kFecKept] = 11;
  ASSERT_EQ(store.UpdateRecvReport(&first), 0);
  JitterReport jitter = {5, 1, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  ASSERT_EQ(store.UpdateJitterReport(&jitter), 0);

  RecvRecord second = Report(5, 1, 100);
  second[kSmoothedA] = 201;
  second[kSmoothedB] = 301;
  second[kFecKept] = 77;
  ASSERT_EQ(store.UpdateRecvReport(&second), 0);
  EXPECT_EQ(store.UserCount(), 1);
  uint32_t items[4 * kRecvSummaryWords] = {};
  int32_t count = 4;
  ASSERT_EQ(store.GetRecvStatSummary(items, &count), 0u);
  ASSERT_EQ(count, 1);
  const std::vector<uint32_t> summary(items, items + kRecvSummaryWords);
  // Word 16 stays from the first report; 28 and 32 are the means of old and new.
  EXPECT_EQ(summary, (std::vector<uint32_t>{5, 1, 103, 11, 105, 106, 300, 200}));
  uint32_t jitterItems[kJitterWords] = {};
  count = 1;
  ASSERT_EQ(store.GetJitterStat(jitterItems, &count), 0u);
  EXPECT_EQ(std::vector<uint32_t>(jitterItems, jitterItems + kJitterWords),
            (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9}));

  // A figure of 7500 or more keeps the smoothed values.
  RecvRecord glitch = Report(5, 1);
  glitch[kSmoothedA] = 7500;
  glitch[kSmoothedB] = 9999;
  ASSERT_EQ(store.UpdateRecvReport(&glitch), 0);
  count = 1;
  store.GetRecvStatSummary(items, &count);
  EXPECT_EQ(items[6], 300u);
  EXPECT_EQ(items[7], 200u);
  EXPECT_EQ(store.UpdateRecvReport(nullptr), -1);
  EXPECT_EQ(store.UpdateJitterReport(nullptr), -1);
}

TEST(RecvStatStore, RetransmissionReportsFillTheirWordsAndMakePartialRecords) {
  RecvStatStore store(6);
  ArqReport a{};
  for (size_t i = 0; i < kArqReportWords; ++i) a[i] = 1000 + static_cast<uint32_t>(i);
  a[0] = 9;
  a[1] = 0;
  ASSERT_EQ(store.UpdateArqReportA(&a), 0);  // unknown user: a partial record with all of it
  uint32_t items[kArqReportWords] = {};
  int32_t count = 1;
  ASSERT_EQ(store.GetArqStat(items, &count), 0u);
  EXPECT_EQ(std::vector<uint32_t>(items, items + kArqReportWords),
            std::vector<uint32_t>(a.begin(), a.end()));

  ArqReport b{};
  for (size_t i = 0; i < kArqReportWords; ++i) b[i] = 2000 + static_cast<uint32_t>(i);
  b[0] = 9;
  b[1] = 0;
  ASSERT_EQ(store.UpdateArqReportB(&b), 0);
  count = 1;
  store.GetArqStat(items, &count);
  for (size_t i = 2; i < kArqReportWords; ++i) {
    const bool fromB = i >= 12 && i <= 19;
    EXPECT_EQ(items[i], (fromB ? 2000 : 1000) + i) << i;
  }
  ArqReport again = a;
  again[5] = 5;
  again[15] = 15;  // not a word of report A
  ASSERT_EQ(store.UpdateArqReportA(&again), 0);
  count = 1;
  store.GetArqStat(items, &count);
  EXPECT_EQ(items[5], 5u);
  EXPECT_EQ(items[15], 2015u);
  EXPECT_EQ(store.UserCount(), 1);
  EXPECT_EQ(store.UpdateArqReportB(nullptr), -1);
}

TEST(RecvStatStore, ListsAnswerInOrderWithTheirRatio) {
  RecvStatStore store(6);
  for (uint32_t user = 1; user <= 3; ++user) {
    RecvRecord r = Report(user, 0);
    r[kRatioPart] = user;
    r[kRatioWhole] = 0;
    store.UpdateRecvReport(&r);
  }
  uint32_t items[3 * kRecvListWords] = {};
  int32_t count = 3;
  uint32_t ratio = 1234;
  ASSERT_EQ(store.GetRecvStatList(items, &count, &ratio), 0u);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(ratio, 1234u);  // every whole is 0: unchanged
  EXPECT_EQ(std::vector<uint32_t>(items, items + kRecvListWords),
            (std::vector<uint32_t>{1, 0, 9, 10, 11, 8, 3, 1, 0}));

  RecvRecord r = Report(2, 0);
  r[kRatioPart] = 30;
  r[kRatioWhole] = 120;
  store.UpdateRecvReport(&r);
  count = 2;  // the first two users only
  ASSERT_EQ(store.GetRecvStatList(items, &count, &ratio), 0u);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(ratio, 100u * 31 / 120);

  uint32_t item[kRecvListWords] = {};
  count = 1;
  ASSERT_EQ(store.GetRecvStatListByUser(3, 0, item, &count), 0u);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(item[0], 3u);
  count = 1;
  ASSERT_EQ(store.GetRecvStatListByUser(4, 0, item, &count), 0u);
  EXPECT_EQ(count, 0);

  // Capacity 0 or a null pointer: a failure, nothing written.
  uint32_t untouched[kArqReportWords] = {77};
  int32_t none = 0;
  EXPECT_EQ(store.GetRecvStatSummary(untouched, &none), kRecvStatFailure);
  EXPECT_EQ(store.GetRecvStatList(untouched, &none, &ratio), kRecvStatFailure);
  EXPECT_EQ(store.GetRecvStatListByUser(1, 0, untouched, &none), kRecvStatFailure);
  EXPECT_EQ(store.GetJitterStat(untouched, &none), kRecvStatFailure);
  EXPECT_EQ(store.GetArqStat(untouched, &none), kRecvStatFailure);
  EXPECT_EQ(store.GetArqStat(nullptr, &count), kRecvStatFailure);
  EXPECT_EQ(untouched[0], 77u);
  EXPECT_EQ(none, 0);

  store.RemoveUser(2, 0);
  EXPECT_EQ(store.UserCount(), 2);
  store.ClearRecvStat();
  EXPECT_EQ(store.UserCount(), 0);
}

TEST(RecvStatStore, ANewStreamBeyondTheCountEvictsTheEarliestArrival) {
  RecvStatStore store(3);
  for (uint32_t user = 1; user <= 3; ++user) {
    store.OnNewStream(user, 0);
    RecvRecord r = Report(user, 0);
    store.UpdateRecvReport(&r);
  }
  store.OnNewStream(4, 0);
  RecvRecord r4 = Report(4, 0);
  store.UpdateRecvReport(&r4);
  EXPECT_EQ(store.UserCount(), 3);
  uint32_t item[kRecvListWords];
  int32_t count = 1;
  store.GetRecvStatListByUser(1, 0, item, &count);
  EXPECT_EQ(count, 0);  // user 1 arrived first and went
  count = 1;
  store.GetRecvStatListByUser(4, 0, item, &count);
  EXPECT_EQ(count, 1);
  // The stream after that evicts the next earliest, user 2.
  store.OnNewStream(5, 0);
  count = 1;
  store.GetRecvStatListByUser(2, 0, item, &count);
  EXPECT_EQ(count, 0);
}

TEST(RecvStatStore, ManyRemoteIdsKeepTheStoreBounded) {
  RecvStatStore store(6);
  for (uint32_t user = 1; user <= 5000; ++user) {
    store.OnNewStream(user, 0);
    store.OnNewStream(user, 0);  // a stream that restarts arrives once
    JitterReport j = {user, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    store.UpdateJitterReport(&j);
    ArqReport a{};
    a[0] = user + 100000;  // reports of ids that never started a stream
    store.UpdateArqReportA(&a);
  }
  EXPECT_LE(store.UserCount(), 6);
  uint32_t items[10 * kJitterWords];
  int32_t count = 10;
  ASSERT_EQ(store.GetJitterStat(items, &count), 0u);
  EXPECT_LE(count, 6);
}

TEST(RecvStatNotify, CallsItsHandlerWithTheContext) {
  int context = 0;
  CRRStatNotify notify(&context, [](void* c, uint32_t event, uintptr_t a, uintptr_t b) {
    *static_cast<int*>(c) = static_cast<int>(event + a + b);
    return 7;
  });
  EXPECT_EQ(notify.OnEvent(3000, 1, 2), 7);
  EXPECT_EQ(context, 3003);
  CRRStatNotify empty(nullptr, nullptr);
  EXPECT_EQ(empty.OnEvent(3000, 0, 0), static_cast<int32_t>(kRecvStatFailure));
}

}  // namespace
