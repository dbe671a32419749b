/*
 * Plays a room visit into the records, asks AVNodeReportImpl for the report and examines the bytes
 * that reach a capturing sender. One case compares them with a fixture file byte for byte; the
 * others parse them and check which sections and path fields are present. The sender is read
 * straight after ReportPartRoom, so the cases rely on the report being handed over during that
 * call. CheckFirstFrame is also called directly, on paths filled in by hand.
 */
#include "services/reports/node_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "report_test_support.h"
#include "report_visits.h"
#include "support/hex.h"

namespace nsvyra::av {
namespace {

namespace pb = plinth::node::report;

using replay::kAppId;
using replay::kOpenId;

// Keeps a copy of each report in call order, so the bytes outlive the buffer passed in. It has no
// lock and belongs to the thread that runs the test.
class CapturingSender final : public IReportSender {
 public:
  struct Sent {
    uint32_t app_id;
    std::string identifier;
    uint32_t report_type;
    std::string bytes;
  };
  void SendQualityReport(uint32_t app_id, const std::string& identifier, uint32_t report_type,
                         const CBIBuffer& report) override {
    sent.push_back({app_id, identifier, report_type,
                    std::string(report.bytes().begin(), report.bytes().end())});
  }
  std::vector<Sent> sent;
};

class NodeReportTest : public reporttest::ReportFixture {
 protected:
  // A parse failure marks the test as failed but does not stop it, so the checks that follow may
  // run on a partly filled message.
  pb::node_report Parsed(const std::string& bytes) {
    pb::node_report m;
    EXPECT_TRUE(m.ParseFromString(bytes));
    return m;
  }

