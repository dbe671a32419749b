// What the library costs a game that is not talking, and what a full room holds.
//
// BM_IdleCpu: the process's CPU time over a stretch of wall time, as a share of one core, once
// initialised with the engine stopped (0) and with the engine running on the scripted devices
// but no room entered (1), with each thread's share. The scripted devices' clock threads stand
// for the sound card: their time is shown with the threads but is not the library's, so the
// share leaves it out, as the engine's own idle benchmark does. Three runs each.
//
// BM_FullRoomMemory: the resident memory of the process with six senders' streams received and
// decoded by the running engine, against the resident memory when the program started (before
// the library was initialised). The senders' packets come from the real send road, made before
// the clock runs, and are fed at the pace they were sent, as coming from six users, with the
// received streams switched on as a room and the receive switch of the game turn them on.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "audio/engine/engine_interfaces.h"
#include "audio/packet/receive_chain.h"
#include "host_fixture.h"
#include "thread_usage.h"
#include "vavezur/vavezur.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int32_t kOpus48kMono = 3;  // encoder row
constexpr int kSenders = 6;
constexpr uint32_t kFirstSender = 10;
constexpr const char* kSenderIds[kSenders] = {"10", "11", "12", "13", "14", "15"};
constexpr auto kPacketPeriod = std::chrono::milliseconds(20);

void BM_IdleCpu(benchmark::State& state) {
  const bool engine = state.range(0) != 0;
  if (!api_bench::SetEngineRunning(engine)) {
    state.SkipWithError("the engine did not reach the state asked for");
    return;
  }
  const auto window = std::chrono::milliseconds(api_bench::ShortForm() ? 300 : 5000);
  // The engine settles first: device start and the first buffers are not idling.
  std::this_thread::sleep_for(window / 5);
  double cpuMs = 0, wallMs = 0;
  bench::UsageByGroup threads;
  for (auto _ : state) {
    const auto threadsBefore = bench::ThreadTimes();
    const double cpuBefore = api_bench::ProcessCpuMs();
    const auto wallBefore = Clock::now();
    std::this_thread::sleep_for(window);
    cpuMs += api_bench::ProcessCpuMs() - cpuBefore;
    wallMs += std::chrono::duration<double, std::milli>(Clock::now() - wallBefore).count();
    bench::AddSince(
        threadsBefore, [](const std::string& name) { return name; }, &threads);
  }
  const double deviceClocksMs = threads["ScriptedPace"].ns / 1e6;
  state.counters["core_percent"] = wallMs > 0 ? 100.0 * (cpuMs - deviceClocksMs) / wallMs : 0;
  state.counters["wall_ms"] = wallMs;
  // Each thread's share, in ms of CPU time and wake-ups per second of wall time.
  for (const auto& [name, u] : threads) {
    state.counters[name + "_ms"] = wallMs > 0 ? u.ns / 1e3 / wallMs : 0;
    state.counters[name + "_wakes"] = wallMs > 0 ? u.runs * 1e3 / wallMs : 0;
  }
}
BENCHMARK(BM_IdleCpu)->Arg(0)->Arg(1)->Iterations(1)->Repetitions(3)->UseRealTime();

// A talker's packets as the send road writes them (Opus 48 kHz, harmonics of 150 Hz with no
// pauses), one for each 20 ms.
std::vector<Bytes> TalkPackets(size_t count) {
  constexpr uint32_t kRate = 48000, kFrameSamples = kRate / 50;
  SendRoad tx(kOpus48kMono, 1);
  std::vector<Bytes> out;
  for (uint64_t f = 0; out.size() < count; ++f) {
    Bytes pcm(kFrameSamples * 2);
    for (uint32_t i = 0; i < kFrameSamples; ++i) {
      const double t = static_cast<double>(f * kFrameSamples + i) / kRate;
      double v = 0;
      for (int k = 1; k * 150 < 3400; ++k) v += std::sin(2 * std::numbers::pi * 150 * k * t) / k;
      const auto s = static_cast<uint16_t>(static_cast<int16_t>(4000 * v));
      pcm[2 * i] = static_cast<uint8_t>(s);
      pcm[2 * i + 1] = static_cast<uint8_t>(s >> 8);
    }
    for (Bytes& p : tx.Frame(pcm, f * 200000)) out.push_back(std::move(p));
  }
  return out;
}

void BM_FullRoomMemory(benchmark::State& state) {
  if (!api_bench::SetEngineRunning(true)) {
    state.SkipWithError("the engine did not start on the scripted devices");
    return;
  }
  CSpeechEngine* mox = api_bench::RunningEngine();
  const auto length = std::chrono::milliseconds(api_bench::ShortForm() ? 1000 : 10000);
  const size_t rounds = static_cast<size_t>(length / kPacketPeriod);
  const std::vector<Bytes> packets = TalkPackets(rounds);
  api_bench::SetNetStreams(true);
  VAVEZUR_EnableAudioRecvStream(true);
  api_bench::KeepPlayed(true);
  api_bench::LoudestPlayedSample();  // what played before the senders is not theirs
  int loudest = 0;
  int level = 0;
  uint64_t peakResident = 0;
  for (auto _ : state) {
    auto next = Clock::now();
    for (size_t n = 0; n < rounds; ++n) {
      const Bytes& p = packets[n];
      for (uint32_t u = 0; u < kSenders; ++u) {
        mox->ReceiveNetPacketFromUser(p.data(), static_cast<uint32_t>(p.size()), kFirstSender + u,
                                      0, 0, 0, static_cast<uint32_t>(n + 1));
      }
      if (n % 10 == 0) {
        loudest = std::max(loudest, api_bench::LoudestPlayedSample());
        for (const char* id : kSenderIds)
          level = std::max(level, VAVEZUR_GetAudioRecvStreamLevel(id));
        peakResident = std::max(peakResident, api_bench::ResidentBytes());
      }
      next += kPacketPeriod;
      std::this_thread::sleep_until(next);
    }
  }
  api_bench::KeepPlayed(false);
  VAVEZUR_EnableAudioRecvStream(false);
  api_bench::SetNetStreams(false);
  const uint64_t start = api_bench::ResidentBytesAtStart();
  const uint64_t now = api_bench::ResidentBytes();
  state.counters["start_mb"] = static_cast<double>(start) / 1e6;
  state.counters["room_mb"] = static_cast<double>(now) / 1e6;
  state.counters["growth_mb"] = static_cast<double>(now - start) / 1e6;
  state.counters["peak_growth_mb"] = static_cast<double>(std::max(now, peakResident) - start) / 1e6;
  // Streams that were not decoded have no level, and unheard ones leave the speaker silent: the
  // room would not be full.
  state.counters["recv_level"] = level;
  state.counters["loudest_played"] = loudest;
  state.counters["senders"] = kSenders;
}
BENCHMARK(BM_FullRoomMemory)->Iterations(1)->UseRealTime();

}  // namespace
