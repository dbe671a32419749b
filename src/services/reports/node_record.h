// The node record: the time and result of every step of a room visit, per node path, for the
// node report. A path run begins with its start node and ends with its end node, which
// computes the path's durations and prints the path to the log; a new run needs a reset of the
// path first. Nodes arrive in the order the visit makes them, and the record refuses a node
// whose required node is missing or that it holds already, so a report shows where a visit
// stopped and how long each stage took.
//
// Only the node wrapper records and resets nodes; the node report reads the path copies.
// Thread-safe: the main task thread, the room network thread and the IM channel's reply path
// call it; one lock covers every operation, its log lines included.
#pragma once

#include <array>
#include <cstdint>

#include "platform/log/log_writer.h"
#include "platform/object/object.h"
#include "platform/os/clock.h"
#include "platform/os/lock.h"
#include "platform/task/singleton_pool.h"
#include "services/reports/node_paths.h"

namespace nsvyra::av {

// A summary of the enter-room, camera-view, first-frame and id-list paths.
struct AVEnterRoomTimeConsumeInfo {
  std::array<uint64_t, 18> enter_room_times{};
  std::array<uint32_t, 9> enter_room_durations{};
  std::array<uint64_t, 4> camera_view_times{};
  std::array<uint64_t, 6> first_frame_times{};
  std::array<uint32_t, 6> first_frame_durations{};
  std::array<uint32_t, 2> id_list_durations{};
};

class AVNodeRecordImpl final : public AVObject {
 public:
  // The process's record (singleton slot 10), created on first use with the system clock and
  // the library logger. False once the pool is torn down.
  static bool GetInstance(AVScopePtr<AVNodeRecordImpl>* out,
                          SingletonPool& pool = GetSingletonPool());

  AVNodeRecordImpl(const IClock& clock, LogWriter& log);

  // Resets one path (1000, 10000, 20000, 21000, 22000, 23000, 40000, 50000), the room paths
  // (60000) or every path but the sub-video one (65536); any other value does nothing.
  void ResetNodeInfo(uint32_t path);
  // Records a node of the current copy of its path. A time of 0 stands for now.
  void RecordNodeInfo(uint32_t path, uint32_t node, int32_t ret_code, uint64_t time_ms);
  // Copies the current copy of the path; a null `out` or an unknown path leaves `out` as it is.
  void GetCurrentPathInfo(AVPathInfo* out, uint32_t path);
  // The same for the current copy (`current`) or the other one.
  void GetPathInfo(AVPathInfo* out, uint32_t path, bool current);
  void GetEnterRoomTimeConsumeInfo(AVEnterRoomTimeConsumeInfo* out);
  void ResetSinglePaths();
  void ResetFrontPaths();
  void ResetAllPaths();
  // Makes the other copies current; with `reset` they start fresh.
  void SwitchFrontNodeInfo(bool reset);

  // Logs the three printout lines of a record under the tag.
  void PrintPathInfo(const AVPathInfo& info, const char* tag);

 private:
  ~AVNodeRecordImpl() override = default;

  // The kept copies of one path.
  struct PathCopies {
    const PathSpec* spec;
    std::array<AVPathInfo, 2> copies;
  };

  PathCopies* Find(uint32_t path);
  AVPathInfo& Current(PathCopies& path);
  void MakeFresh(uint32_t path, bool front);
  void Accept(const PathSpec& spec, AVPathInfo& info, size_t slot, int32_t ret_code,
              uint64_t time_ms);

  const IClock& clock_;
  LogWriter& log_;
  CKYBLock lock_;
  std::array<PathCopies, 8> paths_;
  uint32_t front_ = 0;
};

}  // namespace nsvyra::av
