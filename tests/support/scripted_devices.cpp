/*
 * Plays the parts of a microphone and a loudspeaker for tests, driven by hand through Produce and
 * Consume or in real time by a ScriptedPace thread that calls Tick. The capture side counts the
 * frames that are ready, wakes its reader and hands out one per FillBuffer call. The render side
 * queues what WriteToDevice brings and lets a clock of 10 ms periods use it up, noting where the
 * queue ran dry, so that SoundedFrom can rebuild what was heard. In both classes mutex_ guards the
 * stream state, and pace_ must be released without holding it, because Tick takes it.
 */
#include "support/scripted_devices.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <string>
#include <thread>

#include "audio/device/device_factory.h"
#include "audio/graph/result.h"
#include "platform/os/thread.h"

// A thread that calls `tick` every `periodMs` of real time until it is destroyed. It stands for
// the sound card, so it carries a name of its own: measurements keep it apart from the engine
// thread that serves the device.
struct ScriptedPace {
  ScriptedPace(uint32_t periodMs, std::function<void()> tick)
      : thread([this, periodMs, tick = std::move(tick)] {
          kybthread_setname("ScriptedPace");
          auto next = std::chrono::steady_clock::now();
          std::unique_lock<std::mutex> hold(mutex);
          while (!stop) {
            // Deadlines are added up from the start, not from the end of the last tick, so a slow
            // tick does not shift the later ones: overdue ticks follow at once.
            next += std::chrono::milliseconds(periodMs);
            if (changed.wait_until(hold, next, [this] { return stop; })) break;
            // Released during the tick so that the destructor can set `stop` meanwhile; its join
            // then waits for the tick to end. The tick must therefore never destroy its own pace.
            hold.unlock();
            tick();
            hold.lock();
          }
        }) {}
  ~ScriptedPace() {
    {
      std::lock_guard<std::mutex> hold(mutex);
      stop = true;
    }
    changed.notify_all();
    thread.join();
  }
  std::mutex mutex;
  std::condition_variable changed;
  bool stop = false;
  // Declared last: members are built in this order, and the new thread uses the mutex, the
  // condition and the flag at once.
  std::thread thread;
};

namespace {

// These must agree with the 20 and 10 passed to ScriptedPace in StartCapture and StartDevice.
constexpr auto kMicFrame = std::chrono::milliseconds(20);
constexpr auto kSpeakerPeriod = std::chrono::milliseconds(10);

// Text that is too long is cut to size - 1 characters and still ends in a zero.
int32_t CopyText(const char* text, char* out, uint32_t size) {
  if (!out || size == 0) return -1;
  std::snprintf(out, size, "%s", text);
  return 0;
}

}  // namespace

ScriptedCaptureDevice::ScriptedCaptureDevice(uint32_t rate, uint32_t channels, bool realTime)
    : CAudCapBase("ScriptedMic"), rate_(rate), channels_(channels), realTime_(realTime) {
  AVScopePtr<CParStrmType> type;
  GetOutputType(0, 0, &type);
  SetOutputType(0, type.get());
}

ScriptedCaptureDevice::~ScriptedCaptureDevice() {
  BeforeStopParser();
  pace_.reset();
}

void ScriptedCaptureDevice::SetFill(Fill fill) {
  std::lock_guard<std::mutex> hold(mutex_);
  fill_ = std::move(fill);
}

// Frames that arrive while the device is closed are lost. Under `stall` they are still counted,
// but the reader is not woken for them.
void ScriptedCaptureDevice::Produce(uint32_t frames) {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    if (!open_) return;
    available_ += frames;
  }
  if (!stall.load()) GetWakeEvent()->Signal();
}

void ScriptedCaptureDevice::Tick() { Produce(1); }

