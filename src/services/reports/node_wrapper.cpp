/*
 * Routes each write or reset to the record that owns the data. Path nodes go to a record fetched
 * from the pool on each call, while basic and room info go to references bound at construction.
 * Overloads of SetNodeInternal choose the target by argument type, and ResetNodeInternal chooses
 * it by an enum.
 */
#include "services/reports/node_wrapper.h"

#include "services/reports/node_paths.h"
#include "services/reports/node_record.h"
#include "services/reports/report_log.h"

namespace nsvyra::av {
namespace {
// The start nodes of the id-list and camera-view paths, which would start the video checker.
constexpr uint32_t kNodeNotifySemiARCVIdListStart = 21000;
constexpr uint32_t kNodeRequestCameraViewStart = 22000;
}  // namespace

// The two info records and the log are the process-wide ones whichever pool is passed; only the
// wrapper and the node record depend on `pool`.
bool AVNodeWrapper::GetInstance(AVScopePtr<AVNodeWrapper>* out, SingletonPool& pool) {
  return pool.Get(SingletonSlot::kNodeWrapper, out, [&pool] {
    return MakeRef<AVNodeWrapper>(pool, AVBasicInfoRecord::GetInstance(),
                                  AVRoomInfoRecord::GetInstance(), *LogWriter::GetInstance());
  });
}

AVNodeWrapper::AVNodeWrapper(SingletonPool& pool, AVBasicInfoRecord& basic_info,
                             AVRoomInfoRecord& room_info, LogWriter& log)
    : pool_(pool), basic_info_(basic_info), room_info_(room_info), log_(log) {}

void AVNodeWrapper::SetNodeInternal(uint32_t path, uint32_t node, int32_t ret_code) {
  AVScopePtr<AVNodeRecordImpl> record;
  // If the record cannot be had, the node is dropped without an error to the caller; the log line
  // below does not depend on it.
  if (AVNodeRecordImpl::GetInstance(&record, pool_)) {
    record->RecordNodeInfo(path, node, ret_code, 0);
  }
  if (node == kNodeNotifySemiARCVIdListStart || node == kNodeRequestCameraViewStart) {
    ReportLog(log_, kLogLevelInfo, "nsvyra::av::AVNodeWrapper::SetNodeInternal",
              "start first video frame checker!!! ");
  }
}

void AVNodeWrapper::SetNodeInternal(const AVBasicInfo& info) { basic_info_.SetBasicInfo(info); }

void AVNodeWrapper::SetNodeInternal(const AVRoomInfo& info) { room_info_.SetRoomInfo(info); }

void AVNodeWrapper::SetNodeInternal(AVFirstVideoFrameFlag flag) {
  room_info_.SetFirstVideoFrameFlag(flag.value != 0);
}

void AVNodeWrapper::ResetNodeInternal(AVNodeRecordType type, uint32_t path) {
  switch (type) {
    case AVNodeRecordType::kNode: {
      AVScopePtr<AVNodeRecordImpl> record;
      if (AVNodeRecordImpl::GetInstance(&record, pool_)) record->ResetNodeInfo(path);
      if (path == kPathResetRoom) {
        ReportLog(log_, kLogLevelInfo, "nsvyra::av::AVNodeWrapper::ResetNodeInternal",
                  "reset first video frame checker!!! ");
      }
      return;
    }
    case AVNodeRecordType::kBasicInfo:
      basic_info_.Reset();
      return;
    case AVNodeRecordType::kRoomInfo:
      room_info_.Reset();
      return;
  }
  // Reached only with a value outside the enum, since each case returns. Leaving out a default
  // label lets the compiler warn when a new record type has no case.
  ReportLog(log_, kLogLevelError, "nsvyra::av::AVNodeWrapper::ResetNodeInternal",
            "ResetNodeInternal unknown type!");
}

}  // namespace nsvyra::av
