/*
 * Records nodes into an AVNodeRecordImpl that runs on the fixture's clock and log, then reads the
 * paths back as copies and checks the log text written since a mark. The first cases cover which
 * nodes a path accepts and what time they get; the later ones cover durations and printouts,
 * resets, the front and other copies, the enter-room summary and the pool's shared instance. Times
 * are mostly small literals, so that a duration can be worked out by hand. The last case runs four
 * threads against one record.
 */
#include "services/reports/node_record.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "report_test_support.h"

namespace nsvyra::av {
namespace {

using reporttest::ReportFixture;

class NodeRecordTest : public ReportFixture {
 protected:
  NodeRecordTest() : record(MakeRef<AVNodeRecordImpl>(clock, log)) {}

  AVPathInfo Path(uint32_t path) {
    AVPathInfo info;
    record->GetCurrentPathInfo(&info, path);
    return info;
  }
  // Reads one node out of a fresh copy of its path. Both ids must be known ones, since the result
  // of FindPath is dereferenced directly and the slot is used as an index.
  AVNodeInfo Node(uint32_t path, uint32_t node) {
    const AVPathInfo info = Path(path);
    return info.nodes[static_cast<size_t>(FindPath(path)->SlotOf(node))];
  }
  // Takes the time before the return code, the reverse of RecordNodeInfo, because most cases care
  // about the time only. Leaving the time out passes 0, which the record replaces with the current
  // time.
  void Record(uint32_t path, uint32_t node, uint64_t time = 0, int32_t ret = 0) {
    record->RecordNodeInfo(path, node, ret, time);
  }