int32_t ScriptedCaptureDevice::GetDevCnt(uint32_t* count) {
  if (count) *count = deviceCount.load();
  return 0;
}
int32_t ScriptedCaptureDevice::GetDevName(int32_t index, char* name, uint32_t nameSize, char* id,
                                          uint32_t idSize) {
  if (index >= static_cast<int32_t>(deviceCount.load())) return -1;
  // A negative index stands for the selected device; GetCurrentDeviceInfo relies on this.
  if (index < 0) index = selected.load();
  const std::string number = std::to_string(index);
  if (id) CopyText(("scripted-mic-" + number).c_str(), id, idSize);
  return CopyText(("Scripted microphone " + number).c_str(), name, nameSize);
}
int32_t ScriptedCaptureDevice::SelDev(int32_t index) {
  if (index >= static_cast<int32_t>(deviceCount.load()) || deviceCount.load() == 0) return -1;
  selected.store(index < 0 ? 0 : index);
  return 0;
}
int32_t ScriptedCaptureDevice::GetSelDev(uint32_t* index) {
  if (index) *index = static_cast<uint32_t>(selected.load());
  return 0;
}
int32_t ScriptedCaptureDevice::GetCurrentDeviceInfo(char* name, uint32_t nameSize, char* id,
                                                    uint32_t idSize) {
  return GetDevName(-1, name, nameSize, id, idSize);
}
int32_t ScriptedCaptureDevice::GetMuteState(bool* muted) {
  if (muted) *muted = false;
  return 0;
}
// The probe really opens and closes the device, so it adds to initCount and leaves the device
// closed.
int32_t ScriptedCaptureDevice::IsDevAvailable() {
  const bool ok = InitCapture() == 0;
  UninitCapture();
  return ok ? 1 : 0;
}

// Offers a single type on a single pin: 16-bit PCM at the scripted rate and channel count. Index 1
// ends the enumeration.
int32_t ScriptedCaptureDevice::GetOutputType(uint32_t pin, uint32_t index,
                                             AVScopePtr<CParStrmType>* out) {
  if (pin != 0) return keld::kInvalidArgument;
  if (index > 0) return keld::kNoMoreItems;
  AVScopePtr<CPCMStrmType> type;
  if (CPCMStrmType::CreatePCM(&type, rate_, channels_, 16, kFrame20msUnits) != 0) {
    return keld::kOutOfMemory;
  }
  *out = std::move(type);
  return 0;
}

int32_t ScriptedCaptureDevice::CheckType(CParStrmType* type) {
  if (!type) return 0;
  const AudioFormat* f = type->GetAudioFormatPtr();
  return f->sampleRate == rate_ && f->channels == channels_ ? 0 : -1;
}

int32_t ScriptedCaptureDevice::InitCapture() {
  // Counted before the failure switch, so failed attempts count too.
  initCount.fetch_add(1);
  if (failInit.load()) return -1;
  std::lock_guard<std::mutex> hold(mutex_);
  open_ = true;
  available_ = 0;
  frame_ = 0;
  return 0;
}

int32_t ScriptedCaptureDevice::UninitCapture() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    open_ = false;
    recording_ = false;
  }
  // Outside the lock: the pace's thread may be waiting for mutex_ in Produce, and joining it with
  // the mutex held would never end.
  pace_.reset();
  return 0;
}

// Without real time nothing is started and the test calls Produce itself. With it, recordStart_ is
// set to the moment at which frame 0 would have begun: on a restart at frame 5 that is 100 ms ago,
// so frame 5 begins now.
int32_t ScriptedCaptureDevice::StartCapture() {
  if (failStart.load()) return -1;
  if (realTime_ && !pace_) {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      // The next frame begins to be recorded now.
      recordStart_ = std::chrono::steady_clock::now() - kMicFrame * frame_;
      recording_ = true;
    }
    pace_ = std::make_unique<ScriptedPace>(20, [this] { Tick(); });
  }
  return 0;
}

// Leaves frame_ and available_ as they are, so a restart goes on numbering; InitCapture is what
// sets them back to zero.
int32_t ScriptedCaptureDevice::StopCapture() {
  pace_.reset();
  std::lock_guard<std::mutex> hold(mutex_);
  recording_ = false;
  return 0;
}

