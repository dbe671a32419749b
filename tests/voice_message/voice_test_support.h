// Shared pieces of the voice-message tests: the recorded talker, a device that counts what the
// coder asks of it, an owner that collects the records, and measurements of speech.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/task/task_schedule.h"
#include "platform/task/thread_bound.h"
#include "support/temp_folder.h"
#include "support/wait_for.h"
#include "voice_message/host_messages.h"
#include "voice_message/voice_coder.h"
#include "voice_message/voice_file.h"

namespace voice_test {

// The first `seconds` of the far talker of the test data (16 kHz mono), or nothing.
inline std::vector<int16_t> Talker(double seconds) {
  const char* dir = std::getenv("VZ_TEST_DATA");
  if (!dir) return {};
  const std::string bytes =
      testsupport::ReadWholeFile(std::string(dir) + "/audio/dsp/speech_far_16k.raw");
  const size_t n = std::min(bytes.size() / 2, static_cast<size_t>(seconds * 16000));
  std::vector<int16_t> samples(n);
  for (size_t i = 0; i < n; ++i) {
    samples[i] = static_cast<int16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                      (static_cast<uint8_t>(bytes[2 * i + 1]) << 8));
  }
  return samples;
}

class CountingDevice final : public IVoiceDeviceControl {
 public:
  void SetPttRecording(bool on) override { recording = on; }
  void SetPttPlaying(bool on) override { playing = on; }
  void RefCaptureForPtt(bool take) override {
    if (onCaptureRef) onCaptureRef(take);
    captureRefs += take ? 1 : -1;
  }
  void RefPlayout(bool take) override { playoutRefs += take ? 1 : -1; }
  void OnPlaybackEnded() override {
    ++ends;
    if (onEnded) onEnded();
  }

  std::atomic<bool> recording{false};
  std::atomic<bool> playing{false};
  std::atomic<int> captureRefs{0};
  std::atomic<int> playoutRefs{0};
  std::atomic<int> ends{0};
  std::function<void()> onEnded;           // what the device object does at the end: post the stop
  std::function<void(bool)> onCaptureRef;  // runs before the capture count changes
};

// The host's message queue: what the voice messages write, and whether on the task thread.
class Messages final : public IHostMessageSink {
 public:
  struct Message {
    int32_t type;
    int32_t code;
    std::string text;
    bool onTaskThread;
  };
  void PushMessage(int32_t type, int32_t code, const std::string& text) override {
    AVScopePtr<AVMainThreadTaskSchedule> schedule;
    const bool onTask =
        AVMainThreadTaskSchedule::GetInstance(&schedule) && schedule->IsOnTaskThread();
    std::lock_guard<std::mutex> hold(mutex_);
    messages_.push_back({type, code, text, onTask});
  }
  // Waits for n messages and takes all that arrived.
  std::vector<Message> Take(size_t n) {
    EXPECT_TRUE(WaitFor([&] {
      std::lock_guard<std::mutex> hold(mutex_);
      return messages_.size() >= n;
    }));
    std::lock_guard<std::mutex> hold(mutex_);
    std::vector<Message> out;
    out.swap(messages_);
    return out;
  }

  size_t size() {
    std::lock_guard<std::mutex> hold(mutex_);
    return messages_.size();
  }

 private:
  std::mutex mutex_;
  std::vector<Message> messages_;
};

// Waits until the task thread has run everything posted before this call.
inline bool DrainTaskThread() {
  struct Marker final : AVMainThreadObject {
    void Post() {
      PostToTaskThreadLater("Marker", [this] { done = true; });
    }
    std::atomic<bool> done{false};
  };
  auto* marker = new Marker;
  marker->Post();
  const bool ran = WaitFor([&] { return marker->done.load(); });
  marker->Destroy();
  return ran;
}

