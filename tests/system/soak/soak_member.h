// One client of the long room run, in a process of its own as a game would hold the library:
// a host of the C API on the scripted microphone and speaker, entering the loopback room
// through the loopback application server. It takes its orders from a command file and tells
// how it fares through a status file, both in the run's folder, so that the driver can script
// eight of them without sharing a byte of their memory.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace soak {

// The orders, one at a time: each carries a number that grows, and the member's status shows
// the number of the last order done.
enum class Order { kEnter, kExit, kTalk, kQuiet, kUnplugMic, kUnplugSpeaker, kPlugIn, kQuit };
const char* OrderName(Order order);

// What a member publishes every 50 ms.
struct Status {
  uint64_t done = 0;          // the number of the last order carried out
  int room_state = 0;         // VAVEZUR_GetRoomState
  uint64_t heard_ms = 0;      // when its speaker last played voice (monotonic ms), 0 never
  uint64_t in_use_bytes = 0;  // the allocator's bytes in use
  uint64_t resident_bytes = 0;
  uint32_t files = 0;  // open file descriptors
  uint32_t threads = 0;
  uint32_t errors = 0;     // error messages other than lost connections
  uint32_t reentries = 0;  // entries of its own after the server removed it
};

std::string StatusPath(const std::string& dir, int index);
std::string OrderPath(const std::string& dir, int index);
std::optional<Status> ReadStatus(const std::string& dir, int index);
void WriteOrder(const std::string& dir, int index, uint64_t number, Order order);

// The clock both sides read: monotonic milliseconds, the same in every process.
uint64_t MonotonicMs();

// The member's life: runs until it is told to quit. Answers 0 after a clean exit.
int RunMember(const std::string& dir, int index, const std::string& room_id);

// Ends the process as a Windows process ends, its other threads first: the library's task
// thread and an HTTPS request under way outlive Uninitialize by design, and a native exit would
// destroy the static objects under them. Under ASan the leak check runs first.
[[noreturn]] void EndProcess(int code);

// A member's voice packets start this many short of the wrap of their 16-bit sequence number,
// so that it wraps within the member's first words: at 25 packets a second it would otherwise
// take 44 minutes of speech. (Entering, a member sends some packets before its voice detector
// settles, so that a wrap may also pass before it first talks.)
constexpr uint32_t kPacketsBeforeWrap = 40;

// The openid of member `index`; the room server knows it by the same number.
std::string OpenIdOf(int index);

}  // namespace soak