// Hands out one frame and returns its size, or returns 0 when the device is closed or no frame is
// ready.
int32_t ScriptedCaptureDevice::FillBuffer(uint8_t* data, uint32_t bytes, uint32_t* word,
                                          uint32_t* buffered, uint64_t* position) {
  if (word) *word = 0;
  if (position) *position = 0;
  std::lock_guard<std::mutex> hold(mutex_);
  if (buffered) *buffered = 0;
  if (!open_ || available_ == 0) return 0;
  --available_;
  if (buffered && recording_) {
    // What the device recorded after this frame while it waited to be read: a late capture
    // thread does not move the time at which the frame was recorded.
    const auto waited = std::chrono::steady_clock::now() - recordStart_ - kMicFrame * (frame_ + 1);
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(waited).count();
    // Zero or less means the frame is read before its recording time is over, and `buffered` stays
    // 0. Read 70 ms after the start, frame 0 has waited 50 ms: at 16000 Hz mono that is 800
    // samples, or 1600 bytes.
    if (us > 0) {
      *buffered =
          static_cast<uint32_t>(static_cast<uint64_t>(us) * rate_ / 1000000 * channels_ * 2);
    }
  }
  const uint32_t samples = bytes / 2;
  auto* pcm = reinterpret_cast<int16_t*>(data);
  // Runs with mutex_ held, so the fill must not call back into Produce, SetFill or StopCapture.
  if (fill_) {
    fill_(pcm, samples, frame_);
  } else {
    std::memset(data, 0, bytes);
  }
  ++frame_;
  framesFilled.fetch_add(1);
  // Produce signals once however many frames it adds, so each read wakes the reader again while
  // some are left.
  if (available_ > 0) GetWakeEvent()->Signal();
  return static_cast<int32_t>(bytes);
}

ScriptedRenderDevice::ScriptedRenderDevice(bool realTime)
    : CAudRndBase("ScriptedSpeaker"), realTime_(realTime) {}

ScriptedRenderDevice::~ScriptedRenderDevice() {
  BeforeStopParser();
  StopParser();
  pace_.reset();
}

void ScriptedRenderDevice::SetTap(Tap tap) {
  std::lock_guard<std::mutex> hold(mutex_);
  tap_ = std::move(tap);
}

void ScriptedRenderDevice::Consume(uint32_t bytes) {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    // The minimum keeps the unsigned count from wrapping when more is consumed than is queued.
    queued_ -= std::min<uint64_t>(queued_, bytes);
  }
  WakeEvent()->Signal();
}

void ScriptedRenderDevice::Tick() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    PlayDuePeriods();
  }
  WakeEvent()->Signal();
}

// Brings the queue up to the present; the caller holds mutex_. StartDevice, StopDevice and
// WriteToDevice call it before their changes, so that periods already past are judged by the state
// that held then, however late the pace's thread runs.
void ScriptedRenderDevice::PlayDuePeriods() {
  if (!realTime_ || !clockStarted_ || periodBytes_ == 0) return;
  const uint64_t due =
      static_cast<uint64_t>((std::chrono::steady_clock::now() - clockStart_) / kSpeakerPeriod);
  while (periodsPlayed_ < due) {
    if (!running_ || queued_ == 0) {
      // Dry from here to now: one stretch of silence.
      const size_t silent = static_cast<size_t>(due - periodsPlayed_) * periodBytes_;
      // Silence that follows directly on the last dry run extends it, which keeps dryRuns_ in
      // order and without neighbours that touch.
      if (!dryRuns_.empty() && dryRuns_.back().soundedAt + dryRuns_.back().bytes == sounded_) {
        dryRuns_.back().bytes += silent;
      } else {
        dryRuns_.push_back({sounded_, silent});
      }
      sounded_ += silent;
      periodsPlayed_ = due;
      break;
    }
    const uint64_t played = std::min<uint64_t>(queued_, periodBytes_);
    queued_ -= played;
    sounded_ += static_cast<size_t>(played);
    // The queue ended inside this period and silence fills the rest. With 320-byte periods and 100
    // bytes queued, a run of 220 starts at 100; two more empty periods make it 860.
    if (played < periodBytes_) {
      dryRuns_.push_back({sounded_, static_cast<size_t>(periodBytes_ - played)});
      sounded_ += periodBytes_ - played;
    }
    ++periodsPlayed_;
  }
}

