/*
 * Drives a ZUNQualityStatistics through entries, samples and exits and checks the report it sends.
 * Writers change the current record through the handle from Record() or through the Record...
 * calls, Report serializes that record, and CapturingSender keeps the bytes for Sent() to parse
 * back. Reporting does not use the record up, so a second Report repeats it; RecordEnterStart is
 * what replaces it with a fresh one. Histogram samples mostly go out as shares of 200 and not as
 * counts. The tests let the handle go before they call Report.
 */
#include "services/reports/quality_statistics.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/sysinfo/scripted_probe.h"
#include "report_test_support.h"
#include "report_visits.h"
#include "support/hex.h"

namespace nsvyra::av {
namespace {

namespace q = quality::report;
using Id = QualityHistogramId;
using replay::kAppId;
using replay::kOpenId;

// Stands in for the network. The checks run on every send, so each test has to pass kAppId and
// kOpenId to Report, whatever the record itself holds. The bytes are copied so that they outlast
// the buffer.
class CapturingSender final : public IReportSender {
 public:
  void SendQualityReport(uint32_t app_id, const std::string& identifier, uint32_t report_type,
                         const CBIBuffer& report) override {
    EXPECT_EQ(app_id, kAppId);
    EXPECT_EQ(identifier, kOpenId);
    EXPECT_EQ(report_type, kReportTypeQualityStatistics);
    sent.emplace_back(report.bytes().begin(), report.bytes().end());
  }
  std::vector<std::string> sent;
};

class QualityStatisticsTest : public reporttest::ReportFixture {
 protected:
  QualityStatisticsTest()
      : cpu(probe, clock),
        stats(MakeRef<ZUNQualityStatistics>(
            QualityStatisticsSources{&sender, probe, cpu, clock, log})) {}

  q::AllReportContent Sent(size_t index = 0) {
    q::AllReportContent content;
    // at() throws when no such report was sent, which fails the test instead of reading past the
    // end.
    EXPECT_TRUE(content.ParseFromString(sender.sent.at(index)));
    return content;
  }

