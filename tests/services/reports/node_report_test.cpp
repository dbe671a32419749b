#include "services/reports/node_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "report_body_reader.h"
#include "report_test_support.h"
#include "services/reports/host_app_version.h"
#include "services/reports/node_record.h"
#include "services/reports/node_wrapper.h"
#include "support/hex.h"

namespace nsvyra::av {
namespace {

namespace pb = plinth::node::report;
using reporttest::ReportBodyReader;

constexpr uint32_t kAppId = 1400012345;
constexpr char kOpenId[] = "10001";
constexpr uint64_t kMember = 2002;
constexpr uint64_t kQuietMember = 3003;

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
  NodeReportTest()
      : basic(log),
        room(log),
        quality(clock, log),
        wrapper(MakeRef<AVNodeWrapper>(pool, basic, room, log)),
        report(MakeRef<AVNodeReportImpl>(
            AVNodeReportSources{pool, basic, room, &quality, &sender, clock, log})) {
    pool.Get(SingletonSlot::kNodeRecord, &record,
             [&] { return MakeRef<AVNodeRecordImpl>(clock, log); });
    SetHostAppVersion("1.2.3");
  }
  ~NodeReportTest() override { SetHostAppVersion(kUnknownHostAppVersion); }

  // A node 10 ms after the previous one.
  void Node(uint32_t path, uint32_t node, int32_t ret = 0) {
    clock.Advance(10);
    wrapper->SetNodeInternal(path, node, ret);
  }
  void ResetNodes(uint32_t path) { wrapper->ResetNodeInternal(AVNodeRecordType::kNode, path); }

  // The calls of a room entry in the order the application layer, the IM channel and the room
  // signalling make them.
  void Enter(bool reaches_room) {
    wrapper->ResetNodeInternal(AVNodeRecordType::kBasicInfo);
    wrapper->ResetNodeInternal(AVNodeRecordType::kRoomInfo);
    ResetNodes(kPathResetAll);
    Node(kPathStartContext, 1000);
    AVBasicInfo info;
    info.sdk_version_s = "2.5.11.5c07a3b1@1021";
    info.sdk_version_i = 0x025B0000;
    info.device_name = "PC";
    info.os_type = 3;
    info.os_version = "Windows 10 Pro";
    info.host_app_id = kAppId;
    info.app_id_ext = kAppId;
    info.identifier = kOpenId;
    info.short_id = 10001;
    info.hardware = "PC";
    wrapper->ResetNodeInternal(AVNodeRecordType::kBasicInfo);
    wrapper->SetNodeInternal(info);
    Node(kPathStartContext, 1999);  // refused: nothing records 1400
    wrapper->ResetNodeInternal(AVNodeRecordType::kRoomInfo);
    wrapper->SetNodeInternal(AVFirstVideoFrameFlag{1});
    ResetNodes(kPathSubVideo);
    ResetNodes(kPathResetRoom);
    Node(kPathEnterRoom, 10000);
    quality.ResetByType(1);
    quality.ResetByType(2);
    Node(kPathStartContext, 1100);
    Node(kPathStartContext, 1101);
    Node(kPathStartContext, 1102);
    Node(kPathEnterRoom, 10100);
    Node(kPathEnterRoom, 10101);
    Node(kPathEnterRoom, 10102);
    if (!reaches_room) {
      Node(kPathEnterRoom, 10200, 1005);  // the app server timed out
      Node(kPathEnterRoom, 19999, 1005);
      return;
    }
    for (uint32_t node : {10200, 10300, 10400, 10500, 10600, 10700, 10800, 10900, 10901}) {
      Node(kPathEnterRoom, node);
    }
    ResetNodes(kPathRecvFCVF);
    Node(kPathRecvFCVF, 20000);
    for (uint32_t node : {10902, 10903, 10904, 11000, 19999}) Node(kPathEnterRoom, node);
  }

  void Exit() {
    ResetNodes(kPathExitRoom);
    Node(kPathExitRoom, 40000);
    AVRoomInfo info;
    info.client_ip = 0x0100007F;
    info.client_port = 50000;
    info.int_svr_ip_cnt = 1;
    info.int_svr_conn_info = "10.0.0.8,8000,1,0;";
    info.connect_type = 1;
    info.endpoint_cnt = 2;
    wrapper->ResetNodeInternal(AVNodeRecordType::kRoomInfo);
    wrapper->SetNodeInternal(info);
    wrapper->SetNodeInternal(AVFirstVideoFrameFlag{0});
    ResetNodes(kPathStopContext);
    Node(kPathStopContext, 50000);
    Node(kPathStopContext, 59999);
    for (uint32_t node :
         {40100, 40101, 40102, 40200, 40700, 40800, 40300, 40400, 40500, 40600, 49999}) {
      Node(kPathExitRoom, node);
    }
  }

