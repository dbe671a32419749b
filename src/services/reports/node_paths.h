// The node paths of a room visit: eight fixed sequences of steps (starting the context,
// entering the room, the first video frame, the id-list notification, the camera-view request,
// the sub-video stream, exiting the room, stopping the context). Each step is a node with a
// wall-clock time and a result code; a path's durations are differences of its node times.
//
// This header holds the one table that describes every path (its nodes in slot order, which
// node each one requires, its durations and how it is printed) and the plain path record that
// the node record keeps and the node report copies. Everything here is pure data and pure
// functions: any thread may use it.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace nsvyra::av {

// Path ids.
inline constexpr uint32_t kPathStartContext = 1000;
inline constexpr uint32_t kPathEnterRoom = 10000;
inline constexpr uint32_t kPathRecvFCVF = 20000;
inline constexpr uint32_t kPathNotifySemiARCVIdList = 21000;
inline constexpr uint32_t kPathRequestCameraView = 22000;
inline constexpr uint32_t kPathSubVideo = 23000;
inline constexpr uint32_t kPathExitRoom = 40000;
inline constexpr uint32_t kPathStopContext = 50000;
// Accepted by the reset only: the room paths, and every path but the sub-video one.
inline constexpr uint32_t kPathResetRoom = 60000;
inline constexpr uint32_t kPathResetAll = 65536;

// A node's result code before it is recorded (not 0, which is success).
inline constexpr int32_t kNodeNotRecorded = 0x10000;
// A duration that is not computed, or whose later node lies before its earlier one.
inline constexpr int32_t kDurationInvalid = -1;

inline constexpr size_t kMaxPathNodes = 18;
inline constexpr size_t kMaxPathDurations = 9;

// One node slot of a path.
struct AVNodeInfo {
  uint64_t time = 0;  // ms since 1970; 0 = not recorded
  int32_t ret_code = kNodeNotRecorded;

  bool operator==(const AVNodeInfo&) const = default;
};

// One path record: the path id, its node slots in table order and its durations. Slots and
// durations beyond the path's own count stay at their defaults.
struct AVPathInfo {
  uint32_t path_id = 0;
  std::array<AVNodeInfo, kMaxPathNodes> nodes{};
  std::array<int32_t, kMaxPathDurations> durations = MakeInvalidDurations();

  // A freshly reset record of the path.
  static AVPathInfo Fresh(uint32_t path_id);

  bool operator==(const AVPathInfo&) const = default;

 private:
  static constexpr std::array<int32_t, kMaxPathDurations> MakeInvalidDurations() {
    std::array<int32_t, kMaxPathDurations> d{};
    d.fill(kDurationInvalid);
    return d;
  }
};

// What a node does beyond being stored.
enum class NodeRule : uint8_t {
  kPlain,
  // The node's time must not lie before its companion's (a clock jump between the two): a time
  // that does is replaced by the current time.
  kTimeSync,
  // When the companion has no time yet, it takes this node's time (its result code stays).
  kFillsCompanion,
  // Traced before it is checked, with its trace name.
  kTraced,
};

struct NodeSpec {
  uint32_t id;
  const char* label;  // as the path printout writes it
  uint32_t required;  // the node whose time must be recorded first; 0 for none
  NodeRule rule = NodeRule::kPlain;
  uint32_t companion = 0;       // for kTimeSync and kFillsCompanion
  const char* trace = nullptr;  // for kTraced
  bool ret_code_tested = true;  // a result code other than 0 marks the printout
  bool in_time_line = true;
};

// d(later, earlier); when that is invalid and a fallback is named, d(later, fallback).
struct DurationSpec {
  uint32_t later;
  uint32_t earlier;
  uint32_t fallback_earlier = 0;
  bool tested = true;  // an invalid value marks the printout
};

struct PathSpec {
  uint32_t id;
  const char* name;  // "PathEnterRoom(10000)"
  std::span<const NodeSpec> nodes;
  std::span<const DurationSpec> durations;
  // The durations part of the printout: one "%4d" per duration, nothing else to format.
  const char* durations_format;
  bool durations_line_closed;  // ends with "."
  bool gated;                  // nothing but its start node is taken before the start node
  bool front_and_back;         // kept as two copies, of which the front one is current

  uint32_t start_node() const { return nodes.front().id; }
  uint32_t end_node() const { return nodes.back().id; }
  // The slot of a node, or -1 when the path has no such node.
  int SlotOf(uint32_t node) const;
};

// Every path, in the order of the path ids.
std::span<const PathSpec> NodePaths();
// The path's table row, or null for an id that names no path.
const PathSpec* FindPath(uint32_t path_id);
// The name text of a path id; "PathUnknown(%d)" for any other value.
std::string PathName(uint32_t path_id);

// The time of a node of the record (0 when the path has no such node).
uint64_t NodeTime(const PathSpec& spec, const AVPathInfo& info, uint32_t node);
// d(a, b): a's time minus b's as u32, or -1 when a's time is the smaller.
int32_t NodeTimeDifference(uint64_t a, uint64_t b);
// Computes every duration of the record from its node times.
void ComputeDurations(const PathSpec& spec, AVPathInfo& info);

// The three lines of the path printout: Time, TimeConsuming and RetCode. Empty for a record
// whose path id names no path.
std::array<std::string, 3> PathPrintout(const AVPathInfo& info, const char* tag);

}  // namespace nsvyra::av
