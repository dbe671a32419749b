// The two descriptive records of the node report: who is reporting (SDK version, device,
// operating system, account) and what room was visited over which network. The application
// layer fills a value and hands it to the node wrapper; the node report copies both when it
// builds a report.
//
// Thread-safe: each record has its own lock; the process's records are made once, on first use.
#pragma once

#include <cstdint>
#include <string>

#include "platform/log/log_writer.h"
#include "platform/os/lock.h"

namespace nsvyra::av {

struct AVBasicInfo {
  std::string sdk_version_s;
  uint32_t sdk_version_i = 0;
  std::string device_name;
  uint32_t os_type = 0;
  std::string os_version;
  uint32_t cpu_score = 0;
  uint32_t host_app_id = 0;
  uint32_t app_id_ext = 0;
  uint32_t account_type = 0;
  std::string identifier;
  uint64_t short_id = 0;
  std::string hardware;
  std::string device_identifier;
  std::string package_name;

  bool operator==(const AVBasicInfo&) const = default;
};

// The relation type of a room visit that nothing has described yet.
inline constexpr uint32_t kDefaultRelationType = 6;
inline constexpr char kUnknownAccessPoint[] = "UNKNOWN";

struct AVRoomInfo {
  uint32_t relation_type = kDefaultRelationType;
  uint32_t app_room_id = 0;
  uint64_t ex_sdk_room_id = 0;
  uint32_t video_recv_mode = 0;
  uint32_t semi_arcv_id_cnt = 0;
  std::string semi_arcv_id_list;
  std::string apn = kUnknownAccessPoint;
  uint32_t ap_type = 0;
  uint32_t client_ip = 0;  // IPv4, network byte order
  uint32_t client_port = 0;
  uint32_t int_svr_ip_cnt = 0;
  std::string int_svr_conn_info;  // "%s,%d,%d,%d;" per room server
  uint32_t acc_type = 0;
  uint32_t connect_res = 0;
  uint32_t connect_type = 0;
  uint32_t failed_tcp_connect_cnt = 0;
  uint32_t failed_udp_connect_cnt = 0;
  uint32_t is_enable_udt = 0;
  uint32_t endpoint_cnt = 0;

  bool operator==(const AVRoomInfo&) const = default;
};

// Dotted text of an IPv4 address held in network byte order.
std::string DottedAddress(uint32_t network_order_address);

class AVBasicInfoRecord {
 public:
  // The process's record, made on first use with the library logger, never freed.
  static AVBasicInfoRecord& GetInstance();

  explicit AVBasicInfoRecord(LogWriter& log) : log_(log) {}
  AVBasicInfoRecord(const AVBasicInfoRecord&) = delete;
  AVBasicInfoRecord& operator=(const AVBasicInfoRecord&) = delete;

  // Replaces the record and logs its fields one a line.
  void SetBasicInfo(const AVBasicInfo& info);
  void Reset();
  AVBasicInfo Get() const;
  void PrintBasicInfo(const char* tag) const;

 private:
  LogWriter& log_;
  mutable CKYBLock lock_;
  AVBasicInfo info_;
};

class AVRoomInfoRecord {
 public:
  // The process's record, made on first use with the library logger, never freed.
  static AVRoomInfoRecord& GetInstance();

  explicit AVRoomInfoRecord(LogWriter& log) : log_(log) {}
  AVRoomInfoRecord(const AVRoomInfoRecord&) = delete;
  AVRoomInfoRecord& operator=(const AVRoomInfoRecord&) = delete;

  void SetRoomInfo(const AVRoomInfo& info);
  void Reset();
  AVRoomInfo Get() const;
  void PrintRoomInfo(const char* tag) const;

  // Whether the first-video-frame checker runs for this room. The wrapper keeps it; nothing
  // in this library acts on it.
  void SetFirstVideoFrameFlag(bool on);
  bool first_video_frame_flag() const;

 private:
  LogWriter& log_;
  mutable CKYBLock lock_;
  AVRoomInfo info_;
  uint8_t first_video_frame_ = 0;
};

}  // namespace nsvyra::av