  // The order of these members matters: cpu is built from probe, and stats from all three before
  // it. Destruction runs in reverse, so the collector goes before the sender it points to.
  ScriptedProbe probe;
  CpuUsage cpu;
  CapturingSender sender;
  AVScopePtr<ZUNQualityStatistics> stats;
};

// A whole visit: the bytes are those that protoc encodes from the fixture's text
// (data/services/quality_report_visit.txt, with --encode and the quality_report.proto of the
// loopback gateway), and the gateway reads them back to that text
// (reports_loopback_threaded_test.cpp).
TEST_F(QualityStatisticsTest, AVisitEncodesAsProtocEncodesItsText) {
  replay::QualityVisit(*stats, clock).Visit();
  stats->Report(kAppId, kOpenId);
  ASSERT_EQ(sender.sent.size(), 1u);
  const std::string fixture = reporttest::ReadDataFile("services/quality_report_visit.bin");
  // ReadDataFile returns an empty string when the file cannot be read, so a missing fixture fails
  // here and not as a puzzling difference in bytes.
  ASSERT_FALSE(fixture.empty());
  EXPECT_EQ(testhex::Hex(sender.sent[0]), testhex::Hex(fixture));
}

TEST_F(QualityStatisticsTest, AFailedEntryStillCarriesEverySection) {
  stats->RecordEnterStart(kAppId, kOpenId);
  clock.Advance(3000);
  stats->RecordEnterCompletion(false);
  stats->Report(kAppId, kOpenId);
  const q::AllReportContent c = Sent();
  for (uint32_t field = 1; field <= 10; ++field) EXPECT_TRUE(c.HasField(field)) << field;
  EXPECT_EQ(c.contentKind, kContentKindReport);
  EXPECT_EQ(c.connectInfo.endReason, kEndReasonFailure);
  // The clock has moved 3 seconds since RecordEnterStart, so the reported enter time is not the
  // moment the entry began.
  EXPECT_EQ(c.connectInfo.enterTime, static_cast<uint32_t>(clock.WallMs() / 1000));
  EXPECT_EQ(c.connectInfo.endTime, c.connectInfo.enterTime);
  EXPECT_EQ(c.connectInfo.enterStage, kEnterStageCreated);
  for (uint32_t field : {16, 18, 34, 35}) EXPECT_FALSE(c.connectInfo.HasField(field)) << field;
  EXPECT_TRUE(c.connectInfo.HasField(3));  // the empty text goes out
  EXPECT_EQ(c.basicInfo.sdkVersion, 0u);   // no exit
  EXPECT_EQ(c.basicInfo.appIdText, "1400012345");
  EXPECT_EQ(c.basicInfo.shortId, 10001u);
  EXPECT_EQ(c.basicInfo.replyValueList.size(), 0);
  for (uint32_t field = 1; field <= 8; ++field) {
    // The basic audio message carries its first five fields and lacks 6 to 8, while the message
    // around it has all eight.
    EXPECT_EQ(c.audioQuality.audioBasicInfo.HasField(field), field <= 5) << field;
    EXPECT_TRUE(c.audioQuality.HasField(field)) << field;
  }
  for (uint32_t field = 1; field <= 21; ++field) EXPECT_TRUE(c.videoQuality.HasField(field));
  // A histogram without samples is sent as a message with no bucket in it.
  EXPECT_FALSE(c.videoQuality.videoJitter.HasField(1));
  EXPECT_FALSE(c.intServerDelay.HasField(1));
  // Every histogram message goes out, empty: a tag (two bytes from field 16 on) and a zero
  // length each.
  std::string bytes;
  ASSERT_TRUE(c.videoQuality.SerializeToString(&bytes));
  // Fields 1 to 15 take 2 bytes each and 16 to 21 take 3, so 30 + 18 = 48 bytes. A single bucket
  // written by mistake would change the size.
  EXPECT_EQ(bytes.size(), 15u * 2 + 6u * 3);
}

TEST(QualityHistogram, ASampleGoesToTheFirstBucketThatHoldsIt) {
  const auto fresh = FreshQualityHistograms();
  struct Case {
    Id id;
    uint32_t value;
    // Upper bounds are inclusive: a CPU rate of 10 stays in bucket 1 and 11 moves to bucket 2. A
    // value above the last bound goes to bucket 8, however few bounds there are.
    size_t bucket;  // 1-based
  } cases[] = {
      {Id::kBraskCPUUsagRate, 0, 1},   {Id::kBraskCPUUsagRate, 10, 1},
      {Id::kBraskCPUUsagRate, 11, 2},  {Id::kBraskCPUUsagRate, 70, 6},
      {Id::kBraskCPUUsagRate, 90, 7},  {Id::kBraskCPUUsagRate, 91, 8},
      {Id::kRoomMemberCount, 0, 1},    {Id::kIntServerDelay, 1500, 7},
      {Id::kIntServerDelay, 1501, 8},  {Id::kAudioJitter, 60, 1},
      {Id::kAudioJitter, 120, 2},      {Id::kAudioJitter, 300, 3},
      {Id::kAudioJitter, 301, 4},      {Id::kAudioSendBitRate, 150, 6},
      {Id::kAudioSendBitRate, 151, 8},  // six bounds: nothing ever lands in bucket 7
  };
  for (const Case& c : cases) {
    // Each case works on its own copy, so its one sample is the whole total and its share is the
    // full 200.
    QualityHistogram h = fresh[static_cast<size_t>(c.id)];
    h.Count(c.value);
    EXPECT_EQ(h.total, 1u);
    EXPECT_EQ(h.counts[c.bucket - 1], 1u) << h.message << " " << c.value;
    EXPECT_EQ(h.Shares()[c.bucket - 1], 200u);
  }

  QualityHistogram h = fresh[static_cast<size_t>(Id::kIntServerDelay)];
  for (uint32_t rtt : {60, 70, 120}) h.Count(rtt);
  // 60 and 70 share bucket 2, giving 2 * 200 / 3 = 133, and 120 alone gives 200 / 3 = 66. Both are
  // cut down, so shares can add up to less than 200, here 199.
  EXPECT_EQ(h.Shares()[1], 133u);
  EXPECT_EQ(h.Shares()[2], 66u);
  QualityHistogram unbounded = fresh[static_cast<size_t>(Id::kVideoSendMainViewCount)];
  unbounded.Count(3);
  // A histogram without bounds has no bucket to offer, so the sample is not even added to the
  // total.
  EXPECT_EQ(unbounded.total, 0u);
  EXPECT_EQ(fresh[static_cast<size_t>(Id::kAudioQualityInAV)].bucket_count, 7);
}

TEST_F(QualityStatisticsTest, RenderIntervalsReportTheirCountsNotShares) {
  {
    auto r = stats->Record();
    // As shares these four samples would go out as 50, 100 and 50; the checks below expect the raw
    // counts 1, 2 and 1.
    for (uint32_t ms : {90, 120, 120, 5000}) r->histogram(Id::kCameraVFRenderInteval).Count(ms);
    r->histogram(Id::kVideoCaptureFrameRate).Count(25);
  }
  stats->Report(kAppId, kOpenId);
  const q::AllReportContent c = Sent();
  const auto& intervals = c.videoQuality.cameraVFRenderInteval.buckets;
  EXPECT_EQ(intervals[0], 1u);
  EXPECT_EQ(intervals[1], 2u);
  EXPECT_EQ(intervals[7], 1u);
  EXPECT_TRUE(c.videoQuality.cameraVFRenderInteval.HasField(5));  // a zero count goes out
  EXPECT_EQ(c.videoQuality.videoCaptureFrameRate.buckets[2], 200u);
  EXPECT_FALSE(c.videoQuality.subVFRenderInteval.HasField(1));
}

TEST_F(QualityStatisticsTest, ReplyValuesGoOutOnceInAscendingOrderInEveryReport) {
  // The values are kept as a set, so 7, 3, 7, 7 leaves 3 and 7.
  for (uint32_t value : {7, 3, 7, 7}) stats->Record()->replyValueList.insert(value);
  stats->Report(kAppId, kOpenId);
  stats->Report(kAppId, kOpenId);
  for (size_t i = 0; i < 2; ++i) {
    const q::AllReportContent c = Sent(i);
    ASSERT_EQ(c.basicInfo.replyValueList.size(), 2) << i;
    EXPECT_EQ(c.basicInfo.replyValueList[0], 3u);
    EXPECT_EQ(c.basicInfo.replyValueList[1], 7u);
  }
  // The clock stands still between the two reports, so the whole bodies can be compared byte for
  // byte.
  EXPECT_EQ(sender.sent[0], sender.sent[1]);
}

TEST_F(QualityStatisticsTest, ImplausibleFiguresGoOutAsZero) {
  struct Case {
    uint32_t value, sent;
  } cases[] = {{100000, 100000}, {100001, 0}, {0, 0}};
  for (const Case& c : cases) {
    {
      auto r = stats->Record();
      r->field40 = c.value;
      r->field41 = c.value;
    }
    stats->Report(kAppId, kOpenId);
    // Reports pile up in the sender over the rounds, so the newest is read by its index.
    const q::AllReportContent content = Sent(sender.sent.size() - 1);
    EXPECT_EQ(content.connectInfo.field40, c.sent) << c.value;
    EXPECT_EQ(content.connectInfo.field41, c.sent) << c.value;
  }
}

TEST_F(QualityStatisticsTest, AnExitNobodyAskedForCostsNothing) {
  stats->RecordEnterStart(kAppId, kOpenId);
  clock.Advance(5000);
  // The flag runs against that of RecordEnterCompletion: true here comes out as a failure, and
  // false further down as a normal exit.
  stats->RecordExitCompletion(true);
  stats->Report(kAppId, kOpenId);
  q::AllReportContent c = Sent();
  // The cost is measured from the exit request. Without one it is 0, not the 5000 ms since the
  // entry.
  EXPECT_EQ(c.connectInfo.exitCostMs, 0u);
  EXPECT_EQ(c.connectInfo.endReason, kEndReasonFailure);
  EXPECT_EQ(c.basicInfo.sdkVersion, 0x025B0000u);

  stats->RecordExitRequest();
  clock.Advance(730);
  stats->RecordExitCompletion(false);
  stats->Report(kAppId, kOpenId);
  c = Sent(1);
  // Only the 730 ms between request and completion count. The second completion also replaces the
  // end reason left by the first.
  EXPECT_EQ(c.connectInfo.exitCostMs, 730u);
  EXPECT_EQ(c.connectInfo.endReason, kEndReasonExit);
}

TEST_F(QualityStatisticsTest, TheSignallingsMeansGoOutAsStored) {
  {
    auto r = stats->Record();
    // Despite its name this field holds finished means: with a sample count of 4, dividing would
    // turn 12 into 3, yet 12 must go out.
    r->audioBasicSum = {12, 34, 56};
    r->audioSampleCount = 4;
  }
  stats->Report(kAppId, kOpenId);
  // Binding a reference to a data member of the returned temporary keeps the whole temporary
  // alive. Behind an accessor function the reference would dangle.
  const q::AudioBasicInfo& basic = Sent().audioQuality.audioBasicInfo;
  EXPECT_EQ(basic.sendLossMean, 12u);
  EXPECT_EQ(basic.recvLossMean, 34u);
  EXPECT_EQ(basic.meanHelloRtt, 56u);
}

TEST_F(QualityStatisticsTest, TheDeviceFactsComeFromTheTerminal) {
  stats->Report(kAppId, kOpenId);
  q::AllReportContent c = Sent();
  EXPECT_EQ(c.basicInfo.devName, "PC");
  EXPECT_EQ(c.basicInfo.termType, 6u);
  EXPECT_EQ(c.basicInfo.cpuFreq, "2904MHz");
  EXPECT_EQ(c.basicInfo.cpucnt, 4u);
  EXPECT_EQ(c.basicInfo.cpuNum, 4u);
  EXPECT_EQ(c.basicInfo.cpufeatures, 0xFFFFFFFFu);
  EXPECT_EQ(c.basicInfo.osType, "Windows 10 Pro");
  EXPECT_EQ(c.connectInfo.field26, 5000u);
  EXPECT_NE(LogText().find("devName PC, termType 6, osType Windows 10 Pro, cpuFreq 2904MHz, "
                           "cpucnt 4, cpuarch 1, cpufeatures 4294967295, aptype 0, apn "),
            std::string::npos);

  ScriptedProbe single;
  single.processor_count = 1;
  // The collector needs a CpuUsage built on the same probe, or its figures would mix two machines.
  // It shares the sender, so its report has index 1.
  CpuUsage single_cpu(single, clock);
  auto one = MakeRef<ZUNQualityStatistics>(
      QualityStatisticsSources{&sender, single, single_cpu, clock, log});
  one->Report(kAppId, kOpenId);
  EXPECT_EQ(Sent(1).connectInfo.field26, 100u);
}

TEST_F(QualityStatisticsTest, TheNextEntryReportsAFreshRecord) {
  replay::QualityVisit(*stats, clock).Visit();
  // The log prints the sum as an unsigned 64-bit number, so -1 shows up as 18446744073709551615 in
  // the last check.
  stats->AddVideoSample(-1, 5, false);
  stats->RecordEnterStart(kAppId, "20002x");
  stats->Report(kAppId, kOpenId);
  const q::AllReportContent c = Sent();
  EXPECT_EQ(c.basicInfo.openId, "20002x");
  // The short id is read from the leading digits of the identifier, so "20002x" gives 20002 while
  // openId keeps the full text.
  EXPECT_EQ(c.basicInfo.shortId, 20002u);
  EXPECT_EQ(c.basicInfo.replyValueList.size(), 0);
  EXPECT_EQ(c.connectInfo.roomId, 0u);
  EXPECT_EQ(c.connectInfo.exitCostMs, 0u);
  EXPECT_EQ(c.connectInfo.enterStage, kEnterStageCreated);
  EXPECT_FALSE(c.connectInfo.HasField(34));
  EXPECT_FALSE(c.intServerDelay.HasField(1));
  const std::string text = LogText();
  // Three hellos of 24 * 2000 and 30 * 2000 add up to 144000 and 180000. These lines were logged
  // during the visit, so the new entry does not remove them.
  EXPECT_NE(text.find("=Q=, AddAudioSample, m_audioAvgSendBitrate = 144000, "
                      "m_audioAvgRecvBitrate = 180000, m_audioSendCount = 3,"),
            std::string::npos);
  EXPECT_NE(text.find("endreport:m_videoAvgSendBitrate+18446744073709551615"), std::string::npos);
}

TEST_F(QualityStatisticsTest, TheProcessCollectorGoesWithThePool) {
  AVScopePtr<ZUNQualityStatistics> first, second;
  ASSERT_TRUE(ZUNQualityStatistics::GetInstance(&first, pool));
  ASSERT_TRUE(ZUNQualityStatistics::GetInstance(&second, pool));
  EXPECT_EQ(first.get(), second.get());
  pool.TearDown();
  // After the teardown the call fails and also clears the pointer passed in, although it held the
  // collector until then.
  EXPECT_FALSE(ZUNQualityStatistics::GetInstance(&second, pool));
  EXPECT_FALSE(second);
}

class QualityStatisticsThreadedTest : public QualityStatisticsTest {};

// The room network writes its facts while the task thread starts visits and reports them.
TEST_F(QualityStatisticsThreadedTest, WritersNeverMeetARecordBeingReplaced) {
  std::atomic<bool> stop{false};
  std::thread network([&] {
    for (uint32_t i = 0; !stop; ++i) {
      // One handle covers all five writes and is the writer's only protection, so a record must
      // not be replaced while the handle lives.
      auto r = stats->Record();
      r->serverIp = i;
      r->replyValueList.insert(i % 16);
      r->histogram(Id::kIntServerDelay).Count(i % 2000);
      r->serverDelaySum += i % 2000;
      ++r->helloCount;
    }
  });
  for (int visit = 0; visit < 30; ++visit) {
    stats->RecordEnterStart(kAppId, kOpenId);
    stats->Report(kAppId, kOpenId);
  }
  // The flag has to be set before the join, or the writer would never end. Reports are sent and
  // read on this thread alone, so the sender needs no lock.
  stop = true;
  network.join();
  for (size_t i = 0; i < sender.sent.size(); ++i) {
    const q::AllReportContent c = Sent(i);
    // The writer inserts i % 16, so more than 16 distinct values would mean a damaged set.
    EXPECT_LE(c.basicInfo.replyValueList.size(), 16);
    uint32_t total = 0;
    for (uint32_t share : c.intServerDelay.buckets) total += share;
    // The sum may be below 200 because shares are cut down, and it is 0 when no sample arrived
    // between entry and report.
    EXPECT_LE(total, 200u);
  }
}

}  // namespace
}  // namespace nsvyra::av
