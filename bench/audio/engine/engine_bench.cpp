// The listening engine's CPU time for each 20 ms of a call, with 1, 3 and 6 remote talkers.
// The packets are recorded once from a real talking engine (Opus, 20 ms); each benchmark
// iteration then feeds them, at the pace they were sent, as coming from N users into an
// engine on scripted devices, and counts the process CPU time the engine spent. The engine's
// own capture, encoding and sending of its (silent) microphone run too, as in a call.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <mutex>
#include <numbers>
#include <thread>
#include <vector>

#include "audio/device/device_factory.h"
#include "audio/engine/engine.h"
#include "audio/engine/engine_interfaces.h"
#include "support/scripted_devices.h"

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

class Recorder final : public CNetworkSink {
 public:
  uint32_t SendNetPacket(const uint8_t* bytes, uint32_t length, uint64_t, uint32_t) override {
    std::lock_guard<std::mutex> hold(mutex);
    packets.emplace_back(bytes, bytes + length);
    return 0;
  }
  std::mutex mutex;
  std::vector<std::vector<uint8_t>> packets;
};

std::unique_ptr<CAudCapBase> NextMic();
bool g_talking = false;
std::unique_ptr<CAudCapBase> NextMic() {
  auto mic = std::make_unique<ScriptedCaptureDevice>(48000, 1, true);
  if (g_talking) mic->SetFill(&Talk);
  return mic;
}
std::unique_ptr<CAudRndBase> NextSpeaker() { return std::make_unique<ScriptedRenderDevice>(); }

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

double ProcessCpuMs() { return 1000.0 * static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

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
  for (auto _ : state) {
    const double before = ProcessCpuMs();
    auto next = std::chrono::steady_clock::now();
    for (size_t p = 0; p < packets.size(); ++p) {
      for (int u = 0; u < talkers; ++u) {
        mox->ReceiveNetPacketFromUser(packets[p].data(), static_cast<uint32_t>(packets[p].size()),
                                      10 + u, 0, 0, 0, static_cast<uint32_t>(p + 1));
      }
      next += std::chrono::milliseconds(20);
      std::this_thread::sleep_until(next);
    }
    cpuMs += ProcessCpuMs() - before;
    frames += packets.size();
  }
  mox->StopEngine();
  state.counters["cpu_ms_per_20ms"] = frames ? cpuMs / static_cast<double>(frames) : 0;
  state.counters["talkers"] = talkers;
}
BENCHMARK(BM_EngineCpuPer20ms)->Arg(1)->Arg(3)->Arg(6)->Iterations(1)->UseRealTime();

}  // namespace
