/*
 * Puts scripted devices behind the exports and reads what the engine and the process do with them.
 * Initialise registers a factory for each device; when playout opens, the speaker factory hands
 * the engine a new speaker and notes its raw pointer here, which KeepPlayed and
 * LoudestPlayedSample then use. One mutex covers that pointer, the read position and the keep
 * flag. SetEngineRunning calls Initialise itself, so a benchmark can start with it.
 */
#include "host_fixture.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>

#include "audio/device/device_factory.h"
#include "audio/engine/engine_interfaces.h"
#include "audio/monitor/engine_stat.h"
#include "session/engine/engine_instance.h"
#include "support/scripted_devices.h"
#include "support/wait_for.h"
#include "vavezur/vavezur.h"

namespace api_bench {
namespace {

// The speaker of the running engine (the engine owns it), and how much of it was read.
std::mutex g_speaker_mutex;
ScriptedRenderDevice* g_speaker = nullptr;
size_t g_speaker_read = 0;
// Whether the speaker keeps what it plays: only a benchmark that reads it back asks for that, as
// keeping every byte is the bench's bookkeeping, which a sound card does not do.
bool g_keep_played = false;

uint64_t ReadResidentBytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // A line such as "VmRSS:  5120 kB" passes its label by the offset 6; strtoull skips the blanks
    // and stops at the unit, so 5120 becomes 5242880 bytes.
    if (line.rfind("VmRSS:", 0) == 0) return std::strtoull(line.c_str() + 6, nullptr, 10) * 1024;
  }
  return 0;
}

// Read while the program's statics are made, before main and before any benchmark.
const uint64_t g_resident_at_start = ReadResidentBytes();

}  // namespace

void Initialise() {
  // The static's initialiser runs on the first call only, as a second run would append the
  // factories again; VAVEZUR_Initialize below runs on each call.
  static const bool once = [] {
    AppendCaptureDeviceFactory([]() -> std::unique_ptr<CAudCapBase> {
      return std::make_unique<ScriptedCaptureDevice>(48000, 1, true);
    });
    AppendRenderDeviceFactory([]() -> std::unique_ptr<CAudRndBase> {
      auto speaker = std::make_unique<ScriptedRenderDevice>();
      std::lock_guard<std::mutex> hold(g_speaker_mutex);
      // The flag is copied when the speaker is made, so KeepPlayed also takes effect when called
      // before the engine starts.
      speaker->keepWritten = g_keep_played;
      g_speaker = speaker.get();
      g_speaker_read = 0;
      return speaker;
    });
    return true;
  }();
  (void)once;
  VAVEZUR_Initialize();
}

CSpeechEngine* RunningEngine() {
  return CKELDInstanceWrapper::GetInstance().Find<CSpeechEngine>("keld_mox");
}

bool SetEngineRunning(bool running) {
  Initialise();
  VAVEZUR_EnableAudioCaptureDevice(running);
  VAVEZUR_EnableAudioPlayoutDevice(running);
  // One comparison serves both directions: it waits for the interface to appear when starting and
  // to vanish when stopping.
  const bool reached = WaitFor([&] { return (RunningEngine() != nullptr) == running; });
  // After a timeout the pointer stays, since the engine may still be there with its speaker.
  if (reached && !running) {
    std::lock_guard<std::mutex> hold(g_speaker_mutex);
    g_speaker = nullptr;
  }
  return reached;
}

void SetNetStreams(bool on) {
  CKELDInstanceWrapper::GetInstance().UseIfInited<CKELDEngieStatInterface>(
      "keld_engine_stat_interface_id",
      [&](CKELDEngieStatInterface& stat) { stat.EnableNetStream(on); });
}

void KeepPlayed(bool keep) {
  std::lock_guard<std::mutex> hold(g_speaker_mutex);
  g_keep_played = keep;
  if (g_speaker != nullptr) g_speaker->keepWritten = keep;
}

int LoudestPlayedSample() {
  std::lock_guard<std::mutex> hold(g_speaker_mutex);
  if (g_speaker == nullptr || RunningEngine() == nullptr) return 0;
  const std::vector<uint8_t> played = g_speaker->PlayedFrom(g_speaker_read);
  // A running total of bytes: dropping the record does not reset it, only a new speaker does.
  g_speaker_read += played.size();
  g_speaker->DropPlayed();
  int loudest = 0;
  for (size_t i = 0; i + 1 < played.size(); i += 2) {
    // Samples are little-endian 16-bit: bytes 0x00 0x80 give -32768, whose magnitude 32768 fits
    // only because it is widened to int first.
    const auto s = static_cast<int16_t>(played[i] | (played[i + 1] << 8));
    loudest = std::max(loudest, std::abs(static_cast<int>(s)));
  }
  return loudest;
}

double ProcessCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return 1000.0 * static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e6;
}

uint64_t ResidentBytes() { return ReadResidentBytes(); }
uint64_t ResidentBytesAtStart() { return g_resident_at_start; }

bool ShortForm() {
  const char* v = std::getenv("VZ_BENCH_SHORT");
  // Only the first character counts: unset, empty or "0" means the long form, "1" the short one.
  return v != nullptr && *v != '\0' && *v != '0';
}

Percentiles PercentilesOf(std::vector<double> values) {
  if (values.empty()) return {};
  std::sort(values.begin(), values.end());
  auto at = [&](double q) {
    // Picks a sorted value without interpolating: of 50 values, p50 is index 25 and p99 index 49,
    // the largest. The min keeps the index inside the set.
    return values[std::min(values.size() - 1, static_cast<size_t>(q * values.size()))];
  };
  return {at(0.50), at(0.99)};
}

}  // namespace api_bench