// `from` counts sounded bytes, silence included. With 100 bytes played and then a dry run of 860,
// from = 50 gives 50 played bytes and 860 zeros.
std::vector<uint8_t> ScriptedRenderDevice::SoundedFrom(size_t from) {
  std::lock_guard<std::mutex> hold(mutex_);
  PlayDuePeriods();
  std::vector<uint8_t> out;
  if (from >= sounded_) return out;
  out.reserve(sounded_ - from);
  // Walks the sounded stream: played bytes of written_ in order, with the dry runs between.
  size_t at = 0, playedAt = 0;
  const auto copyPlayed = [&](size_t end) {
    // Sounded bytes [at, end) are played bytes from playedAt on.
    const size_t start = std::max(at, from);
    if (start < end) {
      const size_t first = playedAt + (start - at);
      for (size_t i = first; i < first + (end - start); ++i) {
        // `i` counts from the first byte written, while written_ starts at dropped_; bytes no
        // longer kept come out as 0.
        out.push_back(i >= dropped_ && i - dropped_ < written_.size() ? written_[i - dropped_] : 0);
      }
    }
    // Moves on even when the stretch lies before `from`, or later sounded bytes would be matched
    // with the wrong played ones.
    playedAt += end - at;
    at = end;
  };
  for (const DryRun& run : dryRuns_) {
    copyPlayed(run.soundedAt);
    const size_t end = run.soundedAt + run.bytes;
    if (end > from) out.insert(out.end(), end - std::max(at, from), 0);
    at = end;
  }
  copyPlayed(sounded_);
  return out;
}

std::vector<uint8_t> ScriptedRenderDevice::Written() {
  std::lock_guard<std::mutex> hold(mutex_);
  return written_;
}

// `from` counts played bytes without silence, dropped ones included. With 300 dropped, 500 kept
// and 200 of them queued, from = 400 gives the kept bytes 100 to 299.
std::vector<uint8_t> ScriptedRenderDevice::PlayedFrom(size_t from) {
  std::lock_guard<std::mutex> hold(mutex_);
  PlayDuePeriods();
  const size_t played = written_.size() - std::min<size_t>(written_.size(), queued_);
  from = std::max(from, dropped_) - dropped_;
  if (from >= played) return {};
  return std::vector<uint8_t>(written_.begin() + static_cast<std::ptrdiff_t>(from),
                              written_.begin() + static_cast<std::ptrdiff_t>(played));
}

void ScriptedRenderDevice::DropPlayed() {
  std::lock_guard<std::mutex> hold(mutex_);
  // queued_ can exceed what is kept, since bytes written with keepWritten off are queued too; the
  // minimum then makes this 0.
  const size_t played = written_.size() - std::min<size_t>(written_.size(), queued_);
  written_.erase(written_.begin(), written_.begin() + static_cast<std::ptrdiff_t>(played));
  written_.shrink_to_fit();
  // Keeps the offsets that callers hold valid after the front of written_ is gone.
  dropped_ += played;
}

int32_t ScriptedRenderDevice::GetDevCnt(uint32_t* count) {
  if (count) *count = deviceCount.load();
  return 0;
}
int32_t ScriptedRenderDevice::GetDevName(int32_t index, char* name, uint32_t nameSize, char* id,
                                         uint32_t idSize) {
  if (index >= static_cast<int32_t>(deviceCount.load())) return -1;
  if (index < 0) index = selected.load();
  const std::string number = std::to_string(index);
  if (id) CopyText(("scripted-speaker-" + number).c_str(), id, idSize);
  return CopyText(("Scripted speaker " + number).c_str(), name, nameSize);
}
int32_t ScriptedRenderDevice::SelDev(int32_t index) {
  if (index >= static_cast<int32_t>(deviceCount.load()) || deviceCount.load() == 0) return -1;
  selected.store(index < 0 ? 0 : index);
  return 0;
}
int32_t ScriptedRenderDevice::GetSelDev(uint32_t* index) {
  if (index) *index = static_cast<uint32_t>(selected.load());
  return 0;
}
int32_t ScriptedRenderDevice::GetCurrentDeviceInfo(char* name, uint32_t nameSize, char* id,
                                                   uint32_t idSize) {
  return GetDevName(-1, name, nameSize, id, idSize);
}
int32_t ScriptedRenderDevice::GetMuteState(bool* muted) {
  if (muted) *muted = false;
  return 0;
}
int32_t ScriptedRenderDevice::IsDevAvailable() {
  const bool ok = InitDevice() == 0;
  UninitDevice();
  return ok ? 1 : 0;
}
int32_t ScriptedRenderDevice::GetAudioEndpointVolume(float* volume) {
  if (volume) *volume = 1.0f;
  return 0;
}
// Half an input frame plays every 10 ms, so fifty frames last one second.
uint32_t ScriptedRenderDevice::GetDeviceBufferBytes() { return InputFrameBytes() * 50; }

