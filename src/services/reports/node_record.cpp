/*
 * Keeps the time and result code of each step of a room visit and turns a finished path into
 * durations and log lines. RecordNodeInfo screens an incoming node against the path's spec, then
 * Accept stores it and, at the end node, closes the run. Paths marked front_and_back use two
 * copies, and front_ picks the current one for all of them at once, so a switch moves them
 * together. A stored time of 0 means not recorded; the gate, the repeat check and the
 * required-node check all rest on that.
 */
#include "services/reports/node_record.h"

#include <string>

#include "services/reports/report_log.h"

namespace nsvyra::av {
namespace {

// The paths that the room resets and a front switch make fresh: all kept in two copies, but
// the sub-video path, which lives across rooms.
constexpr uint32_t kFrontPaths[] = {kPathEnterRoom, kPathRecvFCVF, kPathNotifySemiARCVIdList,
                                    kPathRequestCameraView, kPathExitRoom};
// The sub-video path is in neither list, so only ResetNodeInfo with that path's own id clears it.
constexpr uint32_t kSinglePaths[] = {kPathStartContext, kPathStopContext};

constexpr char kRecordTag[] = "AVNODERECORD";

}  // namespace

bool AVNodeRecordImpl::GetInstance(AVScopePtr<AVNodeRecordImpl>* out, SingletonPool& pool) {
  return pool.Get(SingletonSlot::kNodeRecord, out, [] {
    return MakeRef<AVNodeRecordImpl>(SystemClock(), *LogWriter::GetInstance());
  });
}

// Each entry keeps a pointer into the table that NodePaths() returns, so the table must outlive
// the record and hold at least as many rows as paths_ has entries.
AVNodeRecordImpl::AVNodeRecordImpl(const IClock& clock, LogWriter& log) : clock_(clock), log_(log) {
  const std::span<const PathSpec> specs = NodePaths();
  for (size_t i = 0; i < paths_.size(); ++i) {
    paths_[i].spec = &specs[i];
    paths_[i].copies.fill(AVPathInfo::Fresh(specs[i].id));
  }
}

AVNodeRecordImpl::PathCopies* AVNodeRecordImpl::Find(uint32_t path) {
  for (PathCopies& p : paths_) {
    if (p.spec->id == path) return &p;
  }
  return nullptr;
}

AVPathInfo& AVNodeRecordImpl::Current(PathCopies& path) {
  return path.copies[path.spec->front_and_back ? front_ : 0];
}

void AVNodeRecordImpl::MakeFresh(uint32_t path, bool front) {
  PathCopies* p = Find(path);
  if (p == nullptr) return;
  // With front_ = 1, front = true picks copy 1 and front = false copy 0; a single-copy path takes
  // copy 0 in both cases.
  const uint32_t copy = !p->spec->front_and_back ? 0 : (front ? front_ : 1 - front_);
  p->copies[copy] = AVPathInfo::Fresh(path);
}

void AVNodeRecordImpl::RecordNodeInfo(uint32_t path, uint32_t node, int32_t ret_code,
                                      uint64_t time_ms) {
  static constexpr char kFunction[] = "nsvyra::av::AVNodeRecordImpl::RecordNodeInfo";
  // Read before the lock is taken, so waiting for the lock does not shift the time. It also keeps
  // a caller's 0 out of the stored times, where it means not recorded.
  if (time_ms == 0) time_ms = static_cast<uint64_t>(clock_.WallMs());
  ScopedLock hold(lock_);
  PathCopies* p = Find(path);
  // A path that has not started takes nothing but its start node, and says nothing about it:
  // the other subsystems record their nodes whether or not a visit is under way.
  if (p != nullptr && p->spec->gated && Current(*p).nodes[0].time == 0 &&
      node != p->spec->start_node()) {
    return;
  }
  const std::string name = PathName(path);
  ReportLog(log_, kLogLevelInfo, kFunction,
            "AVNODERECORD RecordNodeInfo. %s. node = %d, time = %llu, ret_code = %d.", name.c_str(),
            static_cast<int>(node), static_cast<unsigned long long>(time_ms), ret_code);
  if (p == nullptr) return;

  const PathSpec& spec = *p->spec;
  const int slot = spec.SlotOf(node);
  if (slot < 0) return;
  const NodeSpec& rule = spec.nodes[static_cast<size_t>(slot)];
  // Logged ahead of the two checks below, so this line does not prove that the node was stored.
  if (rule.rule == NodeRule::kTraced) {
    ReportLog(log_, kLogLevelInfo, kFunction, "AVNODERECORD RecordNodeInfo. %s. %s time = %llu.",
              name.c_str(), rule.trace, static_cast<unsigned long long>(time_ms));
  }
  AVPathInfo& info = Current(*p);
  // The first record of a node wins until the path is reset: a second call leaves both time and
  // code as they were.
  if (info.nodes[static_cast<size_t>(slot)].time != 0) {
    ReportLog(log_, kLogLevelInfo, kFunction,
              "AVNODERECORD RecordNodeInfo. %s. ERROR!!! Record repeatedly. node = %d.",
              name.c_str(), static_cast<int>(node));
    return;
  }
  if (rule.required != 0 && NodeTime(spec, info, rule.required) == 0) {
    ReportLog(log_, kLogLevelInfo, kFunction,
              "AVNODERECORD RecordNodeInfo. %s. ERROR!!! Record failedly. the last node's time is "
              "invalid. node = %d.",
              name.c_str(), static_cast<int>(node));
    return;
  }
  Accept(spec, info, static_cast<size_t>(slot), ret_code, time_ms);
}

void AVNodeRecordImpl::Accept(const PathSpec& spec, AVPathInfo& info, size_t slot, int32_t ret_code,
                              uint64_t time_ms) {
  static constexpr char kFunction[] = "nsvyra::av::AVNodeRecordImpl::RecordNodeInfo";
  const NodeSpec& rule = spec.nodes[slot];
  // A time earlier than the companion's is replaced by the clock's present time. With the
  // companion at 5000, 4000 is replaced and 5000 is kept; a companion not yet recorded has time 0,
  // and nothing is below that.
  if (rule.rule == NodeRule::kTimeSync && time_ms < NodeTime(spec, info, rule.companion)) {
    ReportLog(log_, kLogLevelInfo, kFunction,
              "AVNODERECORD RecordNodeInfo. NetWork TimeSync Happen!!");
    time_ms = static_cast<uint64_t>(clock_.WallMs());
  }
  info.nodes[slot] = {time_ms, ret_code};
  // Only the companion's time is filled, not its result code. A later record of the companion is
  // then refused as a repeat.
  if (rule.rule == NodeRule::kFillsCompanion) {
    AVNodeInfo& companion = info.nodes[static_cast<size_t>(spec.SlotOf(rule.companion))];
    if (companion.time == 0) {
      ReportLog(log_, kLogLevelInfo, kFunction,
                "AVNODERECORD RecordNodeInfo Maybe not use udt channel!!!");
      companion.time = time_ms;
    }
  }
  // The repeat check lets the end node through once per run, so the durations are computed once,
  // from the nodes stored by then; later nodes do not update them.
  if (rule.id == spec.end_node()) {
    ComputeDurations(spec, info);
    PrintPathInfo(info, kRecordTag);
  }
}

void AVNodeRecordImpl::ResetNodeInfo(uint32_t path) {
  ReportLog(log_, kLogLevelInfo, "nsvyra::av::AVNodeRecordImpl::ResetNodeInfo",
            "AVNODERECORD ResetNodeInfo. %s.", PathName(path).c_str());
  ScopedLock hold(lock_);
  // These two ids stand for groups, so they are tested before MakeFresh, which looks up single
  // paths. The group resets take lock_ again while it is held here, so it must be a lock that its
  // owner can re-enter.
  if (path == kPathResetRoom) {
    ResetFrontPaths();
  } else if (path == kPathResetAll) {
    ResetAllPaths();
  } else {
    MakeFresh(path, true);
  }
}

void AVNodeRecordImpl::GetCurrentPathInfo(AVPathInfo* out, uint32_t path) {
  GetPathInfo(out, path, true);
}

void AVNodeRecordImpl::GetPathInfo(AVPathInfo* out, uint32_t path, bool current) {
  if (out == nullptr) return;
  ScopedLock hold(lock_);
  PathCopies* p = Find(path);
  if (p == nullptr) return;
  const uint32_t copy = !p->spec->front_and_back ? 0 : (current ? front_ : 1 - front_);
  *out = p->copies[copy];
}

void AVNodeRecordImpl::GetEnterRoomTimeConsumeInfo(AVEnterRoomTimeConsumeInfo* out) {
  if (out == nullptr) return;
  ScopedLock hold(lock_);
  // Find's result is used unchecked, so these four paths must stay in the spec table. The
  // references point into the live copies, which is why the lock is held to the end.
  const AVPathInfo& enter = Current(*Find(kPathEnterRoom));
  const AVPathInfo& view = Current(*Find(kPathRequestCameraView));
  const AVPathInfo& frame = Current(*Find(kPathRecvFCVF));
  const AVPathInfo& ids = Current(*Find(kPathNotifySemiARCVIdList));
  for (size_t i = 0; i < out->enter_room_times.size(); ++i) {
    out->enter_room_times[i] = enter.nodes[i].time;
  }
  for (size_t i = 0; i < out->enter_room_durations.size(); ++i) {
    out->enter_room_durations[i] = static_cast<uint32_t>(enter.durations[i]);
  }
  for (size_t i = 0; i < out->camera_view_times.size(); ++i) {
    out->camera_view_times[i] = view.nodes[i].time;
  }
  for (size_t i = 0; i < out->first_frame_times.size(); ++i) {
    out->first_frame_times[i] = frame.nodes[i].time;
    out->first_frame_durations[i] = static_cast<uint32_t>(frame.durations[i]);
  }
  for (size_t i = 0; i < out->id_list_durations.size(); ++i) {
    out->id_list_durations[i] = static_cast<uint32_t>(ids.durations[i]);
  }

  // Two lines: the first sixteen enter-room times, then the rest.
  constexpr size_t kFirstLineTimes = 16;
  std::string lines[2];
  size_t listed = 0;
  // The count in listed runs on across the three calls, so the split falls after the sixteenth
  // time overall, and the later lists continue on the line that the count has reached.
  auto list = [&](const char* prefix, const PathSpec& spec, const AVPathInfo& info) {
    for (size_t i = 0; i < spec.nodes.size(); ++i, ++listed) {
      std::string& line = lines[listed < kFirstLineTimes ? 0 : 1];
      line += (line.empty() ? "" : ", ") + std::string(prefix) + spec.nodes[i].label + " = " +
              std::to_string(info.nodes[i].time);
    }
  };
  list("enterroom_", *FindPath(kPathEnterRoom), enter);
  list("requestview_", *FindPath(kPathRequestCameraView), view);
  list("recvdata_", *FindPath(kPathRecvFCVF), frame);
  static constexpr char kFunction[] = "nsvyra::av::AVNodeRecordImpl::GetEnterRoomTimeConsumeInfo";
  for (const std::string& line : lines) {
    ReportLog(log_, kLogLevelDebug, kFunction, "AVNODERECORD GetEnterRoomTimeConsumeInfo. %s",
              line.c_str());
  }
}

void AVNodeRecordImpl::ResetSinglePaths() {
  ScopedLock hold(lock_);
  for (uint32_t path : kSinglePaths) MakeFresh(path, true);
}

void AVNodeRecordImpl::ResetFrontPaths() {
  ScopedLock hold(lock_);
  for (uint32_t path : kFrontPaths) MakeFresh(path, true);
}

void AVNodeRecordImpl::ResetAllPaths() {
  ScopedLock hold(lock_);
  ResetSinglePaths();
  ResetFrontPaths();
}

void AVNodeRecordImpl::SwitchFrontNodeInfo(bool reset) {
  ScopedLock hold(lock_);
  // Flipped before the reset, so the reset clears the copies that just became current. The ones
  // used until now stay readable through GetPathInfo with current = false.
  front_ = 1 - front_;
  ReportLog(log_, kLogLevelInfo, "nsvyra::av::AVNodeRecordImpl::SwitchFrontNodeInfo",
            "AVNODERECORD SwitchFrontNodeInfo. %d.", reset ? 1 : 0);
  if (reset) ResetFrontPaths();
}

// Touches none of the kept paths itself and so takes no lock; Accept passes a live copy with the
// lock held.
void AVNodeRecordImpl::PrintPathInfo(const AVPathInfo& info, const char* tag) {
  for (const std::string& line : PathPrintout(info, tag)) {
    if (!line.empty()) {
      ReportLog(log_, kLogLevelDebug, "nsvyra::av::AVNodeRecord::PrintPathInfo", "%s",
                line.c_str());
    }
  }
}

}  // namespace nsvyra::av
