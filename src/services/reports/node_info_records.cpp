#include "services/reports/node_info_records.h"

#include <cstdio>
#include <cstring>

#include "services/reports/report_log.h"

namespace nsvyra::av {

std::string DottedAddress(uint32_t network_order_address) {
  uint8_t octets[4];
  std::memcpy(octets, &network_order_address, sizeof(octets));
  char text[16];
  std::snprintf(text, sizeof(text), "%u.%u.%u.%u", octets[0], octets[1], octets[2], octets[3]);
  return text;
}

AVBasicInfoRecord& AVBasicInfoRecord::GetInstance() {
  static AVBasicInfoRecord* const record = new AVBasicInfoRecord(*LogWriter::GetInstance());
  return *record;
}

void AVBasicInfoRecord::SetBasicInfo(const AVBasicInfo& info) {
  static constexpr char kFunction[] = "nsvyra::av::AVBasicInfoRecord::SetBasicInfo";
  ScopedLock hold(lock_);
  info_ = info;
  const int d = kLogLevelDebug;
  ReportLog(log_, d, kFunction, "AVNODERECORD BasicInfo. sdk_version_s = %s.",
            info_.sdk_version_s.c_str());
  ReportLog(log_, d, kFunction, "AVNODERECORD BasicInfo. sdk_version_i = %d.",
            static_cast<int>(info_.sdk_version_i));
  ReportLog(log_, d, kFunction, "AVNODERECORD BasicInfo. device_name = %s.",
            info_.device_name.c_str());
  ReportLog(log_, d, kFunction, "AVNODERECORD BasicInfo. os_type = %d.",
            static_cast<int>(info_.os_type));
  ReportLog(log_, d, kFunction, "AVNODERECORD BasicInfo. os_version = %s.",
            info_.os_version.c_str());
  ReportLog(log_, d, kFunction, "AVNODERECORD BasicInfo. cpu_score = %d.",
            static_cast<int>(info_.cpu_score));
  ReportLog(log_, d, kFunction, "AVNODERECORD BasicInfo. host_app_id = %d.",
            static_cast<int>(info_.host_app_id));
  ReportLog(log_, d, kFunction, "AVNODERECORD BasicInfo. app_id_ext = %d.",
            static_cast<int>(info_.app_id_ext));
  ReportLog(log_, d, kFunction, "AVNODERECORD BasicInfo. account_type = %d.",
            static_cast<int>(info_.account_type));
  ReportLog(log_, d, kFunction, "AVNODERECORD BasicInfo. identifier = %s.",
            info_.identifier.c_str());
  ReportLog(log_, d, kFunction, "AVNODERECORD BasicInfo. short_id = %llu.",
            static_cast<unsigned long long>(info_.short_id));
}

void AVBasicInfoRecord::Reset() {
  ScopedLock hold(lock_);
  info_ = AVBasicInfo();
}

AVBasicInfo AVBasicInfoRecord::Get() const {
  ScopedLock hold(lock_);
  return info_;
}

void AVBasicInfoRecord::PrintBasicInfo(const char* tag) const {
  const AVBasicInfo i = Get();
  ReportLog(log_, kLogLevelInfo, "nsvyra::av::AVBasicInfoRecord::PrintBasicInfo",
            "ReportBasicInfo: %s  sdkversion = %s, sdkversion(I) = %d, devicename = %s, "
            "hardware=%s, ostype = %d, osversion = %s, cpuscore = %d, hostappid = %d, "
            "appid3rd = %d, accounttype = %d, identifierstr = %s, shortid = %llu. "
            "device_identifier = %s, package_name = %s",
            tag, i.sdk_version_s.c_str(), static_cast<int>(i.sdk_version_i), i.device_name.c_str(),
            i.hardware.c_str(), static_cast<int>(i.os_type), i.os_version.c_str(),
            static_cast<int>(i.cpu_score), static_cast<int>(i.host_app_id),
            static_cast<int>(i.app_id_ext), static_cast<int>(i.account_type), i.identifier.c_str(),
            static_cast<unsigned long long>(i.short_id), i.device_identifier.c_str(),
            i.package_name.c_str());
}

AVRoomInfoRecord& AVRoomInfoRecord::GetInstance() {
  static AVRoomInfoRecord* const record = new AVRoomInfoRecord(*LogWriter::GetInstance());
  return *record;
}

void AVRoomInfoRecord::SetRoomInfo(const AVRoomInfo& info) {
  ScopedLock hold(lock_);
  info_ = info;
}

void AVRoomInfoRecord::Reset() {
  ScopedLock hold(lock_);
  info_ = AVRoomInfo();
}

AVRoomInfo AVRoomInfoRecord::Get() const {
  ScopedLock hold(lock_);
  return info_;
}

void AVRoomInfoRecord::SetFirstVideoFrameFlag(bool on) {
  ScopedLock hold(lock_);
  first_video_frame_ = on ? 1 : 0;
}

bool AVRoomInfoRecord::first_video_frame_flag() const {
  ScopedLock hold(lock_);
  return first_video_frame_ != 0;
}

void AVRoomInfoRecord::PrintRoomInfo(const char* tag) const {
  static constexpr char kFunction[] = "nsvyra::av::AVRoomInfoRecord::PrintRoomInfo";
  const AVRoomInfo r = Get();
  auto n = [](uint32_t value) { return static_cast<int>(value); };
  ReportLog(log_, kLogLevelInfo, kFunction,
            "ReportRoomInfo: %s RoomInfo. relation_type = %d, app_room_id = %d, "
            "ex_sdk_room_id = %llu, video_recv_mode = %d, semi_arcv_id_cnt = %d, "
            "semi_arcv_id_list = %s, apn = %s, ap_type = %d, client_ip = %d(%s), "
            "client_port = %d.",
            tag, n(r.relation_type), n(r.app_room_id),
            static_cast<unsigned long long>(r.ex_sdk_room_id), n(r.video_recv_mode),
            n(r.semi_arcv_id_cnt), r.semi_arcv_id_list.c_str(), r.apn.c_str(), n(r.ap_type),
            n(r.client_ip), DottedAddress(r.client_ip).c_str(), n(r.client_port));
  ReportLog(log_, kLogLevelInfo, kFunction,
            "ReportRoomInfo: %s RoomInfo. int_svr_ip_cnt = %d, int_svr_conn_info = %s.", tag,
            n(r.int_svr_ip_cnt), r.int_svr_conn_info.c_str());
  ReportLog(log_, kLogLevelInfo, kFunction,
            "ReportRoomInfo: %s RoomInfo. acc_type = %d, connect_res = %d, connect_type = %d, "
            "failed_tcp_connect_cnt = %d, failed_udp_connect_cnt = %d, is_enable_udt = %d, "
            "endpoint_cnt = %d.",
            tag, n(r.acc_type), n(r.connect_res), n(r.connect_type), n(r.failed_tcp_connect_cnt),
            n(r.failed_udp_connect_cnt), n(r.is_enable_udt), n(r.endpoint_cnt));
}

}  // namespace nsvyra::av