  // Two hellos' worth of transport and audio figures, as the room logic and the session give
  // them.
  void FeedQuality() {
    for (int hello = 0; hello < 2; ++hello) {
      const uint32_t send[][2] = {{6, 300}, {0, 120}, {1, 40}, {2, 2500},
                                  {3, 80},  {8, 0},   {4, 10}, {5, 30}};
      for (const auto& [id, sample] : send) quality.AddChannelSample(id, sample + hello * 10);
      const uint32_t recv[][2] = {
          {0, 200}, {6, 0}, {5, (300 << 16) | 100}, {3, (90 << 16) | 40}, {7, 1}, {8, 0}, {9, 500},
          {10, 12}, {11, 2}};
      for (const auto& [type, sample] : recv) {
        quality.SetRecvReportValue(kMember, 0, type, sample + hello);
      }
      for (uint32_t type : {1, 0, 3, 2}) quality.SetEnterReportValue(kMember, 0, type, 7 + type);
      quality.SetRecvReportValue(kQuietMember, 1, kRecvTotalPkg, 0);
      quality.AddAudioBitrates(24, 30 + hello * 2);
      quality.AddTrafficBytes(2000, 2000);
    }
    quality.SetSending();
    quality.SetReceiving();
  }

  pb::node_report Parsed(const std::string& bytes) {
    pb::node_report m;
    EXPECT_TRUE(m.ParseFromString(bytes));
    return m;
  }

  AVBasicInfoRecord basic;
  AVRoomInfoRecord room;
  AVQualityReport quality;
  CapturingSender sender;
  AVScopePtr<AVNodeWrapper> wrapper;
  AVScopePtr<AVNodeReportImpl> report;
  AVScopePtr<AVNodeRecordImpl> record;
};

// A whole visit, as the gateway reads it: the bytes are those that protoc encodes from the
// fixture's text, and the protocol buffer library reads our bytes back to that text.
TEST_F(NodeReportTest, AVisitReadsBackAsTheGatewaySeesIt) {
  Enter(true);
  FeedQuality();
  Exit();
  report->ReportPartRoom(kAppId, kOpenId);
  ASSERT_EQ(sender.sent.size(), 1u);
  const CapturingSender::Sent& sent = sender.sent[0];
  EXPECT_EQ(sent.app_id, kAppId);
  EXPECT_EQ(sent.identifier, kOpenId);
  EXPECT_EQ(sent.report_type, kReportTypeNodeReport);

  const std::string fixture =
      reporttest::ReadBytes(reporttest::TestData() / "services" / "node_report_visit.bin");
  ASSERT_FALSE(fixture.empty());
  EXPECT_EQ(testhex::Hex(sent.bytes), testhex::Hex(fixture));
  EXPECT_NE(LogText().find("=W=, AVNODEREPORT AVREPORT ReportPartRoomCur. size = " +
                           std::to_string(sent.bytes.size()) + ", SUCC!!!!!!"),
            std::string::npos);

  ReportBodyReader reader;
  if (!reader.Available())
    GTEST_SKIP() << "bytes compared with protoc's fixture only: Python with protobuf "
                    "cannot be started here";
  std::string text;
  ASSERT_TRUE(reader.Decode("node_report.proto", "nsvyra.av.plinth.node.report.node_report",
                            sent.bytes, &text))
      << text;
  EXPECT_EQ(text,
            reporttest::ReadBytes(reporttest::TestData() / "services" / "node_report_visit.txt"));
}

TEST_F(NodeReportTest, AFailedEntryCarriesAnExitPathOfTheReportsMoment) {
  Enter(false);
  clock.Advance(1000);
  report->ReportPartRoom(kAppId, kOpenId);
  ASSERT_EQ(sender.sent.size(), 1u);
  const pb::node_report m = Parsed(sender.sent[0].bytes);
  const pb::path_exit_room& exit = m.exit_room;
  for (size_t slot = 0; slot < pb::path_exit_room::kNodes; ++slot) {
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
  FeedQuality();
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
  Enter(true);
  pool.TearDown();
  report->ReportPartRoom(kAppId, kOpenId);
  ASSERT_EQ(sender.sent.size(), 1u);
  const pb::node_report m = Parsed(sender.sent[0].bytes);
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
      EXPECT_EQ(frame.durations[0], 3000);
      EXPECT_EQ(frame.durations[4], 2000);  // discard against the new decode time
    } else {
      EXPECT_EQ(frame.nodes[0].time, 1000u);
    }
  }
}

TEST_F(NodeReportTest, TheFirstFramePathNeverCarriesItsDiscardNode) {
  Enter(true);
  Node(kPathRecvFCVF, 20200);
  Node(kPathRecvFCVF, 20300);
  Node(kPathRecvFCVF, 20400);
  Node(kPathRecvFCVF, 20999);
  const size_t mark = LogMark();
  report->ReportPartRoom(kAppId, kOpenId);
  const pb::node_report m = Parsed(sender.sent.at(0).bytes);
  EXPECT_FALSE(m.recv_fcvf.HasField(6));
  EXPECT_FALSE(m.recv_fcvf.HasField(12));
  EXPECT_TRUE(m.recv_fcvf.HasField(7));
  EXPECT_TRUE(m.recv_fcvf.HasField(13));
  const uint64_t seen = m.recv_fcvf.times[5] - m.enter_room.times[0];
  EXPECT_NE(LogSince(mark).find(
                "=W=, ReportRoomPath: see first video frame = " + std::to_string(seen) + " "),
            std::string::npos);
}

}  // namespace
}  // namespace nsvyra::av
