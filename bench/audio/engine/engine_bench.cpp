// The listening engine's CPU time for each 20 ms of a call, with 1, 3 and 6 remote talkers.
// The packets are recorded once from a real talking engine (Opus, 20 ms); each benchmark
// iteration then feeds them, at the pace they were sent, as coming from N users into an
// engine on scripted devices, and counts the process CPU time the engine spent. The engine's
// own capture, encoding and sending of its (silent) microphone run too, as in a call.
//
// The time is also split by stage, from the CPU time of each engine thread: capture (the
// microphone's thread: echo cancellation, pre-processing, encoding, packetising), receive (the
// network source's thread: demultiplexing, error correction, packet decoding), playout (the
// speaker's thread: jitter buffers, decoders, mixing), send (the network sink's thread) and
// the rest (statistics, the data observer). Not the engine's and not counted: the scripted
// devices' clock threads, which stand for the sound card (shown as device), and the feeding
// thread, which stands for the network and the session and hands the packets over (shown as
// feeding); the scripted speaker keeps none of what it plays. Each row runs three times.
// For comparison, BM_BareOpusRecordedDecodePer20ms decodes the same packets for N users with
// libopus alone, one round each 20 ms as the playout thread does; BM_BareOpusPer20ms also
// encodes one stream.
#include <benchmark/benchmark.h>

#include <opus.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <future>
#include <mutex>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "audio/device/device_factory.h"
#include "audio/engine/engine.h"
#include "audio/engine/engine_interfaces.h"
#include "audio/packet/format/packet_format.h"
#include "platform/os/thread.h"
#include "support/scripted_devices.h"
#include "thread_usage.h"

