// Engines on scripted devices: each engine built here takes the next microphone and speaker
// that the test queued, so a test can give one engine a talker and listen on another's
// speaker. A network sink hands one engine's packets to another engine's downlink, as the
// media engine would after the room server relayed them.
#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>
#include <deque>
#include <memory>
#include <mutex>
#include <numbers>
#include <vector>

#include "audio/device/device_factory.h"
#include "audio/dsp/speech_like.h"
#include "audio/engine/engine.h"
#include "audio/engine/engine_interfaces.h"
#include "support/scripted_devices.h"

namespace engine_test {

// The devices the next engines get, in order.
struct DeviceQueue {
  std::mutex mutex;
  std::deque<std::unique_ptr<CAudCapBase>> mics;
  std::deque<std::unique_ptr<CAudRndBase>> speakers;

  static DeviceQueue& Get() {
    static DeviceQueue q;
    return q;
  }
  static std::unique_ptr<CAudCapBase> NextMic() {
    DeviceQueue& q = Get();
    std::lock_guard<std::mutex> hold(q.mutex);
    if (q.mics.empty()) return std::make_unique<ScriptedCaptureDevice>();
    std::unique_ptr<CAudCapBase> m = std::move(q.mics.front());
    q.mics.pop_front();
    return m;
  }
  static std::unique_ptr<CAudRndBase> NextSpeaker() {
    DeviceQueue& q = Get();
    std::lock_guard<std::mutex> hold(q.mutex);
    if (q.speakers.empty()) return std::make_unique<ScriptedRenderDevice>();
    std::unique_ptr<CAudRndBase> s = std::move(q.speakers.front());
    q.speakers.pop_front();
    return s;
  }
  // Once per process: the scripted factories stand first in both lists.
  static void Install() {
    static bool installed = [] {
      AppendCaptureDeviceFactory(&DeviceQueue::NextMic);
      AppendRenderDeviceFactory(&DeviceQueue::NextSpeaker);
      return true;
    }();
    (void)installed;
  }
};

// One engine with its own interface slot.
struct TestEngine {
  EngineSlot slot;
  std::unique_ptr<CEngine> engine;
  CSpeechEngine* mox = nullptr;

  // `osVersion` 0: the system's own.
  explicit TestEngine(uint32_t osVersion = 0) {
    DeviceQueue::Install();
    engine = std::make_unique<CEngine>(slot, osVersion);
    void* p = nullptr;
    engine->GetInterface("keld_mox", &p);
    mox = static_cast<CSpeechEngine*>(p);
  }
  ~TestEngine() {
    if (mox) mox->StopEngine();
    engine.reset();
  }
  CMOXTopo& topo() { return *engine->topology(); }
  template <class T>
  T* Get(const char* id) {
    void* p = nullptr;
    return engine->GetInterface(id, &p) == 0 ? static_cast<T*>(p) : nullptr;
  }
};

// Queues the devices of the next engine; a null one is a silent scripted device.
inline void QueueDevices(std::unique_ptr<CAudCapBase> mic, std::unique_ptr<CAudRndBase> speaker) {
  DeviceQueue& q = DeviceQueue::Get();
  std::lock_guard<std::mutex> hold(q.mutex);
  q.mics.push_back(mic ? std::move(mic) : std::make_unique<ScriptedCaptureDevice>());
  q.speakers.push_back(speaker ? std::move(speaker) : std::make_unique<ScriptedRenderDevice>());
}

// Queues `mic` (a silent one when null) and a scripted speaker for the next engine; answers
// the speaker, whose recording says what that engine played.
inline ScriptedRenderDevice* QueueRecordingSpeaker(std::unique_ptr<CAudCapBase> mic = nullptr) {
  auto speaker = std::make_unique<ScriptedRenderDevice>();
  ScriptedRenderDevice* recording = speaker.get();
  QueueDevices(std::move(mic), std::move(speaker));
  return recording;
}

// A microphone at `rate` Hz that plays a talker in a loop, of peak `amplitude` at `pitchHz`.
inline std::unique_ptr<ScriptedCaptureDevice> TalkingMic(uint32_t rate, double amplitude = 12000.0,
                                                         double pitchHz = 125.0) {
  auto mic = std::make_unique<ScriptedCaptureDevice>(rate, 1, true);
  auto talk =
      std::make_shared<std::vector<int16_t>>(dsp_test::SpeechLike(rate, 30.0, amplitude, pitchHz));
  mic->SetFill([talk](int16_t* samples, uint32_t count, uint64_t frame) {
    for (uint32_t i = 0; i < count; ++i) {
      samples[i] = (*talk)[(frame * count + i) % talk->size()];
    }
  });
  return mic;
}

// Relays every sent packet to a receiving engine as coming from `user`, and counts them. A
// relay `withoutSequence` hands on no send sequence, as a transport that numbers nothing does.
class Relay final : public CNetworkSink {
 public:
  Relay(CSpeechEngine* to, uint32_t userLow, bool withoutSequence = false)
      : to_(to), user_(userLow), withoutSequence_(withoutSequence) {}
  uint32_t SendNetPacket(const uint8_t* bytes, uint32_t length, uint64_t sequence,
                         uint32_t timeMs) override {
    ++packets;
    if (to_) {
      to_->ReceiveNetPacketFromUser(bytes, length, user_, 0, 0, timeMs,
                                    withoutSequence_ ? 0 : static_cast<uint32_t>(sequence));
    }
    return 0;
  }
  std::atomic<uint32_t> packets{0};

