// The library as a game drives it, natively: the exports linked in, the engine on scripted
// devices (a real-time silent microphone and a speaker), and the host's own view of its process
// (CPU time, resident memory). Shared by the benchmarks of the exports.
#pragma once

#include <cstdint>
#include <vector>

class CSpeechEngine;

namespace api_bench {

// Initialises the library once, with the scripted devices first in the device lists.
void Initialise();
// Capture and playout on (the engine runs) or off (no engine), as the exports switch them;
// waits until the engine is there or gone. False when it did not get there in time.
bool SetEngineRunning(bool running);
// The running engine's control interface, or null. Valid until SetEngineRunning(false).
CSpeechEngine* RunningEngine();

// The received streams heard or silenced, as a room switches them when it receives (the engine
// starts with them silenced).
void SetNetStreams(bool on);

// Whether the engine's scripted speaker keeps what it plays (off at first), for
// LoudestPlayedSample.
void KeepPlayed(bool keep);

// The loudest sample the running engine's scripted speaker played since the last call (0 when
// none runs): shows that received streams were decoded and mixed, not concealed or dropped.
// What was read is let go of, so that the speaker's record does not count as the library's.
int LoudestPlayedSample();

// The process's CPU time, all threads, in ms.
double ProcessCpuMs();
// The process's resident memory now, in bytes (0 where the system does not say).
uint64_t ResidentBytes();
// The resident memory when the program started, before the library was initialised.
uint64_t ResidentBytesAtStart();

// True when the short form runs (as in ./dev test): the windows of time measured shrink.
bool ShortForm();

// p50 and p99 of a set of durations, in the unit given.
struct Percentiles {
  double p50 = 0;
  double p99 = 0;
};
Percentiles PercentilesOf(std::vector<double> values);

}  // namespace api_bench
