// What the room object writes into the reports of a room visit: the node report's basic-info and
// room-info records, its node resets at the start of a visit, and the quality statistics' fields
// of entering and leaving. The reports themselves are built and sent by the services layer.

#include <cinttypes>
#include <cstdio>

#include "app/app_room.h"
#include "app/node_points.h"
#include "platform/os/clock.h"
#include "platform/os/thread.h"
#include "platform/sysinfo/terminal_info.h"
#include "platform/sysinfo/version.h"
#include "room/connection/connect_counters.h"
#include "room/logic/room_logic.h"
#include "services/reports/node_report.h"
#include "services/reports/node_wrapper.h"
#include "services/reports/quality_statistics.h"
#include "session/core/session.h"

namespace nsvyra::av {
namespace {

// The node paths that a new visit starts afresh: every path but the sub-video one, the id-list
// path and the room paths.
constexpr uint32_t kPathEveryButSubVideo = 65536;
constexpr uint32_t kPathIdList = 23000;
constexpr uint32_t kPathRooms = 60000;
// The operating-system kind of the basic info for Windows.
constexpr uint32_t kBasicInfoOsWindows = 3;
constexpr char kBasicInfoHardware[] = "PC";

template <class F>
void WithNodeWrapper(F&& body) {
  AVScopePtr<AVNodeWrapper> wrapper;
  if (AVNodeWrapper::GetInstance(&wrapper) && wrapper) body(*wrapper);
}

template <class F>
void WithQuality(F&& body) {
  AVScopePtr<ZUNQualityStatistics> statistics;
  if (ZUNQualityStatistics::GetInstance(&statistics) && statistics) body(*statistics);
}

uint32_t WallSeconds() { return static_cast<uint32_t>(SystemClock().WallMs() / 1000); }
uint32_t WallMs32() { return static_cast<uint32_t>(SystemClock().WallMs()); }

}  // namespace

uint32_t RoomNumberOfRoomId(const std::string& room_id) {
  uint32_t number = 0;
  if (kyb_strtoul(room_id.c_str(), &number)) return number;
  // Room ids that are no number are told apart by a hash of their bytes.
  uint32_t hash = 0;
  for (const char c : room_id) {
    hash = (hash >> 13) | (hash << 19);
    hash += static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
  }
  return hash;
}

void AppRoom::StartVisitReports() {
  WithNodeWrapper([](AVNodeWrapper& w) {
    w.ResetNodeInternal(AVNodeRecordType::kBasicInfo);
    w.ResetNodeInternal(AVNodeRecordType::kRoomInfo);
    w.ResetNodeInternal(AVNodeRecordType::kNode, kPathEveryButSubVideo);
    w.ResetNodeInternal(AVNodeRecordType::kNode, kPathIdList);
    w.ResetNodeInternal(AVNodeRecordType::kNode, kPathRooms);
    w.SetNodeInternal(kPathStart, 1000, 0);
    w.SetNodeInternal(kPathStart, 1999, 0);
    w.SetNodeInternal(kPathEnter, 10000, 0);
  });
  SetFirstVideoFrameFlag(true);
}

void AppRoom::ReportBasicInfo() {
  TerminalInfo terminal;
  terminal.Fill();
  AVBasicInfo info;
  info.hardware = kBasicInfoHardware;
  info.sdk_version_s = GetSDKVersionString();
  info.sdk_version_i = GetSDKVersionPacked();
  info.os_type = kBasicInfoOsWindows;
  info.device_name = terminal.device_name;
  info.os_version = terminal.os_product_name;
  info.cpu_score = 0;
  info.host_app_id = room_info_->GetAppId();
  info.app_id_ext = room_info_->GetAppId();
  info.account_type = 0;
  info.identifier = room_info_->GetOpenId();
  info.short_id = room_info_->GetShortId();
  WithNodeWrapper([&](AVNodeWrapper& w) {
    w.ResetNodeInternal(AVNodeRecordType::kBasicInfo);
    w.SetNodeInternal(info);
  });
}

void AppRoom::ReportRoomInfo() {
  TerminalInfo terminal;
  terminal.Fill();
  AVRoomInfo info;
  info.app_room_id = RoomNumberOfRoomId(room_info_->GetRoomId());
  info.relation_type = kDefaultRelationType;
  if (!terminal.access_point_name.empty()) info.apn = terminal.access_point_name;
  info.ap_type = static_cast<uint32_t>(terminal.access_point_type);
  if (AVScopePtr<CZUNRoomLogic> logic = RoomLogic()) {
    info.ex_sdk_room_id = logic->GetRoomIdentity();
    RoomQualitySummary summary;
    if (logic->GetQualitySummary(&summary)) {
      // The client's address as the room server saw it; the port word is never set.
      info.client_ip = summary.client_address;
      info.is_enable_udt = summary.udt_on;
    }
  }
  const std::vector<RoomServerInfo>& servers = room_info_->GetServerList();
  if (!servers.empty()) {
    const RoomServerInfo& first = servers.front();
    char text[64];
    std::snprintf(text, sizeof text, "%s,%d,%d,%d;",
                  DottedAddress(first.ipv4_network_order).c_str(), first.port, first.is_tcp,
                  first.is_oc);
    info.int_svr_conn_info = text;
  }
  info.int_svr_ip_cnt = static_cast<uint32_t>(servers.size());
  const RoomConnectCounters& counters = GetRoomConnectCounters();
  info.connect_res = counters.last_connect_succeeded;
  info.connect_type = counters.last_connection_tcp;
  info.failed_tcp_connect_cnt = counters.tcp_connect_failures;
  info.failed_udp_connect_cnt = counters.udp_connect_failures;
  WithNodeWrapper([&](AVNodeWrapper& w) {
    w.ResetNodeInternal(AVNodeRecordType::kRoomInfo);
    w.SetNodeInternal(info);
  });
}

void AppRoom::FillQualityEnterInfo() {
  WithQuality([&](ZUNQualityStatistics& q) {
    q.Reset();
    auto r = q.Record();
    r->appIdText = std::to_string(room_info_->GetAppId());
    r->openId = room_info_->GetOpenId();
    r->shortId = room_info_->GetShortId();
    r->fixed14 = room_info_->GetTerminalKind();
    r->fixed15 = room_info_->GetEnterRequestKind();
    r->hostAppId = room_info_->GetAppId();
    r->enterFlag = 1;
  });
}

void AppRoom::RecordEnterCompleteTime(bool entered) {
  WithQuality([&](ZUNQualityStatistics& q) {
    auto r = q.Record();
    r->enterTime = WallSeconds();
    if (!entered) {
      r->endTime = r->enterTime;
      r->endReason = kEndReasonFailure;
    }
  });
}

void AppRoom::RecordExitAsked() {
  WithQuality([](ZUNQualityStatistics& q) { q.Record()->exitMark = kExitMarkAsked; });
}

void AppRoom::RecordExitRequestTime() {
  WithQuality([](ZUNQualityStatistics& q) {
    auto r = q.Record();
    r->exitCostMs = WallMs32();
    r->exitRequested = true;
  });
}

void AppRoom::CompleteQualityStatistics(uint32_t code) {
  WithQuality([&](ZUNQualityStatistics& q) {
    auto r = q.Record();
    r->endTime = WallSeconds();
    r->endReason = code != 0 ? kEndReasonFailure : kEndReasonExit;
    // The duration of the exit; 0 for one that was never asked for.
    r->exitCostMs = r->exitRequested ? WallMs32() - r->exitCostMs : 0;
    r->exitRequested = false;
    r->sdkVersion = GetSDKVersionPacked();
  });
}

void AppRoom::SendQualityReport() {
  WithQuality(
      [&](ZUNQualityStatistics& q) { q.Report(room_info_->GetAppId(), room_info_->GetOpenId()); });
}

void AppRoom::SendNodeReport() {
  AVScopePtr<AVNodeReportImpl> report;
  if (AVNodeReportImpl::GetInstance(&report) && report) {
    report->ReportPartRoom(room_info_->GetAppId(), room_info_->GetOpenId());
  }
}

}  // namespace nsvyra::av
