/*
 * Feeds nodes, basic info and room info through AVNodeWrapper and checks where they land: nodes in
 * the pool's node record, the rest in the two info records given to the wrapper. The fixture puts
 * its own record into the pool first and keeps a reference, so it can read the paths directly. The
 * cases cover the call order of a room entry, log lines that appear even for refused nodes, resets
 * to defaults and calls after the pool's teardown.
 */
#include "services/reports/node_wrapper.h"

#include <gtest/gtest.h>

#include <string>

#include "report_test_support.h"
#include "services/reports/node_record.h"

namespace nsvyra::av {
namespace {

class NodeWrapperTest : public reporttest::ReportFixture {
 protected:
  NodeWrapperTest()
      : basic(log), room(log), wrapper(MakeRef<AVNodeWrapper>(pool, basic, room, log)) {
    // The pool's node record runs on the test's clock and logger.
    pool.Get(SingletonSlot::kNodeRecord, &record,
             [&] { return MakeRef<AVNodeRecordImpl>(clock, log); });
  }

  AVPathInfo Path(uint32_t path) {
    AVPathInfo info;
    record->GetCurrentPathInfo(&info, path);
    return info;
  }

  AVBasicInfoRecord basic;
  AVRoomInfoRecord room;
  AVScopePtr<AVNodeWrapper> wrapper;
  AVScopePtr<AVNodeRecordImpl> record;
};

// The calls of a room entry, in the order the application layer makes them.
TEST_F(NodeWrapperTest, AnEnterRecordsWhatItsCallOrderAllows) {
  AVBasicInfo info;
  info.sdk_version_s = "2.5.11.5c07a3b1@1021";
  info.sdk_version_i = 0x025B0000;
  info.identifier = "10001";
  info.short_id = 10001;
  info.hardware = "PC";

  wrapper->ResetNodeInternal(AVNodeRecordType::kBasicInfo);
  wrapper->ResetNodeInternal(AVNodeRecordType::kRoomInfo);
  wrapper->ResetNodeInternal(AVNodeRecordType::kNode, kPathResetAll);
  // The wrapper's call has no time argument: path, node and return code only. The node gets the
  // current time of the test's clock.
  wrapper->SetNodeInternal(kPathStartContext, 1000, 0);
  wrapper->ResetNodeInternal(AVNodeRecordType::kBasicInfo);
  wrapper->SetNodeInternal(info);
  clock.Advance(3);
  const size_t mark = LogMark();
  wrapper->SetNodeInternal(kPathStartContext, 1999, 0);
  wrapper->ResetNodeInternal(AVNodeRecordType::kRoomInfo);
  wrapper->SetNodeInternal(AVFirstVideoFrameFlag{1});
  // The sub-video path needs a reset of its own, since the room reset on the next line spares it.
  // Both come before node 10000, which a later room reset would wipe out.
  wrapper->ResetNodeInternal(AVNodeRecordType::kNode, kPathSubVideo);
  wrapper->ResetNodeInternal(AVNodeRecordType::kNode, kPathResetRoom);
  wrapper->SetNodeInternal(kPathEnterRoom, 10000, 0);

  // The clock moved by 3 after the context was started, and the room reset left this path alone,
  // so its start is still there at 3 before now.
  EXPECT_EQ(Path(kPathStartContext).nodes[0].time, WallNow() - 3);
  EXPECT_EQ(Path(kPathStartContext).nodes[7], AVNodeInfo());  // nobody records 1400
  EXPECT_EQ(Path(kPathEnterRoom).nodes[0], (AVNodeInfo{WallNow(), 0}));
  EXPECT_EQ(basic.Get(), info);
  EXPECT_TRUE(room.first_video_frame_flag());
  const std::string text = LogSince(mark);
  EXPECT_NE(text.find("the last node's time is invalid. node = 1999."), std::string::npos);
  EXPECT_NE(text.find("reset first video frame checker!!! "), std::string::npos);
  EXPECT_NE(LogText().find("AVNODERECORD BasicInfo. short_id = 10001."), std::string::npos);
}

TEST_F(NodeWrapperTest, TheVideoCheckerLineComesEvenForARefusedNode) {
  wrapper->SetNodeInternal(kPathNotifySemiARCVIdList, 21000, 0);
  const size_t mark = LogMark();
  wrapper->SetNodeInternal(kPathNotifySemiARCVIdList, 21000, 0);  // repeated
  wrapper->SetNodeInternal(kPathRequestCameraView, 22000, 0);
  const std::string text = LogSince(mark);
  EXPECT_NE(text.find("Record repeatedly. node = 21000."), std::string::npos);
  // One line comes from the refused repeat of 21000 and one from 22000. The first 21000 was
  // recorded before the mark and is not counted.
  EXPECT_EQ(Count(text, "start first video frame checker!!! "), 2u);
}

TEST_F(NodeWrapperTest, ResetsPutTheInfoRecordsBackToTheirDefaults) {
  AVBasicInfo info;
  info.device_name = "PC";
  info.os_type = 3;
  info.device_identifier = "dev";
  wrapper->SetNodeInternal(info);
  AVRoomInfo filled;
  filled.relation_type = 1;
  filled.apn = "wifi";
  // The bytes in memory are 7F 00 00 01. As a number that is 16777216 + 127 = 16777343, and the
  // log prints both forms.
  filled.client_ip = 0x0100007F;  // 127.0.0.1 in network order on this little-endian host
  filled.client_port = 5000;
  wrapper->SetNodeInternal(filled);
  EXPECT_EQ(room.Get(), filled);

  room.PrintRoomInfo("T");
  EXPECT_NE(LogText().find("ReportRoomInfo: T RoomInfo. relation_type = 1, app_room_id = 0, "
                           "ex_sdk_room_id = 0, video_recv_mode = 0, semi_arcv_id_cnt = 0, "
                           "semi_arcv_id_list = , apn = wifi, ap_type = 0, client_ip = "
                           "16777343(127.0.0.1), client_port = 5000."),
            std::string::npos);

  wrapper->ResetNodeInternal(AVNodeRecordType::kBasicInfo);
  wrapper->ResetNodeInternal(AVNodeRecordType::kRoomInfo);
  EXPECT_EQ(basic.Get(), AVBasicInfo());
  // The room defaults are not all zero or empty: the relation type returns to 6 and the access
  // point name to UNKNOWN.
  EXPECT_EQ(room.Get().relation_type, 6u);
  EXPECT_EQ(room.Get().apn, "UNKNOWN");
  basic.PrintBasicInfo("T");
  EXPECT_NE(LogText().find("ReportBasicInfo: T  sdkversion = , sdkversion(I) = 0, devicename = , "
                           "hardware=, ostype = 0, osversion = , cpuscore = 0, hostappid = 0, "
                           "appid3rd = 0, accounttype = 0, identifierstr = , shortid = 0. "
                           "device_identifier = , package_name = "),
            std::string::npos);

  // A type outside the known ones is only logged, even when a valid path id comes with it.
  wrapper->ResetNodeInternal(static_cast<AVNodeRecordType>(7), kPathEnterRoom);
  EXPECT_NE(LogText().find("ResetNodeInternal unknown type!"), std::string::npos);
}

TEST_F(NodeWrapperTest, NothingIsRecordedOnceThePoolIsTornDown) {
  pool.TearDown();
  wrapper->SetNodeInternal(kPathEnterRoom, 10000, 0);
  // The fixture's own reference keeps the record alive after the teardown, so this reads the real
  // record and shows that the wrapper did not write to it.
  EXPECT_EQ(Path(kPathEnterRoom), AVPathInfo::Fresh(kPathEnterRoom));
  AVScopePtr<AVNodeWrapper> none;
  EXPECT_FALSE(AVNodeWrapper::GetInstance(&none, pool));
}

}  // namespace
}  // namespace nsvyra::av
