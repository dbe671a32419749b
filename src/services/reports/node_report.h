// The node report: at a failed entry and after a room has been left, the node paths of the
// visit, the basic and room info and the quality accumulators go to the gateway as one
// `node_report` message (report type 2). Before the message is built the first-video-frame
// path is reconciled with the sub-video path on copies; the records themselves stay as they
// are, and nothing carries over from one report to the next.
//
// Called by the application layer on the main task thread; the call is synchronous. Each
// record is read under its own lock, one after the other.
#pragma once

#include <cstdint>
#include <string>

#include "platform/log/log_writer.h"
#include "platform/object/object.h"
#include "platform/os/clock.h"
#include "platform/task/singleton_pool.h"
#include "services/reports/node_info_records.h"
#include "services/reports/node_paths.h"
#include "services/reports/node_report_messages.h"
#include "services/reports/quality_accumulators.h"
#include "services/reports/report_sender.h"

namespace nsvyra::av {

// What a node report reads and where it sends it.
struct AVNodeReportSources {
  SingletonPool& pool;  // the node record is taken from here for each report
  AVBasicInfoRecord& basic_info;
  AVRoomInfoRecord& room_info;
  AVQualityReport* quality;  // null: no quality sections
  IReportSender* sender;     // null: nothing is sent
  const IClock& clock;
  LogWriter& log;
};

class AVNodeReportImpl final : public AVObject {
 public:
  // The process's reporter (singleton slot 11): the process's records, sent through the IM
  // channel. False once the pool is torn down.
  static bool GetInstance(AVScopePtr<AVNodeReportImpl>* out,
                          SingletonPool& pool = GetSingletonPool());

  explicit AVNodeReportImpl(const AVNodeReportSources& sources);

  // Builds the report of the visit so far and sends it for the application and user.
  void ReportPartRoom(uint32_t app_id, const std::string& identifier);

  // Fills the message from the records (the quality sections are the report's own step).
  void ConvertToPBPartRoomCur(plinth::node::report::node_report* message);

  // When the sub-video path rendered first (or alone), its times and codes stand for the first
  // video frame: copied into `first_frame` and its durations computed again.
  void CheckFirstFrame(AVPathInfo& first_frame, const AVPathInfo& sub_video);

 private:
  ~AVNodeReportImpl() override = default;

  void ReportPartRoomCur(uint32_t app_id, const std::string& identifier);
  void FillPaths(plinth::node::report::node_report& message);

  AVNodeReportSources sources_;
};

}  // namespace nsvyra::av
