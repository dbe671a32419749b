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
            next += std::chrono::milliseconds(periodMs);
            if (changed.wait_until(hold, next, [this] { return stop; })) break;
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
  std::thread thread;
};

namespace {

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
int32_t ScriptedCaptureDevice::IsDevAvailable() {
  const bool ok = InitCapture() == 0;
  UninitCapture();
  return ok ? 1 : 0;
}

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
  }
  pace_.reset();
  return 0;
}

int32_t ScriptedCaptureDevice::StartCapture() {
  if (failStart.load()) return -1;
  if (realTime_ && !pace_) pace_ = std::make_unique<ScriptedPace>(20, [this] { Tick(); });
  return 0;
}

int32_t ScriptedCaptureDevice::StopCapture() {
  pace_.reset();
  return 0;
}

int32_t ScriptedCaptureDevice::FillBuffer(uint8_t* data, uint32_t bytes, uint32_t* word,
                                          uint32_t* buffered, uint64_t* position) {
  if (word) *word = 0;
  if (position) *position = 0;
  std::lock_guard<std::mutex> hold(mutex_);
  if (buffered) *buffered = 0;
  if (!open_ || available_ == 0) return 0;
  --available_;
  const uint32_t samples = bytes / 2;
  auto* pcm = reinterpret_cast<int16_t*>(data);
  if (fill_) {
    fill_(pcm, samples, frame_);
  } else {
    std::memset(data, 0, bytes);
  }
  ++frame_;
  framesFilled.fetch_add(1);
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
    queued_ -= std::min<uint64_t>(queued_, bytes);
  }
  WakeEvent()->Signal();
}

void ScriptedRenderDevice::Tick() {
  const uint32_t frame = InputFrameBytes();
  Consume(frame / 2);  // 10 ms
}

std::vector<uint8_t> ScriptedRenderDevice::Written() {
  std::lock_guard<std::mutex> hold(mutex_);
  return written_;
}

std::vector<uint8_t> ScriptedRenderDevice::PlayedFrom(size_t from) {
  std::lock_guard<std::mutex> hold(mutex_);
  const size_t played = written_.size() - std::min<size_t>(written_.size(), queued_);
  from = std::max(from, dropped_) - dropped_;
  if (from >= played) return {};
  return std::vector<uint8_t>(written_.begin() + static_cast<std::ptrdiff_t>(from),
                              written_.begin() + static_cast<std::ptrdiff_t>(played));
}

void ScriptedRenderDevice::DropPlayed() {
  std::lock_guard<std::mutex> hold(mutex_);
  const size_t played = written_.size() - std::min<size_t>(written_.size(), queued_);
  written_.erase(written_.begin(), written_.begin() + static_cast<std::ptrdiff_t>(played));
  written_.shrink_to_fit();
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
  {
    std::lock_guard<std::mutex> hold(mutex_);
    running_ = true;
  }
  if (realTime_ && !pace_) pace_ = std::make_unique<ScriptedPace>(10, [this] { Tick(); });
  WakeEvent()->Signal();
  return 0;
}

int32_t ScriptedRenderDevice::StopDevice() {
  pace_.reset();
  std::lock_guard<std::mutex> hold(mutex_);
  running_ = false;
  queued_ = 0;
  return 0;
}

int32_t ScriptedRenderDevice::WriteToDevice(const uint8_t* data, uint32_t bytes,
                                            uint32_t* written) {
  *written = bytes;
  writes.fetch_add(1);
  if (failWrite.load()) {
    failedWrites.fetch_add(1);
    return -1;
  }
  std::lock_guard<std::mutex> hold(mutex_);
  written_.insert(written_.end(), data, data + bytes);
  queued_ += bytes;
  if (tap_) tap_(data, bytes);
  return 0;
}

bool ScriptedRenderDevice::CanWriteFrame() {
  std::lock_guard<std::mutex> hold(mutex_);
  return queued_ + InputFrameBytes() <= GetDeviceBufferBytes();
}

uint32_t ScriptedRenderDevice::DSOSyncPositions() {
  std::lock_guard<std::mutex> hold(mutex_);
  return static_cast<uint32_t>(queued_);
}

void RegisterScriptedDevices() {
  AppendCaptureDeviceFactory(
      []() -> std::unique_ptr<CAudCapBase> { return std::make_unique<ScriptedCaptureDevice>(); });
  AppendRenderDeviceFactory(
      []() -> std::unique_ptr<CAudRndBase> { return std::make_unique<ScriptedRenderDevice>(); });
}