// Builds the voice file from the records the coder hands over.
class RecordingOwner final : public CAudioDataChannel {
 public:
  RecordingOwner() { BeginVoiceFile(file); }
  int32_t OnEncodedData(int32_t kind, const uint8_t* bytes, uint32_t length,
                        uint32_t durationMs) override {
    EXPECT_EQ(kind, 1);
    file.Append(bytes, length);
    ++records;
    elapsedMs += durationMs;
    return 0;
  }
  void OnRecordFinish(int32_t, int32_t) override { ++finishes; }
  void OnPlayDataOK(int32_t, int32_t) override { ++playDone; }

  CBIBuffer file;
  int records = 0;
  uint32_t elapsedMs = 0;
  int finishes = 0;
  int playDone = 0;
};

// The level of each 20 ms block at 16 kHz, in dB.
inline std::vector<double> EnvelopeDb(const std::vector<int16_t>& x, size_t blocks) {
  std::vector<double> out;
  for (size_t b = 0; b < blocks && (b + 1) * 320 <= x.size(); ++b) {
    double energy = 0;
    for (size_t i = b * 320; i < (b + 1) * 320; ++i) energy += double(x[i]) * x[i];
    out.push_back(10 * std::log10(energy / 320 + 1));
  }
  return out;
}

inline double Correlation(const std::vector<double>& a, const std::vector<double>& b) {
  const size_t n = std::min(a.size(), b.size());
  double ma = 0, mb = 0;
  for (size_t i = 0; i < n; ++i) ma += a[i], mb += b[i];
  ma /= n, mb /= n;
  double ab = 0, aa = 0, bb = 0;
  for (size_t i = 0; i < n; ++i) {
    ab += (a[i] - ma) * (b[i] - mb);
    aa += (a[i] - ma) * (a[i] - ma);
    bb += (b[i] - mb) * (b[i] - mb);
  }
  return ab / std::sqrt(aa * bb + 1e-12);
}

// The pitch of a 40 ms block at 16 kHz (60 to 400 Hz) by normalised autocorrelation, or 0
// when the block is not clearly voiced.
inline double PitchHz(const int16_t* x, size_t n) {
  double best = 0;
  int bestLag = 0;
  for (int lag = 40; lag <= 266; ++lag) {
    double xy = 0, xx = 0, yy = 0;
    for (size_t i = 0; i + lag < n; ++i) {
      xy += double(x[i]) * x[i + lag];
      xx += double(x[i]) * x[i];
      yy += double(x[i + lag]) * x[i + lag];
    }
    const double r = xy / std::sqrt(xx * yy + 1);
    if (r > best) best = r, bestLag = lag;
  }
  return best > 0.7 ? 16000.0 / bestLag : 0.0;
}

// How a played message compares with the talker: the envelope correlation at the delay where it
// is best (in steps of one millisecond, below 40 ms), and of the talker's voiced 40 ms blocks,
// how many were played with the same pitch (within 6 %).
struct SpeechLikeness {
  double envelope = -1;
  int delay = 0;
  int voiced = 0;
  int samePitch = 0;
};
inline SpeechLikeness CompareWithTalker(const std::vector<int16_t>& speech,
                                        const std::vector<int16_t>& played, size_t blocks) {
  SpeechLikeness out;
  const std::vector<double> a = EnvelopeDb(speech, blocks);
  for (int lag = 0; lag < 640; lag += 16) {
    std::vector<int16_t> shifted(played.begin() + std::min<size_t>(lag, played.size()),
                                 played.end());
    const double r = Correlation(a, EnvelopeDb(shifted, blocks));
    if (r > out.envelope) out.envelope = r, out.delay = lag;
  }
  for (size_t at = 0; at + 640 + out.delay <= played.size() && at + 640 <= speech.size();
       at += 640) {
    const double in = PitchHz(&speech[at], 640);
    const double heard = PitchHz(&played[at + out.delay], 640);
    if (in == 0) continue;
    ++out.voiced;
    if (heard != 0 && std::abs(heard - in) / in < 0.06) ++out.samePitch;
  }
  return out;
}

}  // namespace voice_test