 private:
  CSpeechEngine* to_;
  uint32_t user_;
  bool withoutSequence_;
};

// Records every notification.
class NotifyLog final : public CSpeechNotify {
 public:
  int32_t OnEvent(uint32_t event, uint32_t a, uint32_t b) override {
    std::lock_guard<std::mutex> hold(mutex_);
    events_.push_back(event);
    return 0;
  }
  int Count(uint32_t event) {
    std::lock_guard<std::mutex> hold(mutex_);
    int n = 0;
    for (uint32_t e : events_) n += e == event;
    return n;
  }

 private:
  std::mutex mutex_;
  std::vector<uint32_t> events_;
};

// Energy of each 20 ms frame (first channel of interleaved stereo 48 kHz).
inline std::vector<double> FrameEnergy(const std::vector<uint8_t>& bytes, uint32_t channels) {
  const size_t samples = bytes.size() / 2;
  const int16_t* s = reinterpret_cast<const int16_t*>(bytes.data());
  const size_t perFrame = 960 * channels;
  std::vector<double> e;
  for (size_t f = 0; (f + 1) * perFrame <= samples; ++f) {
    double sum = 0;
    for (size_t i = 0; i < 960; ++i) {
      const double v = s[f * perFrame + i * channels];
      sum += v * v;
    }
    e.push_back(sum / 960);
  }
  return e;
}

// What a listener hears of the talker (syllables of 300 ms, pauses of 200 ms) from the first
// audible frame on: the syllables (at least 8 frames well above the pauses) and the pauses (at
// least 3 frames near silence) that alternate, the level gap between them in dB, and the
// shortest and longest spans from the start of one syllable to the start of the next.
struct Syllables {
  int syllables = 0;
  int pauses = 0;
  double gapDb = 0;
  size_t frames = 0;
  size_t shortestPeriod = 0;
  size_t longestPeriod = 0;
};

// The talker's syllable period, in 20 ms frames.
inline constexpr size_t kSyllablePeriodFrames = 25;
// Playout holds its delay by time-scale modification: a frame it plays can carry as little as
// 2/3 or as much as 4/3 of a frame of what was sent. A period that it stretched throughout
// takes 37.5 frames, one that it squeezed 18.75; the level test of a frame moves either end by
// one more. Outside these bounds a syllable was lost, merged into the next or split in two.
inline constexpr size_t kShortestHeardPeriodFrames = kSyllablePeriodFrames * 3 / 4 - 1;
inline constexpr size_t kLongestHeardPeriodFrames = (kSyllablePeriodFrames * 3 + 1) / 2 + 1;
inline Syllables CountSyllables(const std::vector<double>& energy) {
  Syllables out;
  size_t f = 0;
  while (f < energy.size() && energy[f] < 1e4) ++f;
  out.frames = energy.size() - f;
  double loud = 0, quiet = 0;
  int loudN = 0, quietN = 0;
  int run = 0;
  bool inLoud = false;
  size_t runStart = 0, lastStart = 0;
  for (; f < energy.size(); ++f) {
    const double db = 10 * std::log10(energy[f] + 1.0);
    const bool isLoud = db > 50, isQuiet = db < 30;
    if (isLoud) {
      loud += db;
      ++loudN;
    }
    if (isQuiet) {
      quiet += db;
      ++quietN;
    }
    // A frame between the two levels neither extends nor ends a run, so a run is counted only
    // on the frame that lengthens it to its mark, not again on the level frames after it.
    bool longer = true;
    if ((inLoud && isLoud) || (!inLoud && isQuiet)) {
      ++run;
    } else if (inLoud ? isQuiet : isLoud) {
      inLoud = !inLoud;
      run = 1;
      runStart = f;
    } else {
      longer = false;
    }
    if (!longer) continue;
    if (inLoud && run == 8) {
      if (out.syllables > 0) {
        const size_t period = runStart - lastStart;
        out.shortestPeriod = out.syllables == 1 ? period : std::min(out.shortestPeriod, period);
        out.longestPeriod = std::max(out.longestPeriod, period);
      }
      lastStart = runStart;
      ++out.syllables;
    }
    if (!inLoud && run == 3 && out.syllables > 0) ++out.pauses;
  }
  if (loudN && quietN) out.gapDb = loud / loudN - quiet / quietN;
  return out;
}

// Power of `hz` in the first channel of 48 kHz stereo PCM (Goertzel), per sample.
inline double TonePower(const std::vector<uint8_t>& bytes, double hz) {
  const int16_t* s = reinterpret_cast<const int16_t*>(bytes.data());
  const size_t n = bytes.size() / 4;
  const double w = 2 * std::numbers::pi * hz / 48000;
  double s1 = 0, s2 = 0;
  for (size_t i = 0; i < n; ++i) {
    const double s0 = s[2 * i] + 2 * std::cos(w) * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  return (s1 * s1 + s2 * s2 - 2 * std::cos(w) * s1 * s2) / (static_cast<double>(n) * n);
}

// Records what a talking engine sends.
using Recorder = RecordingNetworkSink;

}  // namespace engine_test
