// The calls a game makes each frame, timed one by one through the exports while the engine runs
// on scripted devices: the message queue empty and not, the level getters, the position and
// the room state. Each benchmark reports the 50th and 99th percentile of single calls, in
// microseconds; a game's frame budget cares about the slow ones, not the mean.
#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <vector>

#include "app/host_message_queue.h"
#include "host_fixture.h"
#include "vavezur/vavezur.h"

namespace {

using Clock = std::chrono::steady_clock;

struct FrameCall {
  // Run before each call, outside the time measured (fills the queue for the reader).
  std::function<void()> before;
  std::function<int(int n)> call;
};

void DrainMessages() {
  unsigned time = 0, type = 0, code = 0;
  char a[256], b[256];
  while (VAVEZUR_GetMessage(&time, &type, &code, a, sizeof a, b, sizeof b) == 0) {
  }
}

int ReadMessage() {
  unsigned time = 0, type = 0, code = 0;
  char a[256], b[256];
  return VAVEZUR_GetMessage(&time, &type, &code, a, sizeof a, b, sizeof b);
}

void TimeFrameCall(benchmark::State& state, const FrameCall& c) {
  if (!api_bench::SetEngineRunning(true)) {
    state.SkipWithError("the engine did not start on the scripted devices");
    return;
  }
  DrainMessages();
  const int calls = api_bench::ShortForm() ? 200 : 20000;
  std::vector<double> us;
  us.reserve(static_cast<size_t>(calls));
  for (auto _ : state) {
    for (int n = 0; n < calls; ++n) {
      if (c.before) c.before();
      const auto start = Clock::now();
      benchmark::DoNotOptimize(c.call(n));
      const auto end = Clock::now();
      us.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    }
  }
  DrainMessages();
  const api_bench::Percentiles p = api_bench::PercentilesOf(us);
  state.counters["p50_us"] = p.p50;
  state.counters["p99_us"] = p.p99;
  state.counters["calls"] = static_cast<double>(us.size());
}

const FrameCall kEmptyQueue{nullptr, [](int) { return ReadMessage(); }};
const FrameCall kQueuedMessage{
    [] { nsvyra::av::HostMessageQueue::Instance().PushMessage(VYRA_MSG_MEMBER_JOINED, 0, "42"); },
    [](int) { return ReadMessage(); }};
const FrameCall kCaptureLevel{nullptr, [](int) { return VAVEZUR_GetAudioCaptureDeviceLevel(); }};
const FrameCall kPlayoutLevel{nullptr, [](int) { return VAVEZUR_GetAudioPlayoutDeviceLevel(); }};
const FrameCall kSendLevel{nullptr, [](int) { return VAVEZUR_GetAudioSendStreamLevel(); }};
const FrameCall kRecvLevel{nullptr, [](int) { return VAVEZUR_GetAudioRecvStreamLevel("10"); }};
const FrameCall kSelfPosition{nullptr,
                              [](int n) { return VAVEZUR_SetSelfPosition(n % 500, 7, -n % 300); }};
const FrameCall kRoomState{nullptr, [](int) { return VAVEZUR_GetRoomState(); }};

BENCHMARK_CAPTURE(TimeFrameCall, GetMessageEmpty, kEmptyQueue)->Iterations(1);
BENCHMARK_CAPTURE(TimeFrameCall, GetMessageQueued, kQueuedMessage)->Iterations(1);
BENCHMARK_CAPTURE(TimeFrameCall, CaptureDeviceLevel, kCaptureLevel)->Iterations(1);
BENCHMARK_CAPTURE(TimeFrameCall, PlayoutDeviceLevel, kPlayoutLevel)->Iterations(1);
BENCHMARK_CAPTURE(TimeFrameCall, SendStreamLevel, kSendLevel)->Iterations(1);
BENCHMARK_CAPTURE(TimeFrameCall, RecvStreamLevel, kRecvLevel)->Iterations(1);
BENCHMARK_CAPTURE(TimeFrameCall, SetSelfPosition, kSelfPosition)->Iterations(1);
BENCHMARK_CAPTURE(TimeFrameCall, GetRoomState, kRoomState)->Iterations(1);

}  // namespace