  AVScopePtr<AVNodeRecordImpl> record;
};

TEST_F(NodeRecordTest, APathTakesNothingBeforeItsStartNodeAndSaysNothingAboutIt) {
  const size_t mark = LogMark();
  // The start node 10000 is not there yet, so 10100 is dropped without a log line. The same call
  // succeeds below once 10000 is recorded.
  Record(kPathEnterRoom, 10100, 5000);
  EXPECT_EQ(Node(kPathEnterRoom, 10100), AVNodeInfo());
  EXPECT_EQ(LogSince(mark), "");

  Record(kPathEnterRoom, 10000, 4000);
  Record(kPathEnterRoom, 10100, 5000, 7);
  EXPECT_EQ(Node(kPathEnterRoom, 10100), (AVNodeInfo{5000, 7}));
  EXPECT_NE(LogText().find("AVNODERECORD RecordNodeInfo. PathEnterRoom(10000). node = 10100, "
                           "time = 5000, ret_code = 7."),
            std::string::npos);
}

TEST_F(NodeRecordTest, TheRoomRequestNeedsOnlyTheStartedPath) {
  // 10900 is taken although the nodes between it and 10000 are missing, and 11000 follows it.
  // Neither depends on the whole chain before it.
  Record(kPathEnterRoom, 10000, 1000);
  Record(kPathEnterRoom, 10900, 1100);
  Record(kPathEnterRoom, 11000, 1300);
  EXPECT_EQ(Node(kPathEnterRoom, 10900).time, 1100u);
  EXPECT_EQ(Node(kPathEnterRoom, 11000).time, 1300u);
}

TEST_F(NodeRecordTest, ANodeIsKeptOnceAndNeedsItsRequiredNode) {
  Record(kPathExitRoom, 40000, 1000);
  size_t mark = LogMark();
  // The repeat is refused and logged as an error; the first time, 1000, stays.
  Record(kPathExitRoom, 40000, 2000);
  EXPECT_EQ(Node(kPathExitRoom, 40000).time, 1000u);
  EXPECT_NE(LogSince(mark).find("PathExitRoom(40000). ERROR!!! Record repeatedly. node = 40000."),
            std::string::npos);

  // The caller order of the exit: the core is shut before the devices are.
  mark = LogMark();
  Record(kPathExitRoom, 40100, 1100);
  Record(kPathExitRoom, 40200, 1200);
  // 40100 and 40200 are present, yet 40700 is refused because the node it requires has no time.
  // The slot stays at its default and the log names the refused node.
  Record(kPathExitRoom, 40700, 1300);
  EXPECT_EQ(Node(kPathExitRoom, 40700), AVNodeInfo());
  EXPECT_NE(LogSince(mark).find("PathExitRoom(40000). ERROR!!! Record failedly. the last node's "
                                "time is invalid. node = 40700."),
            std::string::npos);

  // A node that the path does not have, and a path that does not exist.
  mark = LogMark();
  Record(kPathExitRoom, 12345, 1400);
  // An unknown path id still produces a log line, under the name PathUnknown, but no path changes.
  Record(777, 1, 1500);
  EXPECT_EQ(Path(kPathExitRoom).nodes[3], AVNodeInfo());
  EXPECT_NE(LogSince(mark).find("AVNODERECORD RecordNodeInfo. PathUnknown(777). node = 1, "),
            std::string::npos);
}

TEST_F(NodeRecordTest, ATimeOfZeroIsNowAndAClockStepBackIsReplacedByNow) {
  Record(kPathEnterRoom, 10000);
  EXPECT_EQ(Node(kPathEnterRoom, 10000).time, WallNow());

  clock.Advance(500);
  Record(kPathEnterRoom, 10100);
  const size_t mark = LogMark();
  clock.Advance(500);
  // 10100 was recorded 500 before the present moment, so a time 2000 before it lies 1500 ahead of
  // the previous node. The record takes that for a clock step and stores the current time; the
  // return code 1005 is kept.
  Record(kPathEnterRoom, 10200, WallNow() - 2000, 1005);
  EXPECT_EQ(Node(kPathEnterRoom, 10200), (AVNodeInfo{WallNow(), 1005}));
  EXPECT_NE(LogSince(mark).find("AVNODERECORD RecordNodeInfo. NetWork TimeSync Happen!!"),
            std::string::npos);
}

TEST_F(NodeRecordTest, WithoutTheTransportTheDecoderHandOverAlsoStandsForTheFirstPacket) {
  Record(kPathRecvFCVF, 20000, 1000);
  const size_t mark = LogMark();
  // Node 20100 was never recorded, so 20200 fills it with its own time, 1040. The return code 3
  // belongs to 20200 alone; 20100 gets kNodeNotRecorded, which keeps the filled-in node
  // distinguishable from a real one.
  Record(kPathRecvFCVF, 20200, 1040, 3);
  EXPECT_EQ(Node(kPathRecvFCVF, 20100), (AVNodeInfo{1040, kNodeNotRecorded}));
  EXPECT_EQ(Node(kPathRecvFCVF, 20200), (AVNodeInfo{1040, 3}));
  EXPECT_NE(LogSince(mark).find("Maybe not use udt channel!!!"), std::string::npos);
}

TEST_F(NodeRecordTest, TheEndNodeComputesTheDurationsAndPrintsThePath) {
  // Pairs of node and time. The total is 101270 - 100000 = 1270; process_web_config runs from 1100
  // to 1200, 100150 - 100010 = 140; send_update_cmd from 1101 to 1102, 100070 - 100030 = 40;
  // net_channel_init from 1300 to 1400, 100630 - 100310 = 320.
  const uint32_t times[][2] = {{1000, 100000}, {1100, 100010}, {1101, 100030}, {1102, 100070},
                               {1200, 100150}, {1300, 100310}, {1400, 100630}, {1999, 101270}};
  // The order matters: the end node 1999 comes last, because recording it is what computes the
  // durations and prints the path.
  for (const auto& [node, time] : times) Record(kPathStartContext, node, time);
  const AVPathInfo info = Path(kPathStartContext);
  EXPECT_EQ(info.durations[0], 1270);  // total
  EXPECT_EQ(info.durations[1], 140);   // process_web_config
  EXPECT_EQ(info.durations[2], 40);    // send_update_cmd
  EXPECT_EQ(info.durations[3], 320);   // net_channel_init
  EXPECT_EQ(info.durations[4], kDurationInvalid);

  const std::string text = LogText();
  EXPECT_NE(text.find("AVNODERECORD AVNODERECORD PathStartContext(1000). TimeConsuming. total = "
                      "1270, process_web_config =  140(send_update_cmd =   40) || "
                      "net_channel_init =  320."),
            std::string::npos);
  EXPECT_NE(text.find("AVNODERECORD AVNODERECORD PathStartContext(1000). RetCode.  -> start = 0, "
                      "read_web_config_start = 0,"),
            std::string::npos);
}

TEST_F(NodeRecordTest, DurationsOfMissingNodes) {
  // Two missing nodes give 0, not the invalid mark. A later node that is missing, or earlier than
  // its predecessor, gives kDurationInvalid rather than a negative number.
  struct Case {
    uint64_t later, earlier;
    int32_t expected;
  } cases[] = {
      {0, 0, 0},
      {0x1'0000'0005, 0, 5},  // the earlier node unrecorded: the low 32 bits of the time
      {0, 100, kDurationInvalid},
      {100, 101, kDurationInvalid},
      {101, 100, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NodeTimeDifference(c.later, c.earlier), c.expected) << c.later << " " << c.earlier;
  }

  // An end node accepted while a middle node is missing.
  Record(kPathExitRoom, 40000, 1000);
  Record(kPathExitRoom, 40100, 1100);
  // The end node is accepted without 40200, so the total is 1900 - 1000 = 900 while the stage that
  // ends at 40200 is invalid.
  Record(kPathExitRoom, 49999, 1900, 4);
  const AVPathInfo info = Path(kPathExitRoom);
  EXPECT_EQ(info.durations[0], 900);
  EXPECT_EQ(info.durations[1], kDurationInvalid);  // request_exit_room: 40200 missing
  EXPECT_EQ(info.durations[2], 0);                 // send_request_exit_room_cmd: both missing
  const std::string text = LogText();
  EXPECT_NE(text.find("PathExitRoom(40000). Time. INVALID TIME!!! start = 1000, "
                      "request_exit_room_start = 1100, send_request_exit_room_cmd_start = 0"),
            std::string::npos);
  EXPECT_NE(text.find("PathExitRoom(40000). TimeConsuming. INVALID TIME!!! total =  900, "),
            std::string::npos);
  // The unrecorded 40200 shows 65536 as its return code, so a missing node can be told from one
  // that returned 0.
  EXPECT_NE(text.find("PathExitRoom(40000). RetCode. ERROR -> start = 0, "
                      "request_exit_room_start = 0, send_request_exit_room_cmd_start = 65536"),
            std::string::npos);
}

TEST(NodePathPrintout, TheFirstFrameAndSubVideoPathsTestOnlyTheirOwnFigures) {
  // First frame: only the UDT-to-decoder fallback, discard and the first-packet stage may be
  // missing without a mark.
  AVPathInfo frame = AVPathInfo::Fresh(kPathRecvFCVF);
  const uint64_t times[] = {1000, 1050, 1040, 1100, 0, 1200};
  // Slots 1 and 4 get the return code 9 and slot 4 has no time. Slot 1, at 1050, is later than
  // slot 2, at 1040, so the decoder stage is measured from the start node instead: 1040 - 1000 =
  // 40.
  for (size_t i = 0; i < 6; ++i) frame.nodes[i] = {times[i], i == 1 || i == 4 ? 9 : 0};
  ComputeDurations(*FindPath(kPathRecvFCVF), frame);
  EXPECT_EQ(frame.durations[2], 40);  // d(20200, 20000), as 20100 came after 20200
  std::array<std::string, 3> lines = PathPrintout(frame, "T");
  EXPECT_EQ(lines[0],
            "AVNODERECORD T PathRecvFCVF(20000). Time. start(recv_first_pkg) = 1000, "
            "recv_first_udt_pkg = 1050, send_first_pkg_to_dec = 1040, decode_first_frame_end = "
            "1100, discard_first_frame = 0, end(to_render) = 1200.");
  EXPECT_EQ(lines[1].find("INVALID"), std::string::npos) << lines[1];
  // The two spaces before the arrow stand where ERROR would be printed: the code 9 in slots 1 and
  // 4 does not mark this line.
  EXPECT_EQ(lines[2].rfind("AVNODERECORD T PathRecvFCVF(20000). RetCode.  -> start", 0), 0u);

  // Sub-video: the time line skips the traced nodes, the durations line has no full stop.
  AVPathInfo sub = AVPathInfo::Fresh(kPathSubVideo);
  // A fresh path has zero times and durations of -1, so both the time line and the durations line
  // carry the invalid mark.
  lines = PathPrintout(sub, "T");
  EXPECT_EQ(
      lines[0],
      "AVNODERECORD T PathSubVideo(23000). Time. INVALID TIME!!! start = 0, start_decode = 0, "
      "start_encode = 0, recv_data = 0, end = 0.");
  EXPECT_EQ(lines[1],
            "AVNODERECORD T PathSubVideo(23000). TimeConsuming. INVALID TIME!!! total =   -1, "
            "recv_data =   -1, send_first_pkg_to_dec =   -1, dec_first_frame =   -1, "
            "do_render =   -1");
  // An id without a path of its own gives an empty line instead of failing.
  EXPECT_EQ(PathPrintout(AVPathInfo::Fresh(4), "T")[0], "");
}

TEST_F(NodeRecordTest, SubVideoNodesAreTracedEvenWhenRefused) {
  const size_t mark = LogMark();
  Record(kPathSubVideo, 23005, 900);  // the sub-video path has no gate, but needs its start
  Record(kPathSubVideo, 23000, 1000);
  Record(kPathSubVideo, 23006, 1010);
  const std::string text = LogSince(mark);
  // The trace is written whether or not the node is stored, so finding it in the log does not
  // prove that the node was recorded. 23005 is traced here and its slot is still empty.
  EXPECT_NE(text.find("AVNODERECORD RecordNodeInfo. PathSubVideo(23000). "
                      "AV_NODE_SUB_VIDEO_DECODE_FIRST_SUCCESS time = 900."),
            std::string::npos);
  EXPECT_NE(text.find("AV_NODE_SUB_VIDEO_DO_RENDER time = 1010."), std::string::npos);
  EXPECT_EQ(Node(kPathSubVideo, 23005), AVNodeInfo());
  EXPECT_EQ(Node(kPathSubVideo, 23006).time, 1010u);
}

TEST_F(NodeRecordTest, ResetsOfGroupsLeaveTheirOwnPathsAlone) {
  auto start_all = [&] {
    // Paths that an earlier reset spared refuse this start node as a repeat, which does no harm
    // because they already hold the same time, 1000.
    for (const PathSpec& spec : NodePaths()) Record(spec.id, spec.start_node(), 1000);
  };
  auto started = [&](uint32_t path) { return Path(path).nodes[0].time != 0; };

  start_all();
  // The room reset spares the sub-video path and the two context paths, which outlast a single
  // room.
  record->ResetNodeInfo(kPathResetRoom);
  for (const PathSpec& spec : NodePaths()) {
    const bool kept =
        spec.id == kPathSubVideo || spec.id == kPathStartContext || spec.id == kPathStopContext;
    EXPECT_EQ(started(spec.id), kept) << spec.name;
  }
  start_all();
  // Even the reset of everything leaves the sub-video path alone; it is cleared only by its own
  // id, as below.
  record->ResetNodeInfo(kPathResetAll);
  for (const PathSpec& spec : NodePaths()) {
    EXPECT_EQ(started(spec.id), spec.id == kPathSubVideo) << spec.name;
  }
  record->ResetNodeInfo(kPathSubVideo);
  EXPECT_FALSE(started(kPathSubVideo));
  EXPECT_EQ(Path(kPathSubVideo), AVPathInfo::Fresh(kPathSubVideo));

  // A second run of a path needs a reset; afterwards it is taken again.
  Record(kPathStopContext, 50000, 2000);
  Record(kPathStopContext, 50000, 3000);
  EXPECT_EQ(Node(kPathStopContext, 50000).time, 2000u);
  record->ResetNodeInfo(kPathStopContext);
  Record(kPathStopContext, 50000, 3000);
  EXPECT_EQ(Node(kPathStopContext, 50000).time, 3000u);
}

TEST_F(NodeRecordTest, SwitchingTheFrontKeepsTheOtherCopies) {
  Record(kPathEnterRoom, 10000, 1000);
  Record(kPathStopContext, 50000, 1000);
  // The enter-room path has a second copy, so its current view becomes empty and the run with time
  // 1000 moves to the other copy. The last argument of GetPathInfo, when false, selects that other
  // copy.
  record->SwitchFrontNodeInfo(false);
  EXPECT_EQ(Path(kPathEnterRoom), AVPathInfo::Fresh(kPathEnterRoom));
  EXPECT_EQ(Path(kPathStopContext).nodes[0].time, 1000u);  // one copy only
  AVPathInfo other;
  record->GetPathInfo(&other, kPathEnterRoom, false);
  EXPECT_EQ(other.nodes[0].time, 1000u);

  Record(kPathEnterRoom, 10000, 2000);
  record->SwitchFrontNodeInfo(true);
  // The new current copy is empty and the other one reads 2000, so the run with time 1000 can no
  // longer be read. Whoever needs a finished run has to fetch it before the next switch.
  EXPECT_EQ(Path(kPathEnterRoom), AVPathInfo::Fresh(kPathEnterRoom));
  record->GetPathInfo(&other, kPathEnterRoom, false);
  EXPECT_EQ(other.nodes[0].time, 2000u);
  EXPECT_NE(LogText().find("AVNODERECORD SwitchFrontNodeInfo. 1."), std::string::npos);

  AVPathInfo untouched = AVPathInfo::Fresh(99);
  // An unknown path leaves the caller's structure as it was, so a caller cannot rely on it being
  // cleared.
  record->GetPathInfo(&untouched, 99, true);
  EXPECT_EQ(untouched, AVPathInfo::Fresh(99));
  // A null output is accepted; the case passes by returning from the call.
  record->GetPathInfo(nullptr, kPathEnterRoom, true);
}

TEST_F(NodeRecordTest, TheEnterRoomSummaryCopiesTheCurrentPaths) {
  Record(kPathEnterRoom, 10000, 1000);
  Record(kPathEnterRoom, 10900, 1100);
  Record(kPathEnterRoom, 19999, 1500);
  Record(kPathRecvFCVF, 20000, 1200);
  Record(kPathRequestCameraView, 22000, 1300);
  AVEnterRoomTimeConsumeInfo summary;
  record->GetEnterRoomTimeConsumeInfo(&summary);
  EXPECT_EQ(summary.enter_room_times[0], 1000u);
  EXPECT_EQ(summary.enter_room_times[11], 1100u);
  EXPECT_EQ(summary.enter_room_times[17], 1500u);
  // 1500 - 1000 = 500 for the whole entry. The next duration is 0 because both of its nodes are
  // missing.
  EXPECT_EQ(summary.enter_room_durations[0], 500u);
  EXPECT_EQ(summary.enter_room_durations[1], 0u);
  EXPECT_EQ(summary.first_frame_times[0], 1200u);
  // The first-frame path never got its end node, so its durations still hold -1, which reads as
  // 0xFFFFFFFF in the summary's unsigned field.
  EXPECT_EQ(summary.first_frame_durations[0], 0xFFFFFFFFu);  // not computed
  EXPECT_EQ(summary.camera_view_times[0], 1300u);
  const std::string text = LogText();
  EXPECT_NE(text.find("enterroom_start = 1000, enterroom_request_auth_key_and_int_svr_conn_info_"
                      "start = 0"),
            std::string::npos);
  EXPECT_NE(text.find("enterroom_request_enter_room_end = 0, enterroom_end = 1500, "
                      "requestview_start = 1300"),
            std::string::npos);
  EXPECT_NE(text.find("recvdata_start(recv_first_pkg) = 1200"), std::string::npos);
}

TEST_F(NodeRecordTest, TheProcessRecordGoesWithThePool) {
  AVScopePtr<AVNodeRecordImpl> first, second;
  ASSERT_TRUE(AVNodeRecordImpl::GetInstance(&first, pool));
  ASSERT_TRUE(AVNodeRecordImpl::GetInstance(&second, pool));
  EXPECT_EQ(first.get(), second.get());
  pool.TearDown();
  AVScopePtr<AVNodeRecordImpl> none;
  // After the teardown the pool hands out nothing and does not build a new record, although first
  // and second still hold the old one.
  EXPECT_FALSE(AVNodeRecordImpl::GetInstance(&none, pool));
  EXPECT_FALSE(none);
}

class NodeRecordThreadedTest : public NodeRecordTest {};

// Each thread runs its own path again and again; every copy read back is a consistent run.
TEST_F(NodeRecordThreadedTest, RunsOfDifferentPathsStayWhole) {
  // On each of these paths the end node is accepted straight after the start node, so a run needs
  // two calls. Each path has one thread, so no other thread resets or writes it.
  const uint32_t paths[] = {kPathEnterRoom, kPathExitRoom, kPathStopContext,
                            kPathNotifySemiARCVIdList};
  std::atomic<bool> bad{false};
  std::vector<std::thread> threads;
  for (uint32_t path : paths) {
    threads.emplace_back([&, path] {
      const PathSpec& spec = *FindPath(path);
      for (int run = 0; run < 200; ++run) {
        // Without the reset the start node of the second run would be refused as a repeat and the
        // old times would stay.
        record->ResetNodeInfo(path);
        const uint64_t base = 1000 + static_cast<uint64_t>(run) * 100;
        record->RecordNodeInfo(path, spec.start_node(), 0, base);
        record->RecordNodeInfo(path, spec.end_node(), 0, base + 7);
        AVPathInfo info;
        record->GetCurrentPathInfo(&info, path);
        // The total must be (base + 7) - base = 7. The threads only set the atomic flag; the check
        // itself runs after the join.
        if (info.nodes[0].time != base || info.durations[0] != 7) bad = true;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_FALSE(bad);
}

}  // namespace
}  // namespace nsvyra::av