int32_t ScriptedRenderDevice::InitDevice() {
  initCount.fetch_add(1);
  if (failInit.load()) return -1;
  std::lock_guard<std::mutex> hold(mutex_);
  queued_ = 0;
  return 0;
}

int32_t ScriptedRenderDevice::UninitDevice() {
  pace_.reset();
  return 0;
}

int32_t ScriptedRenderDevice::StartDevice() {
  const uint32_t periodBytes = InputFrameBytes() / 2;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    // Settles the time spent stopped as silence, before running_ and the period size change.
    PlayDuePeriods();
    // The clock starts once and runs on through later stops, which therefore show up as dry runs.
    if (!clockStarted_) {
      clockStarted_ = true;
      clockStart_ = std::chrono::steady_clock::now();
    }
    periodBytes_ = periodBytes;
    running_ = true;
  }
  if (realTime_ && !pace_) pace_ = std::make_unique<ScriptedPace>(10, [this] { Tick(); });
  WakeEvent()->Signal();
  return 0;
}

int32_t ScriptedRenderDevice::StopDevice() {
  pace_.reset();
  std::lock_guard<std::mutex> hold(mutex_);
  // Periods due by now still play from the queue, as running_ is not cleared yet; what remains is
  // thrown away below.
  PlayDuePeriods();
  running_ = false;
  queued_ = 0;
  return 0;
}

int32_t ScriptedRenderDevice::WriteToDevice(const uint8_t* data, uint32_t bytes,
                                            uint32_t* written) {
  *written = bytes;
  writes.fetch_add(1);
  // A failed write counts in both `writes` and failedWrites but reaches neither the queue nor the
  // tap.
  if (failWrite.load()) {
    failedWrites.fetch_add(1);
    return -1;
  }
  std::lock_guard<std::mutex> hold(mutex_);
  // Periods already due played what was queued before these bytes, or silence.
  PlayDuePeriods();
  if (keepWritten.load(std::memory_order_relaxed)) {
    written_.insert(written_.end(), data, data + bytes);
  } else {
    // Counted as dropped at once, so offsets go on as if the bytes had been kept.
    dropped_ += bytes;
  }
  queued_ += bytes;
  // Called with mutex_ held: the tap must not call the device's locking methods.
  if (tap_) tap_(data, bytes);
  return 0;
}

bool ScriptedRenderDevice::CanWriteFrame() {
  std::lock_guard<std::mutex> hold(mutex_);
  PlayDuePeriods();
  // A whole input frame has to fit, and filling the buffer exactly is allowed.
  return queued_ + InputFrameBytes() <= GetDeviceBufferBytes();
}

uint32_t ScriptedRenderDevice::DSOSyncPositions() {
  std::lock_guard<std::mutex> hold(mutex_);
  PlayDuePeriods();
  return static_cast<uint32_t>(queued_);
}

void RegisterScriptedDevices() {
  AppendCaptureDeviceFactory(
      []() -> std::unique_ptr<CAudCapBase> { return std::make_unique<ScriptedCaptureDevice>(); });
  AppendRenderDeviceFactory(
      []() -> std::unique_ptr<CAudRndBase> { return std::make_unique<ScriptedRenderDevice>(); });
}