  // The order of these members matters: the report is made from the visit and the sender's
  // address, and is released before both.
  replay::NodeVisit visit{clock, log, pool};
  CapturingSender sender;
  AVScopePtr<AVNodeReportImpl> report = visit.MakeReport(&sender);
};

// A whole visit: the bytes are those that protoc encodes from the fixture's text
// (data/services/node_report_visit.txt, with --encode and the node_report.proto of the loopback
// gateway), and the gateway reads them back to that text (reports_loopback_threaded_test.cpp).
TEST_F(NodeReportTest, AVisitEncodesAsProtocEncodesItsText) {
  visit.Enter(true);
  visit.FeedQuality();
  visit.Exit();
  report->ReportPartRoom(kAppId, kOpenId);
  ASSERT_EQ(sender.sent.size(), 1u);
  const CapturingSender::Sent& sent = sender.sent[0];
  EXPECT_EQ(sent.app_id, kAppId);
  EXPECT_EQ(sent.identifier, kOpenId);
  EXPECT_EQ(sent.report_type, kReportTypeNodeReport);
  const std::string fixture = reporttest::ReadDataFile("services/node_report_visit.bin");
  ASSERT_FALSE(fixture.empty());
  EXPECT_EQ(testhex::Hex(sent.bytes), testhex::Hex(fixture));
  EXPECT_NE(LogText().find("=W=, AVNODEREPORT AVREPORT ReportPartRoomCur. size = " +
                           std::to_string(sent.bytes.size()) + ", SUCC!!!!!!"),
            std::string::npos);
}

TEST_F(NodeReportTest, AFailedEntryCarriesAnExitPathOfTheReportsMoment) {
  visit.Enter(false);
  // Moves the clock away from the failed entry, so that the exit times below can only come from
  // the moment of the report.
  clock.Advance(1000);
  report->ReportPartRoom(kAppId, kOpenId);
  ASSERT_EQ(sender.sent.size(), 1u);
  const pb::node_report m = Parsed(sender.sent[0].bytes);
  const pb::path_exit_room& exit = m.exit_room;
  for (size_t slot = 0; slot < pb::path_exit_room::kNodes; ++slot) {
    // Just these four slots get the report's time. Every return code stays at 65536, so the
    // filled-in exit is recognisable as one that was never recorded.
    const bool filled = slot == 0 || slot == 1 || slot == 4 || slot == 11;
    EXPECT_EQ(exit.times[slot], filled ? WallNow() : 0u) << slot;
    EXPECT_EQ(exit.ret_codes[slot], 65536u) << slot;
  }
  EXPECT_EQ(m.enter_room.ret_codes[4], 1005u);   // 10200
  EXPECT_EQ(m.enter_room.ret_codes[17], 1005u);  // 19999
  // The entry was started: the quality sections go with it.
  EXPECT_TRUE(m.HasField(pb::kAudioSendInfoField));
  EXPECT_TRUE(m.HasField(pb::kAvAudioArqField));
}

TEST_F(NodeReportTest, WithoutAnEntryTheReportHasNoQualitySections) {
  // Quality data alone is not enough: without a started entry its sections are left out, while the
  // basic, room and path sections are all written.
  visit.FeedQuality();
  report->ReportPartRoom(kAppId, kOpenId);
  ASSERT_EQ(sender.sent.size(), 1u);
  const pb::node_report m = Parsed(sender.sent[0].bytes);
  for (uint32_t field = pb::kBasicInfoField; field <= pb::kPathRequestCameraViewField; ++field) {
    EXPECT_TRUE(m.HasField(field)) << field;
  }
  for (uint32_t field = pb::kVideoSendInfoField; field <= pb::kAvAudioArqField; ++field) {
    EXPECT_FALSE(m.HasField(field)) << field;
  }
  EXPECT_EQ(m.basic.app_version, "1.2.3");
  EXPECT_EQ(m.room.relation_type, 6u);
  EXPECT_EQ(m.room.apn, "UNKNOWN");
  EXPECT_NE(LogText().find("Not need to Report Quality data!"), std::string::npos);
}

TEST_F(NodeReportTest, WithoutTheNodeRecordTheReadPathsGoOutEmpty) {
  visit.Enter(true);
  pool.TearDown();
  report->ReportPartRoom(kAppId, kOpenId);
  ASSERT_EQ(sender.sent.size(), 1u);
  const pb::node_report m = Parsed(sender.sent[0].bytes);
  // Sections 3, 6, 8 and 9 are left out altogether, whereas 4, 5 and 7 are still written.
  for (uint32_t field : {3, 6, 8, 9}) EXPECT_FALSE(m.HasField(field)) << field;
  for (uint32_t field : {4, 5, 7}) {
    EXPECT_TRUE(m.HasField(field)) << field;
  }
  EXPECT_FALSE(m.enter_room.HasField(1));
  EXPECT_FALSE(m.exit_room.HasField(1));
  EXPECT_TRUE(m.HasField(pb::kAudioSendInfoField));  // quality still reported
}

TEST_F(NodeReportTest, TheSubVideoPathStandsForTheFirstFrameWhenItRenderedFirst) {
  struct Case {
    uint64_t frame_end, sub_render;
    // The sub-video path is taken when it has rendered and the first frame either has no end time
    // or a later one: 5000 wins against 0 and 6000, while 6000 loses to 5000. A render time of 0
    // never wins.
    bool taken;
  } cases[] = {
      {0, 0, false}, {0, 5000, true}, {6000, 5000, true}, {5000, 6000, false}, {5000, 0, false}};
  for (const Case& c : cases) {
    AVPathInfo frame = AVPathInfo::Fresh(kPathRecvFCVF);
    frame.nodes[0] = {1000, 0};
    frame.nodes[4] = {4500, 8};  // discard_first_frame stays
    frame.nodes[5] = {c.frame_end, 0};
    AVPathInfo sub = AVPathInfo::Fresh(kPathSubVideo);
    const uint64_t sub_times[] = {2000, 2100, 2200, 2300, 2400, 2500, c.sub_render, 0};
    // Each return code equals its slot number, so the checks show where a node came from: code 3
    // in frame slot 1 means sub-video slot 3.
    for (size_t i = 0; i < 8; ++i) sub.nodes[i] = {sub_times[i], static_cast<int32_t>(i)};
    const size_t mark = LogMark();
    report->CheckFirstFrame(frame, sub);
    const bool logged = LogSince(mark).find(
                            "=W=, checkFirstFrame path_info_sub_video_  start= "
                            "2000, start_recv_data = 2300,") != std::string::npos;
    EXPECT_EQ(logged, c.taken) << c.frame_end << " " << c.sub_render;
    if (c.taken) {
      EXPECT_EQ(frame.nodes[0], (AVNodeInfo{2000, 0}));
      EXPECT_EQ(frame.nodes[1], (AVNodeInfo{2300, 3}));
      EXPECT_EQ(frame.nodes[2], (AVNodeInfo{2400, 4}));
      EXPECT_EQ(frame.nodes[3], (AVNodeInfo{2500, 5}));
      EXPECT_EQ(frame.nodes[4], (AVNodeInfo{4500, 8}));
      EXPECT_EQ(frame.nodes[5], (AVNodeInfo{5000, 6}));
      // The durations are computed again after the copy: 5000 - 2000 = 3000 in total, and the
      // untouched discard time gives 4500 - 2500 = 2000.
      EXPECT_EQ(frame.durations[0], 3000);
      EXPECT_EQ(frame.durations[4], 2000);  // discard against the new decode time
    } else {
      EXPECT_EQ(frame.nodes[0].time, 1000u);
    }
  }
}

TEST_F(NodeReportTest, TheFirstFramePathNeverCarriesItsDiscardNode) {
  visit.Enter(true);
  visit.Node(kPathRecvFCVF, 20200);
  visit.Node(kPathRecvFCVF, 20300);
  // The discard node is recorded on purpose. Its pair of fields, 6 and 12, must still be absent,
  // while the end node's pair, 7 and 13, is present.
  visit.Node(kPathRecvFCVF, 20400);
  visit.Node(kPathRecvFCVF, 20999);
  const size_t mark = LogMark();
  report->ReportPartRoom(kAppId, kOpenId);
  const pb::node_report m = Parsed(sender.sent.at(0).bytes);
  EXPECT_FALSE(m.recv_fcvf.HasField(6));
  EXPECT_FALSE(m.recv_fcvf.HasField(12));
  EXPECT_TRUE(m.recv_fcvf.HasField(7));
  EXPECT_TRUE(m.recv_fcvf.HasField(13));
  // The logged figure runs from the start of the room entry to the end of the first-frame path.
  // The space after the number in the search keeps a longer number from matching.
  const uint64_t seen = m.recv_fcvf.times[5] - m.enter_room.times[0];
  EXPECT_NE(LogSince(mark).find(
                "=W=, ReportRoomPath: see first video frame = " + std::to_string(seen) + " "),
            std::string::npos);
}

}  // namespace
}  // namespace nsvyra::av