namespace {

// Harmonics of a steady pitch, syllables of 300 ms and pauses of 200 ms.
void Talk(int16_t* samples, uint32_t count, uint64_t frame) {
  for (uint32_t i = 0; i < count; ++i) {
    const double t = static_cast<double>(frame * count + i) / 48000;
    const double cycle = std::fmod(t, 0.5);
    double v = 0;
    for (int k = 1; k < 20; ++k) v += std::sin(2 * std::numbers::pi * 125 * k * t) / k;
    samples[i] = cycle < 0.3 ? static_cast<int16_t>(5000 * v) : 0;
  }
}

using Recorder = RecordingNetworkSink;

std::unique_ptr<CAudCapBase> NextMic();
bool g_talking = false;
std::unique_ptr<CAudCapBase> NextMic() {
  auto mic = std::make_unique<ScriptedCaptureDevice>(48000, 1, true);
  if (g_talking) mic->SetFill(&Talk);
  return mic;
}
// A speaker that plays like a sound card and keeps nothing: keeping every byte is test
// bookkeeping, not the engine's work.
std::unique_ptr<CAudRndBase> NextSpeaker() {
  auto speaker = std::make_unique<ScriptedRenderDevice>();
  speaker->keepWritten = false;
  return speaker;
}

CSpeechEngine* Mox(CEngine& engine) {
  void* p = nullptr;
  engine.GetInterface("keld_mox", &p);
  return static_cast<CSpeechEngine*>(p);
}

// Two seconds of one talker's packets.
const std::vector<std::vector<uint8_t>>& RecordedPackets() {
  static std::vector<std::vector<uint8_t>> packets = [] {
    AppendCaptureDeviceFactory(&NextMic);
    AppendRenderDeviceFactory(&NextSpeaker);
    g_talking = true;
    EngineSlot slot;
    Recorder recorder;
    {
      CEngine engine(slot);
      CSpeechEngine* mox = Mox(engine);
      mox->SetUserID(1, 0);
      mox->SetCodec(kStrmTypeOpus, false);
      mox->SetNetworkSink(&recorder);
      mox->StartEngine();
      mox->EnableMic(true);
      std::this_thread::sleep_for(std::chrono::milliseconds(2200));
      mox->SetNetworkSink(nullptr);
      mox->StopEngine();
    }
    g_talking = false;
    return recorder.packets;
  }();
  return packets;
}

using bench::AddSince;
using bench::ThreadTimes;
using bench::UsageByGroup;

constexpr char kFeederName[] = "BenchFeeder";

// The stage a thread's time belongs to.
const char* StageOf(const std::string& thread) {
  if (thread == "ScriptedMic") return "capture";
  if (thread == "CNetSrc") return "receive";
  if (thread == "ScriptedSpeaker") return "playout";
  if (thread == "CNetSink") return "send";
  // The scripted devices' own clock threads stand for the sound card, not the engine.
  if (thread == "ScriptedPace") return "device";
  // The thread that hands the packets over stands for the network and the session above it.
  if (thread == kFeederName) return "feeding";
  return "other";
}

double ProcessCpuMs() { return 1000.0 * static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

// The calling thread's own CPU time: what is left of other benchmarks' threads is not counted.
double ThreadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return 1000.0 * static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e6;
}

void BM_EngineCpuPer20ms(benchmark::State& state) {
  const auto& packets = RecordedPackets();
  const int talkers = static_cast<int>(state.range(0));
  EngineSlot slot;
  CEngine engine(slot);
  CSpeechEngine* mox = Mox(engine);
  mox->StartEngine();
  mox->EnableSpeaker(true);
  double cpuMs = 0;
  size_t frames = 0;
  UsageByGroup stages;
  for (auto _ : state) {
    const auto threadsBefore = ThreadTimes();
    const double before = ProcessCpuMs();
    std::promise<void> fed, done;
    std::shared_future<void> read = done.get_future().share();
    // The packets are handed over from a thread of their own, so that its time and wake-ups
    // are told apart from the engine's by its name.
    std::thread feeder([&] {
      kybthread_setname(kFeederName);
      auto next = std::chrono::steady_clock::now();
      for (size_t p = 0; p < packets.size(); ++p) {
        for (int u = 0; u < talkers; ++u) {
          mox->ReceiveNetPacketFromUser(packets[p].data(), static_cast<uint32_t>(packets[p].size()),
                                        10 + u, 0, 0, 0, static_cast<uint32_t>(p + 1));
        }
        next += std::chrono::milliseconds(20);
        std::this_thread::sleep_until(next);
      }
      // Its figures are read while it still lives.
      fed.set_value();
      read.wait();
    });
    fed.get_future().wait();
    AddSince(threadsBefore, StageOf, &stages);
    done.set_value();
    feeder.join();
    cpuMs += ProcessCpuMs() - before;
    frames += packets.size();
  }
  const double n = frames ? static_cast<double>(frames) : 1;
  for (const auto& [stage, u] : stages) {
    state.counters[stage + "_ms"] = u.ns / 1e6 / n;
    state.counters[stage + "_wakes"] = u.runs / n;
  }
  mox->StopEngine();
  const double feedingMs = stages["feeding"].ns / 1e6;
  cpuMs -= stages["device"].ns / 1e6 + feedingMs;
  state.counters["cpu_ms_per_20ms"] = cpuMs / n;
  state.counters["less_capture_ms"] = (cpuMs - stages["capture"].ns / 1e6) / n;
  state.counters["feeding_ms"] = feedingMs / n;
  state.counters["talkers"] = talkers;
}
BENCHMARK(BM_EngineCpuPer20ms)
    ->Arg(1)
    ->Arg(3)
    ->Arg(6)
    ->Iterations(1)
    ->Repetitions(3)
    ->UseRealTime();

// The idle engine's CPU time per second of wall time, by thread: initialised and not started
// (argument 0), or started with no remote speaker and the microphone off (argument 1).
void BM_EngineIdleCpuPerSecond(benchmark::State& state) {
  RecordedPackets();  // the device factories are the bench's scripted ones from here on
  const bool started = state.range(0) != 0;
  EngineSlot slot;
  CEngine engine(slot);
  CSpeechEngine* mox = Mox(engine);
  if (started) {
    mox->StartEngine();
    mox->EnableSpeaker(true);
    // Start-up (device opening, first frames) is not idling.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  constexpr int kSeconds = 2;
  double cpuMs = 0;
  int seconds = 0;
  UsageByGroup threads;
  for (auto _ : state) {
    const auto threadsBefore = ThreadTimes();
    const double before = ProcessCpuMs();
    std::this_thread::sleep_for(std::chrono::seconds(kSeconds));
    cpuMs += ProcessCpuMs() - before;
    AddSince(
        threadsBefore, [](const std::string& name) { return name; }, &threads);
    seconds += kSeconds;
  }
  if (started) mox->StopEngine();
  // The scripted devices' clock threads stand for the sound card.
  cpuMs -= threads["ScriptedPace"].ns / 1e6;
  for (const auto& [name, u] : threads) {
    state.counters[name + "_ms"] = seconds ? u.ns / 1e6 / seconds : 0;
    state.counters[name + "_wakes"] = seconds ? u.runs / seconds : 0;
  }
  state.counters["cpu_ms_per_s"] = seconds ? cpuMs / seconds : 0;
  state.counters["core_percent"] = seconds ? cpuMs / seconds / 10 : 0;
}
BENCHMARK(BM_EngineIdleCpuPerSecond)->Arg(0)->Arg(1)->Iterations(1)->Repetitions(3)->UseRealTime();

// libopus alone on the same streams: the talker's two seconds encoded once (48 kHz mono,
// 20 ms frames, as the engine's default send row) and the packets decoded by N decoders.
void BM_BareOpusPer20ms(benchmark::State& state) {
  constexpr int kRate = 48000;
  constexpr int kFrame = kRate / 50;
  constexpr int kFrames = 100;
  const int talkers = static_cast<int>(state.range(0));
  int error = 0;
  OpusEncoder* encoder = opus_encoder_create(kRate, 1, OPUS_APPLICATION_VOIP, &error);
  std::vector<OpusDecoder*> decoders;
  for (int u = 0; u < talkers; ++u) decoders.push_back(opus_decoder_create(kRate, 1, &error));
  // The talk is made before the clock runs: only the codec's work is counted.
  std::vector<int16_t> pcm(static_cast<size_t>(kFrame) * kFrames);
  for (int f = 0; f < kFrames; ++f) Talk(&pcm[static_cast<size_t>(f) * kFrame], kFrame, f);
  std::vector<int16_t> out(kFrame);
  std::vector<unsigned char> packet(1500);
  double cpuMs = 0;
  size_t frames = 0;
  for (auto _ : state) {
    const double before = ThreadCpuMs();
    for (int f = 0; f < kFrames; ++f) {
      const opus_int32 n = opus_encode(encoder, &pcm[static_cast<size_t>(f) * kFrame], kFrame,
                                       packet.data(), static_cast<int>(packet.size()));
      for (OpusDecoder* d : decoders) {
        benchmark::DoNotOptimize(opus_decode(d, packet.data(), n, out.data(), kFrame, 0));
      }
      benchmark::DoNotOptimize(out.data());
    }
    cpuMs += ThreadCpuMs() - before;
    frames += kFrames;
  }
  for (OpusDecoder* d : decoders) opus_decoder_destroy(d);
  opus_encoder_destroy(encoder);
  state.counters["cpu_ms_per_20ms"] = frames ? cpuMs / static_cast<double>(frames) : 0;
  state.counters["talkers"] = talkers;
}
BENCHMARK(BM_BareOpusPer20ms)->Arg(1)->Arg(3)->Arg(6)->Iterations(20);

// libopus decoding the coded frames of the talking engine's own packets for N users, with
// nothing else: back to back (second argument 0), or one frame for every user each 20 ms of
// wall time as the playout thread does (1), so that each round starts with caches that other
// work has had meanwhile.
void BM_BareOpusRecordedDecodePer20ms(benchmark::State& state) {
  constexpr int kRate = 48000;
  constexpr int kFrame = kRate / 50;
  const auto& packets = RecordedPackets();
  const int talkers = static_cast<int>(state.range(0));
  const bool paced = state.range(1) != 0;
  int error = 0;
  std::vector<OpusDecoder*> decoders;
  for (int u = 0; u < talkers; ++u) decoders.push_back(opus_decoder_create(kRate, 1, &error));
  std::vector<int16_t> out(kFrame);
  // The coded frames of the engine's audio packets, read out before the clock runs.
  std::vector<std::pair<const uint8_t*, int32_t>> frames;
  for (const auto& p : packets) {
    keld_fmt_info info{};
    if (keld_fmt_dec(p.data(), static_cast<int32_t>(p.size()), &info) != 0) continue;
    if (info.kind != kPacketKindAudio) continue;
    const uint8_t* frame = nullptr;
    int32_t length = 0;
    while (keld_fmt_next_frame(&info, &frame, &length) == 0) frames.emplace_back(frame, length);
  }
  double cpuMs = 0;
  size_t rounds = 0;
  for (auto _ : state) {
    auto next = std::chrono::steady_clock::now();
    for (const auto& [bytes, length] : frames) {
      const double before = ThreadCpuMs();
      for (OpusDecoder* d : decoders) {
        benchmark::DoNotOptimize(opus_decode(d, bytes, length, out.data(), kFrame, 0));
      }
      cpuMs += ThreadCpuMs() - before;
      if (paced) {
        next += std::chrono::milliseconds(20);
        std::this_thread::sleep_until(next);
      }
    }
    rounds += frames.size();
  }
  for (OpusDecoder* d : decoders) opus_decoder_destroy(d);
  state.counters["cpu_ms_per_20ms"] = rounds ? cpuMs / static_cast<double>(rounds) : 0;
  state.counters["frames"] = static_cast<double>(frames.size());
  state.counters["talkers"] = talkers;
}
BENCHMARK(BM_BareOpusRecordedDecodePer20ms)
    ->Args({1, 0})
    ->Args({6, 0})
    ->Args({1, 1})
    ->Args({3, 1})
    ->Args({6, 1})
    ->Iterations(1)
    ->Repetitions(3)
    ->UseRealTime();

// What a thread's wake-up costs in CPU time on this machine, before any work: a thread that
// sleeps until each 20 ms mark and then posts a notice (as a timed wait that hands work on), and
// the thread that the notice wakes through a condition variable (as a queue's consumer). The
// engine's threads wake in both ways, so their wakes per 20 ms times these costs is what they
// spend on waking alone.
void BM_ThreadWakeCpu(benchmark::State& state) {
  constexpr int kRounds = 100;
  double timedUs = 0, wokenUs = 0;
  int rounds = 0;
  for (auto _ : state) {
    std::mutex lock;
    std::condition_variable notice;
    int posted = 0;
    bool stop = false;
    double timedMs = 0, wokenMs = 0;
    std::thread woken([&] {
      const double before = ThreadCpuMs();
      std::unique_lock<std::mutex> hold(lock);
      for (int seen = 0;;) {
        notice.wait(hold, [&] { return posted != seen || stop; });
        if (posted == seen) break;
        seen = posted;
      }
      wokenMs = ThreadCpuMs() - before;
    });
    std::thread timed([&] {
      const double before = ThreadCpuMs();
      auto next = std::chrono::steady_clock::now();
      for (int i = 0; i < kRounds; ++i) {
        next += std::chrono::milliseconds(20);
        std::this_thread::sleep_until(next);
        {
          std::lock_guard<std::mutex> hold(lock);
          ++posted;
        }
        notice.notify_one();
      }
      timedMs = ThreadCpuMs() - before;
      {
        std::lock_guard<std::mutex> hold(lock);
        stop = true;
      }
      notice.notify_one();
    });
    timed.join();
    woken.join();
    timedUs += timedMs * 1000;
    wokenUs += wokenMs * 1000;
    rounds += kRounds;
  }
  state.counters["timed_wake_us"] = rounds ? timedUs / rounds : 0;
  state.counters["woken_wake_us"] = rounds ? wokenUs / rounds : 0;
}
BENCHMARK(BM_ThreadWakeCpu)->Iterations(1)->Repetitions(3)->UseRealTime();

}  // namespace
