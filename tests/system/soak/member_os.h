// What a member of the long room run asks of its system: its own figures for the leak checks,
// the names of its threads for a report, and endpoint events for the scripted devices that it
// pulls out and plugs back in (win/ and posix/).
#pragma once

#include <cstdint>
#include <string>

namespace soak {

struct ProcessFigures {
  uint64_t in_use_bytes = 0;  // what the allocator has handed out and not been given back
  uint64_t resident_bytes = 0;
  uint32_t files = 0;  // open files (natively) or handles (on Windows)
  uint32_t threads = 0;
};

ProcessFigures OwnFigures();
// How far an idle member's open files (or handles) may stand above an earlier reading. Windows
// handles come and go with work under way more than file descriptors do: readings of one member
// a cycle apart differed by up to 5 while the eight members' total fell.
extern const uint32_t kOpenFileSlack;
uint32_t OwnThreadCount();
// The names (or, where a thread has none, the ids) of the process's threads, each after a space.
std::string OwnThreadNames();

// The microphone and the speaker as the system's endpoints. Called once, before the library
// starts; afterwards TellEndpoint tells every device-change registration of the library that the
// endpoint of `flow` (kDataFlowCapture, kDataFlowRender) became unusable or usable again, as the
// system would.
void InstallEndpoints();
void TellEndpoint(int32_t flow, bool usable);

}  // namespace soak
