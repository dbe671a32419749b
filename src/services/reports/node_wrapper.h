// The one entry through which the rest of the library writes the node report's records: the
// node record (steps of the room visit per path) and the two descriptive records (basic info,
// room info). The application layer, the room signalling and the IM channel call it at fixed
// points of a visit; the order of their calls decides what the node record accepts.
//
// Callers take it with GetInstance for each use; once the singleton pool is torn down the
// getter fails and nothing is recorded. Thread-safe: it has no state of its own and takes at
// most one record's lock at a time.
#pragma once

#include <cstdint>

#include "platform/log/log_writer.h"
#include "platform/object/object.h"
#include "platform/task/singleton_pool.h"
#include "services/reports/node_info_records.h"

namespace nsvyra::av {

// Which record a reset is for.
enum class AVNodeRecordType : uint32_t {
  kNode = 0,
  kBasicInfo = 1,
  kRoomInfo = 2,
};

// The room info's first-video-frame flag; any value other than 0 sets it.
struct AVFirstVideoFrameFlag {
  uint32_t value;
};

class AVNodeWrapper final : public AVObject {
 public:
  // The process's wrapper (singleton slot 14) over the process's records. False once the pool
  // is torn down.
  static bool GetInstance(AVScopePtr<AVNodeWrapper>* out, SingletonPool& pool = GetSingletonPool());

  // The node record is taken from `pool` for each call.
  AVNodeWrapper(SingletonPool& pool, AVBasicInfoRecord& basic_info, AVRoomInfoRecord& room_info,
                LogWriter& log);

  // Records a node of a path with the current time.
  void SetNodeInternal(uint32_t path, uint32_t node, int32_t ret_code);
  // Replaces the basic info with a copy.
  void SetNodeInternal(const AVBasicInfo& info);
  // Replaces the room info with a copy.
  void SetNodeInternal(const AVRoomInfo& info);
  void SetNodeInternal(AVFirstVideoFrameFlag flag);

  // kNode resets the path (see AVNodeRecordImpl::ResetNodeInfo); kBasicInfo and kRoomInfo put
  // the record back to its defaults, `path` unused.
  void ResetNodeInternal(AVNodeRecordType type, uint32_t path = 0);

 private:
  ~AVNodeWrapper() override = default;

  SingletonPool& pool_;
  AVBasicInfoRecord& basic_info_;
  AVRoomInfoRecord& room_info_;
  LogWriter& log_;
};

}  // namespace nsvyra::av
