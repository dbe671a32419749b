/*
 * Runs a capture source on its own thread and hands 16-bit PCM to the next node in 20 ms frames.
 * SysThreadProc waits for the wake event, RunCycle deals with stopping and reopening, and RunFrame
 * fills, timestamps, measures and delivers a frame. When the device fails to open, a timer thread
 * raises the same event and the frames are silence. A format change on a running node only sets
 * flags; the capture thread reopens the device at its next wake-up. A whole cycle runs under
 * lock_, so the threads must be joined without holding it.
 */
#include "audio/device/capture_base.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>

#include "audio/device/device_dump.h"
#include "audio/dsp/agc/capture_shared_values.h"
#include "audio/dsp/agc/vol_norm.h"
#include "audio/dsp/dynamics/drc.h"
#include "audio/graph/dump.h"
#include "audio/graph/log.h"
#include "audio/graph/parser_context.h"
#include "audio/graph/result.h"
#include "audio/monitor/engine_stat.h"
#include "platform/os/clock.h"

namespace {

struct RateChannels {
  uint32_t rate;
  uint32_t channels;
};

// Thirteen rates, each in mono and stereo. CheckType accepts exact matches only, and GetOutputType
// lists the rows in this order.
constexpr RateChannels kFormats[kCaptureFormatRows] = {
    {192000, 1}, {192000, 2}, {176400, 1}, {176400, 2}, {96000, 1}, {96000, 2}, {88200, 2},
    {88200, 1},  {48000, 2},  {48000, 1},  {44100, 2},  {44100, 1}, {32000, 2}, {32000, 1},
    {24000, 2},  {24000, 1},  {22050, 2},  {22050, 1},  {16000, 2}, {16000, 1}, {12000, 2},
    {12000, 1},  {9600, 2},   {9600, 1},   {8000, 2},   {8000, 1}};

constexpr int32_t kSceneNoMicA = 2;
constexpr int32_t kSceneNoMicB = 7;
// 500 frames of 20 ms: the silence verdict falls about ten seconds after a start.
constexpr uint32_t kSilenceJudgedFrames = 500;
constexpr uint32_t kMaxFramesPerCycle = 10;
constexpr uint32_t kLateDeliveryMs = 80;
constexpr uint32_t kNonZeroRunReset = 30;
constexpr float kLevelReleaseFactor = 300.0f;
constexpr uint32_t kVirtualGainMinimum = 400;
constexpr uint32_t kVirtualGainMaximum = 0x1FFFE0;
constexpr int32_t kHoldFrames = 99;

// Shared by the capture nodes of the process. The pointer is borrowed: nothing here deletes the
// source, so it has to outlive its registration.
std::atomic<IExternalCaptureSource*> g_external{nullptr};
// Frames during which the far end (or a clipping near end) holds back the level estimate; any
// capture node writes it.
std::atomic<int32_t> g_hold_countdown{0};
std::atomic<bool> g_first_meter_logged{false};

bool SceneNeedsNoMic(int32_t scene) { return scene == kSceneNoMicA || scene == kSceneNoMicB; }

// Without the statistics object the scene reads as 0, which counts as a scene that needs the
// microphone.
int32_t CurrentScene() {
  CKELDEngineStat* stat = CKELDEngineStat::GetInstance();
  return stat ? stat->Scene() : 0;
}

int32_t CurrentEngineState() {
  CKELDEngineStat* stat = CKELDEngineStat::GetInstance();
  return stat ? stat->RunState() : 0;
}

bool AllZero(const int16_t* samples, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) {
    if (samples[i] != 0) return false;
  }
  return true;
}

// The sample is widened before abs, so -32768 gives 32768 instead of overflowing 16 bits.
// UpdateMeter cuts the result back to 32767.
uint32_t PeakOf(const int16_t* samples, uint32_t n) {
  uint32_t peak = 0;
  for (uint32_t i = 0; i < n; ++i) {
    peak = std::max(peak, static_cast<uint32_t>(std::abs(static_cast<int32_t>(samples[i]))));
  }
  return peak;
}

}  // namespace

void SetExternalCaptureSource(IExternalCaptureSource* source) { g_external.store(source); }

// Both processing states are allocated without throwing and may be null. Every use checks for
// that, and a node without them still captures, only without virtual gain or level normalisation.
CAudCapBase::CAudCapBase(const char* name)
    : CPushSrcParserBase(name),
      virtualGainStage_(new (std::nothrow) DrcState()),
      volNorm_(new (std::nothrow) VolNormState()) {
  g_hold_countdown.store(0);
  CSysThread::SetName(name);
  timerThread_.SetName("CapTimer");
  // Taking the present scene and state as the last seen ones keeps the first wake-up from looking
  // like a change and reopening the device.
  lastScene_ = CurrentScene();
  lastEngineState_ = CurrentEngineState();
  if (volNorm_) VolNorm_ResetState(volNorm_.get());
  // A provisional format, so that rate_, channels_ and the detectors hold usable values before the
  // first SetOutputFormat.
  AVScopePtr<CPCMStrmType> type;
  CPCMStrmType::CreatePCM(&type, 192000, 1, 16, kFrame20msUnits);
  SetOutputType(0, type.get());
}

CAudCapBase::~CAudCapBase() {
  if (dump_) std::fclose(dump_);
  stop_.store(true);
  timerGo_.Signal();
  tickDone_.Signal();
  wake_.Signal();
  // Both threads use this node: they end before any of it goes, however long that takes.
  timerThread_.Join();
  timerThread_.Stop();
  CSysThread::Join();
  CSysThread::Stop();
}

uint32_t CAudCapBase::GetParserType() { return kParserSource | kParserOwnThread | kParserCapture; }

// The tick is cut to 32 bits and wraps after about 49.7 days, so ticks are compared by their
// signed difference and not by size.
uint32_t CAudCapBase::NowMs() const {
  const IClock& clock = context() ? context()->tickClock() : SystemClock();
  return static_cast<uint32_t>(clock.NowMs());
}

int32_t CAudCapBase::GetOutputType(uint32_t pin, uint32_t index, AVScopePtr<CParStrmType>* out) {
  if (pin != 0) return keld::kInvalidArgument;
  if (index >= kCaptureFormatRows) return keld::kNoMoreItems;
  if (!out) return keld::kNullPointer;
  AVScopePtr<CPCMStrmType> type;
  if (CPCMStrmType::CreatePCM(&type, kFormats[index].rate, kFormats[index].channels, 16,
                              kFrame20msUnits) != 0) {
    return keld::kOutOfMemory;
  }
  *out = std::move(type);
  return 0;
}

// A null type passes, because SetOutputType uses null to clear the format.
int32_t CAudCapBase::CheckType(CParStrmType* type) {
  if (!type) return 0;
  const AudioFormat* f = type->GetAudioFormatPtr();
  for (const RateChannels& row : kFormats) {
    if (row.rate == f->sampleRate && row.channels == f->channels) return 0;
  }
  return -1;
}

int32_t CAudCapBase::SetOutputType(uint32_t pin, CParStrmType* type) {
  if (pin != 0) return keld::kInvalidArgument;
  if (!type) {
    CheckType(nullptr);
    outType_.reset();
    return 0;
  }
  // The node keeps its own copy and checks it before replacing anything, so a refused type leaves
  // the present format in force.
  AVScopePtr<CPCMStrmType> copy;
  if (CPCMStrmType::CreateCopy(&copy, type) != 0 || !copy) return keld::kOutOfMemory;
  const int32_t checked = CheckType(copy.get());
  if (checked != 0) return checked;
  if (!copy->IsAudioPcm()) {
    outType_.reset();
    return 0;
  }
  const AudioFormat* f = copy->GetAudioFormatPtr();
  ScopedLock hold(lock_);
  outType_ = std::move(copy);
  rate_ = f->sampleRate;
  channels_ = f->channels;
  // Samples per channel: 44100 Hz gives 882 and 48000 Hz gives 960.
  samplesPer20ms_ = static_cast<uint32_t>(static_cast<double>(rate_) * 0.02);
  const auto rate = static_cast<int32_t>(rate_);
  const auto channels = static_cast<int32_t>(channels_);
  if (virtualGainStage_) {
    Drc_ClearState(virtualGainStage_.get());
    virtualGainStage_->channels = channels;
    virtualGainStage_->sampleRate = rate;
    virtualGainStage_->inputCount = 1;
    virtualGainStage_->saturateOnly = 1;
    virtualGainStage_->inputGain[0] = 1.0f;
    Drc_ResetVoice(virtualGainStage_.get());
  }
  // The detectors depend on rate and channel count, so each accepted format starts them again and
  // their history is lost.
  LevelDetector_Init(&levelDetector_, -150.0f, channels, rate, 0.0f, kLevelReleaseFactor);
  if (volNorm_) {
    volNorm_->config.channels = channels;
    volNorm_->config.sampleRate = rate;
    LevelDetector_Init(&volNorm_->detector, -150.0f, channels, rate, 0.5f, kLevelReleaseFactor);
    VolNorm_InitInternal(volNorm_.get());
  }
  if (CKELDEngineStat* stat = CKELDEngineStat::GetInstance()) {
    stat->onReportPCMStrmType(kPcmPointCapture, rate_, channels_);
  }
  return 0;
}

int32_t CAudCapBase::GetOutAllocProps(uint32_t pin, AllocProps* out) {
  if (pin != 0) return keld::kInvalidArgument;
  if (!out) return keld::kNullPointer;
  *out = AllocProps{1, kCaptureMaxFrameBytes, 0};
  // The largest row, 192000 Hz in stereo, needs 3840 * 2 * 2 = 15360 bytes a frame. RunFrame
  // delivers nothing from a block smaller than its frame, so the size offered here must cover
  // that.
  return 0;
}

int32_t CAudCapBase::EnableCap(bool enable) {
  // The flag has to be set before the start, because AfterStartParser does nothing while it is
  // false.
  enabled_.store(enable);
  return enable ? StartParser() : StopParser();
}

int32_t CAudCapBase::SetOutputFormat(uint32_t rate, uint32_t channels) {
  if (!outType_ || !outType_->IsAudioPcm()) {
    KELD_LOG(kKeldInfo, "SetOutputFormat failed, null m_pOutType\n");
    return -1;
  }
  // SetOutputType takes lock_ again further down on this same thread, so lock_ has to be
  // recursive.
  ScopedLock hold(lock_);
  if (rate == rate_ && channels == channels_) {
    KELD_LOG(kKeldInfo, "[Info][CAudCapBase][SetOutputFormat]: Not new Format\n");
    return 0;
  }
  newFormat_.store(true);
  KELD_LOG(kKeldInfo, "[Info][CAudCapBase][SetOutputFormat]: New Format -- %u : %u\n", rate,
           channels);
  AVScopePtr<CPCMStrmType> type;
  const int32_t created = CPCMStrmType::CreatePCM(&type, rate, channels, 16, kFrame20msUnits);
  if (created != 0) {
    KELD_LOG(kKeldInfo, "[Error][CAudCapBase][SetOutputFormat]: Create new Type Failed\n");
    return created;
  }
  const int32_t result = SetOutputType(0, type.get());
  if (result != 0) {
    KELD_LOG(kKeldInfo, "[Error][CAudCapBase][SetOutputFormat]: Set Output Type Failed\n");
  } else if (started_.load()) {
    KELD_LOG(kKeldInfo,
             "[Info][CAudCapBase][SetOutputFormat]: Capture-thread is running, Reinitialize\n");
    // The device is not touched here. The capture thread sees the flag at its next wake-up, sends
    // an end of stream and reopens the device in the new format.
    reinitialise_.store(true);
  }
  return result;
}

int32_t CAudCapBase::IsLevelEnabled(uint8_t* enabled) {
  if (enabled) *enabled = LevelEnabled() ? 1 : 0;
  return 0;
}

int32_t CAudCapBase::SignalCapture() {
  wake_.Signal();
  return 0;
}

int32_t CAudCapBase::SetVirtualMicGainMode(uint32_t mode) {
  virtualGainMode_.store(mode);
  return 0;
}

int32_t CAudCapBase::SetVirtual_Mic_Gain(uint32_t volume) {
  // A value outside the range is logged and dropped; the former gain stays and the call still
  // returns 0.
  if (volume < kVirtualGainMinimum || volume > kVirtualGainMaximum) {
    KELD_LOG(kKeldInfo, "wrong param: vol: %u\n", volume);
    return 0;
  }
  // 65535 stands for unity: the lowest value, 400, gives about 0.006 and the highest, 0x1FFFE0,
  // gives 32.
  virtualGain_.store(static_cast<float>(volume) / 65535.0f);
  return 0;
}

// Restarts the pace from now, so that time spent disabled does not come out as a burst of overdue
// frames. Both events are signalled because the timer thread may be waiting on either: timerGo_
// while disabled, tickDone_ while pacing.
void CAudCapBase::ArmTimer() {
  nextTick_.store(NowMs());
  timerGo_.Signal();
  tickDone_.Signal();
}

int32_t CAudCapBase::EnableCapTimer(bool enable) {
  KELD_LOG(kKeldInfo, "[Info] EnableCapTimer %s\n", enable ? "true" : "false");
  timerEnabled_.store(enable);
  if (started_.load()) {
    KELD_LOG(kKeldInfo, "[Info] Started EnableCapTimer %s\n", enable ? "true" : "false");
    if (enable) ArmTimer();
  }
  return 0;
}

// Starts the capture thread and then the device, or the silence timer if the device does not open.
// A non-zero result means that nothing was left running by this call.
int32_t CAudCapBase::AfterStartParser() {
  if (!outType_) return -1;
  if (dump_) {
    std::fclose(dump_);
    dump_ = nullptr;
  }
  if (DeviceDumpMarkerPresent("WRITE_PCM.config")) {
    char name[64];
    TimedDumpName(name, sizeof(name), "plinth-", "-InDev_capture.pcm");
    dump_ = OpenDeviceDumpFile(name);
    if (!dump_) KELD_LOG(kKeldInfo, "[ERROR][CAudCapBase] -- open InDev_capture.pcm fail~ \n");
  }
  delivered_ = 0;
  nonZeroRun_ = 0;
  int32_t result = 0;
  {
    ScopedLock hold(lock_);
    if (!enabled_.load() || started_.load()) return 0;
    stop_.store(false);
    timelineStarted_ = false;
    // Every start begins with the timer switched off; EnableCapTimer turns it on while the node
    // runs.
    timerEnabled_.store(false);
    // This stays true when the scene or a pause needs no microphone, although no device is opened.
    // RunCycle reopens only with this flag set, so a later change of scene or state can still
    // bring the device up.
    deviceStarted_ = true;
    silentFrames_ = loudFrames_ = judgedFrames_ = 0;
    // The new thread may wake at once, but RunCycle needs lock_, so it touches no device state
    // until the block below has finished.
    if (CSysThread::Start() != 0) {
      result = keld::kCaptureStartError;
      KELD_LOG(kKeldInfo, "[WARNING][CAudCapBase]  InDev -- Input Device not available !!\n");
      meterValue_.store(0);
      return result;
    }
    SetPriorityTimeCritical();
    const int32_t scene = CurrentScene();
    const bool paused = CurrentEngineState() == E_PAUSE;
    if (SceneNeedsNoMic(scene) || paused) {
      KELD_LOG(kKeldInfo, paused ? "[CAudCapBase]: Engine Pause No need mic\n"
                                 : "[CAudCapBase]: Scene No need mic\n");
    } else {
      deviceOpenResult_.store(InitCapture());
      if (deviceOpenResult_.load() != 0) {
        // From here the node runs on silence. The timer's start result replaces the error set
        // below, so a missing device alone does not make the start fail.
        deviceStarted_ = false;
        UninitCapture();
        result = keld::kCaptureInitError;
      }
      if (deviceStarted_) {
        result = StartCapture();
        // Makes the first delivered buffer carry the stream type.
        newFormat_.store(true);
      } else {
        KELD_LOG(kKeldInfo, "[WARNING][CAudCapBase]  InDev -- Start Timer !!\n");
        nextTick_.store(NowMs());
        result = timerThread_.Start(&CAudCapBase::TimerProc, this);
        // A refused priority is not fatal: the timer runs on at normal priority.
        if (result == 0) timerThread_.SetPriorityAboveNormal();
        AddStatus(kDevStatusCaptureTimer);
        newFormat_.store(true);
      }
    }
  }
  if (result == 0) {
    started_.store(true);
    meterValue_.store(0);
    return 0;
  }
  {
    ScopedLock hold(lock_);
    // stop_ is set before the wake signal, so the woken capture thread finds it and ends instead
    // of running another cycle.
    stop_.store(true);
    if (deviceStarted_) StopCapture();
    wake_.Signal();
  }
  StopThreads();
  if (deviceStarted_) UninitCapture();
  KELD_LOG(kKeldInfo, "[WARNING][CAudCapBase]  InDev -- Input Device not available !!\n");
  meterValue_.store(0);
  return keld::kCaptureStartError;
}

// Needs stop_ set and wake_ signalled beforehand, and lock_ not held: the capture thread has to
// take lock_ to see the stop. The timer thread may be waiting on either of its events, so both are
// signalled before it is joined.
void CAudCapBase::StopThreads() {
  CSysThread::Join();
  CSysThread::Stop();
  timerGo_.Signal();
  tickDone_.Signal();
  timerThread_.Join();
  timerThread_.Stop();
}

int32_t CAudCapBase::BeforeStopParser() {
  KELD_LOG(kKeldInfo, " Started %s,SysThreadHandle %p\n", started_.load() ? "true" : "false",
           static_cast<void*>(this));
  // A start that failed halfway can leave a thread without started_ being set, so both are looked
  // at.
  if (!started_.load() && !HasThread()) {
    KELD_LOG(kKeldInfo, "Not Started\n");
    return 0;
  }
  {
    ScopedLock hold(lock_);
    stop_.store(true);
    if (deviceStarted_) StopCapture();
    wake_.Signal();
  }
  StopThreads();
  // The device is closed only after the threads have ended, so no FillBuffer can be running on it.
  UninitCapture();
  started_.store(false);
  if (dump_) {
    std::fclose(dump_);
    dump_ = nullptr;
  }
  if (CKELDEngineStat* stat = CKELDEngineStat::GetInstance()) {
    stat->facts.captureTraceBits = TraceBits();
  }
  return 0;
}

int32_t CAudCapBase::TimerProc(void* self) {
  static_cast<CAudCapBase*>(self)->RunTimer();
  return 0;
}

// Signals the capture thread each time a 20 ms frame of silence is due. The frames are counted
// from the next-tick word, which advances by exactly 20 ms per frame, so the pace never drifts.
void CAudCapBase::RunTimer() {
  while (!stop_.load()) {
    if (!timerEnabled_.load()) {
      timerGo_.Wait(kDeviceWaitForever);
      continue;
    }
    // With a next tick of 1000 and the clock at 1005 this gives 15 ms to wait; at 1020 it gives 0
    // and the frame is due. The signed cast keeps this right when the tick wraps.
    const int64_t due =
        static_cast<int64_t>(static_cast<int32_t>(nextTick_.load() + kCaptureFrameMs - NowMs()));
    if (due <= 0) {
      wake_.Signal();
      // The frame's consumer signals this after moving the next tick on. If it does not within 20
      // ms, the loop signals the capture thread again.
      tickDone_.Wait(kCaptureFrameMs);
    } else {
      tickDone_.Wait(static_cast<uint32_t>(due));
    }
  }
}

// Gives silence at the timer's pace: a whole frame when one is due, 0 bytes when it is not or the
// timer is off. RunFrame does the same itself when the device did not open.
int32_t CAudCapBase::FillBuffer(uint8_t* data, uint32_t bytes, uint32_t* word, uint32_t* buffered,
                                uint64_t* position) {
  if (word) *word = 0;
  if (position) *position = 0;
  if (buffered) *buffered = 0;
  const uint32_t next = nextTick_.load();
  if (static_cast<int32_t>(NowMs() - next) < static_cast<int32_t>(kCaptureFrameMs)) return 0;
  std::memset(data, 0, bytes);
  // Advanced from the old tick and not from the clock: a thread that wakes 45 ms after the tick
  // finds two frames due and keeps the remaining 5 ms.
  nextTick_.store(next + kCaptureFrameMs);
  tickDone_.Signal();
  return timerEnabled_.load() ? static_cast<int32_t>(bytes) : 0;
}

int32_t CAudCapBase::SysThreadProc() {
  KELD_LOG(kKeldInfo, "[INFO] CAudCapBase::SysThreadProc... \n");
  for (;;) {
    // The timeout matters even when no device is signalling: it lets the thread notice changes of
    // scene and engine state.
    const bool woke = wake_.Wait(kCaptureWakeTimeoutMs);
    const int32_t scene = CurrentScene();
    const int32_t state = CurrentEngineState();
    // A timeout while the microphone should be running means that the device has stopped
    // signalling, so it is reopened. It is normal when no microphone is needed, when the timer
    // replaces the device, or during a stop.
    if (!woke && !SceneNeedsNoMic(scene) && state != E_PAUSE && deviceStarted_ && !stop_.load()) {
      KELD_LOG(kKeldInfo,
               "scene = %d, capature is wrong, we will do reset to avoid some nosound problem\n",
               scene);
      reinitialise_.store(true);
    }
    if (scene != lastScene_) {
      KELD_LOG(kKeldInfo, "scene changed %d -> %d, reset capture to avoid some problem\n",
               lastScene_, scene);
      reinitialise_.store(true);
      lastScene_ = scene;
    }
    // Only entering or leaving the pause matters; other state changes leave the device alone.
    if ((state == E_PAUSE) != (lastEngineState_ == E_PAUSE)) {
      KELD_LOG(kKeldInfo, "engine state changed %d -> %d, reset capture to avoid some problem\n",
               lastEngineState_, state);
      reinitialise_.store(true);
    }
    lastEngineState_ = state;
    if (RunCycle() != 0) return 0;
  }
}

// One wake-up: the stop flag, a pending reopening, or up to eleven frames. Non-zero ends the
// thread.
int32_t CAudCapBase::RunCycle() {
  ScopedLock hold(lock_);
  if (stop_.load()) {
    SendEndOfStream();
    return 1;
  }
  if (reinitialise_.load()) {
    KELD_LOG(kKeldInfo, "[INFO][CAudCapBase]: Out Format Change, Reinitialize Device\n");
    // The next node gets its end of stream before the device closes, so it does not join frames
    // from before and after the gap.
    SendEndOfStream();
    reinitialise_.store(false);
    // On the silence timer there is no device to reopen; the request then ends with the end of
    // stream.
    if (deviceStarted_ && HandleFormatChange() != 0) {
      KELD_LOG(kKeldInfo, "[Error][CAudCapBase]: HandleFormatChange Failed\n");
      return 1;
    }
    return 0;
  }
  for (uint32_t frame = 0;; ++frame) {
    bool endThread = false;
    const bool more = RunFrame(frame, &endThread);
    if (endThread) return 1;
    if (!more) return 0;
  }
}

// One frame: true when the next frame of the same cycle may follow.
bool CAudCapBase::RunFrame(uint32_t frameIndex, bool* endThread) {
  if (stop_.load()) {
    SendEndOfStream();
    *endThread = true;
    return false;
  }
  // Allows another frame for the indexes 0 to 9 and stops at 10. This bounds how long one wake-up
  // holds lock_, also when no output buffer can be had and the cycle keeps retrying.
  const auto counted = [&] {
    if (frameIndex + 1 > kMaxFramesPerCycle) {
      KELD_LOG(kKeldInfo, "[Warning] InDev -- NotifyBuffer runs too slow.\n");
      return false;
    }
    return true;
  };
  AVScopePtr<CDatBuf> buffer;
  if (!notify() || notify()->AllocOutBuf(0, &buffer) != 0 || !buffer) return counted();
  const uint32_t frameBytes = outType_ ? outType_->BytesPerFrameDuration() : 0;
  if (!buffer->block() || frameBytes == 0 || buffer->capacity() < frameBytes) return false;
  uint8_t* data = buffer->data();
  uint32_t n = 0;
  uint32_t buffered = 0;
  if (deviceStarted_) {
    uint32_t word = 0;
    n = static_cast<uint32_t>(
        std::max(0, FillBuffer(data, frameBytes, &word, &buffered, &devicePosition_)));
  } else {
    devicePosition_ = 0;
    const uint32_t next = nextTick_.load();
    // Not yet due. Returning false ends the cycle, so overdue frames are made up one after another
    // until this test holds.
    if (static_cast<int32_t>(NowMs() - next) < static_cast<int32_t>(kCaptureFrameMs)) return false;
    std::memset(data, 0, frameBytes);
    nextTick_.store(next + kCaptureFrameMs);
    tickDone_.Signal();
    n = timerEnabled_.load() ? frameBytes : 0;
  }
  if (n == 0) return false;
  n = std::min(n, frameBytes);
  // The external source replaces the samples but not the pace: it is read only after the device or
  // the timer has produced something. A failed read becomes silence, and the frame is a full one
  // however little the device gave.
  if (IExternalCaptureSource* external = g_external.load(); external && external->Enabled()) {
    if (external->ReadFrame(data, frameBytes, rate_, channels_, 16) != 0) {
      std::memset(data, 0, frameBytes);
    }
    n = frameBytes;
  }
  buffer->SetLength(n);
  Timestamp(buffer.get(), buffered);
  ++delivered_;
  // Written before Measure, so the dump holds the samples without DC removal or any gain.
  if (dump_) std::fwrite(data, 1, n, dump_);
  DumpPcmIfEnabled(data, 2, n / 2, "indev", 0);
  Measure(buffer.get());
  // The exchange marks exactly one buffer per change. It has to come after Timestamp, which
  // assigns the flags afresh and would wipe the mark.
  if (newFormat_.exchange(false)) {
    buffer->flags |= DBF_TYPE_CHANGED;
    buffer->SetStrmType(outType_.get());
  }
  notify()->Deliver(0, buffer.get());
  const uint32_t now = NowMs();
  // The first frame after a start has no earlier delivery to compare with, and delivered_ already
  // counts the present frame.
  if (delivered_ > 1 && now - lastDeliveryMs_ > kLateDeliveryMs) {
    KELD_LOG(kKeldInfo, "[CAudCapBase][ERROR] NotifyBuffer interval: %u\n", now - lastDeliveryMs_);
  }
  lastDeliveryMs_ = now;
  return counted();
}

void CAudCapBase::SendEndOfStream() {
  AVScopePtr<CDatBuf> buffer;
  if (!notify() || notify()->AllocOutBuf(0, &buffer) != 0 || !buffer) return;
  buffer->SetBlock(nullptr, 0, 0);
  buffer->flags = DBF_EOS;
  const uint32_t now = NowMs();
  // The guard keeps the subtraction from wrapping below zero in the first 20 ms of the clock.
  buffer->arrivalTickMs = now > kCaptureFrameMs ? now - kCaptureFrameMs : now;
  notify()->Deliver(0, buffer.get());
}

// Runs on the capture thread with lock_ held. A non-zero result ends that thread.
int32_t CAudCapBase::HandleFormatChange() {
  const auto fail = [](const char* text) {
    KELD_LOG(kKeldInfo, "[Error][CAudCapBase][HandleFormatChange]: %s\n", text);
    return -1;
  };
  // These two also run when no device was opened, for example on leaving a pause. A derived class
  // has to return 0 from both in that case, or the reopening stops here.
  if (StopCapture() != 0) return fail("StopCapture Failed");
  if (UninitCapture() != 0) return fail("UninitCapture Failed");
  if (CurrentEngineState() == E_PAUSE) {
    // Used only for its log line. Staying closed counts as success, and the next change of scene
    // or state comes back here.
    fail("Engine Pause No need mic");
    return 0;
  }
  if (SceneNeedsNoMic(CurrentScene())) {
    fail("Scene No need mic");
    return 0;
  }
  deviceOpenResult_.store(InitCapture());
  if (deviceOpenResult_.load() != 0) return fail("InitCapture Failed");
  if (StartCapture() != 0) return fail("StartCapture Failed");
  newFormat_.store(true);
  return 0;
}

uint64_t CAudCapBase::Duration(uint32_t bytes) const {
  if (!outType_ || outType_->BlockAlign() == 0) return 0;
  // Multiplying before dividing keeps the fraction until the end. In units of 100 ns, 1920 bytes
  // of 48000 Hz mono are 960 samples, or 200000.
  return uint64_t{bytes} / outType_->BlockAlign() * outType_->RateDenominator() /
         outType_->RateNumerator();
}

// Gives the buffer two times. timeStamp is a running sum of durations and therefore free of
// jitter; captureTime is measured from the clock for each frame.
void CAudCapBase::Timestamp(CDatBuf* buffer, uint32_t buffered) {
  const uint64_t now =
      context() ? context()->MediaTimeNow() : SystemClock().NowMs() * uint64_t{10000};
  // Bytes still queued in the device were recorded after this frame, so they are subtracted along
  // with its own length. The result is the moment when the frame's first sample was captured.
  const int64_t captureTime =
      static_cast<int64_t>(now) - static_cast<int64_t>(Duration(buffer->length() + buffered));
  bool reset = false;
  CKELDEngineStat* stat = CKELDEngineStat::GetInstance();
  if (stat && stat->RenderDeviceReset()) {
    KELD_LOG(kKeldInfo, "%s : %s\n", "CKELDEngineStat::OnReportRndDevReset", "false");
    stat->OnReportRndDevReset(false);
    timelineStarted_ = false;
    // Forgetting the old timeline allows the new one to begin earlier than the last timestamp.
    timelineSet_ = false;
    reset = true;
    KELD_LOG(kKeldInfo, "[Info][Indev]:poslook RndDev Reset .. \n");
  }
  if (!timelineStarted_) {
    // After a restart the timeline only jumps forward. If the measured time is not beyond
    // runningTs_, stamping goes on from there and never runs backwards.
    if (!timelineSet_ || captureTime > static_cast<int64_t>(runningTs_)) {
      if (captureTime < 0) {
        runningTs_ = 0;
        KELD_LOG(kKeldInfo, "[Info][Indev]:poslook RndDev Reset 2, m_nTS:%lld.. \n",
                 static_cast<long long>(captureTime));
      } else {
        runningTs_ = static_cast<uint64_t>(captureTime);
        KELD_LOG(kKeldInfo, "[Info][Indev]:poslook RndDev Reset 1, nTS:%lld \n",
                 static_cast<long long>(captureTime));
      }
    }
    timelineStarted_ = true;
    timelineSet_ = true;
  }
  buffer->timeStamp = runningTs_;
  buffer->captureTime = static_cast<uint64_t>(std::max<int64_t>(0, captureTime));
  // The echo canceller finds the played reference of this frame by this time, on the render
  // clock; without it every frame would be matched against silence.
  buffer->arrivalTime = buffer->captureTime;
  buffer->arrivalTickMs = NowMs();
  runningTs_ += Duration(buffer->length());
  buffer->flags = reset ? kCapturedAfterResetFlags : kCapturedFrameFlags;
}

// The order of the steps matters. The peak for captureLevel is taken from the raw samples, the
// meter sees them after DC removal and digital gain, and the level estimate also sees the virtual
// gain.
void CAudCapBase::Measure(CDatBuf* buffer) {
  auto* samples = reinterpret_cast<int16_t*>(buffer->data());
  const uint32_t n = buffer->length() / 2;
  if (judgedFrames_ < kSilenceJudgedFrames) {
    bool silent = false;
    IsSilent({buffer->data(), buffer->length()}, &silent);
    ++(silent ? silentFrames_ : loudFrames_);
    // Of 500 frames at most 45 may be loud: 45 * 10 = 450 is below 455, while 46 * 10 = 460 is not
    // below 454. The test runs once per start.
    if (++judgedFrames_ == kSilenceJudgedFrames && loudFrames_ * 10 < silentFrames_) {
      AddStatus(kDevStatusCaptureSilent);
    }
  }
  const bool zero = AllZero(samples, n);
  if (zero) nonZeroRun_ = 0;
  // An all-zero frame is itself counted, so it leaves 1 and the 29 non-zero frames after it reach
  // 30. The estimator then starts afresh, and 31 keeps this from repeating until the next all-zero
  // frame.
  if (nonZeroRun_ < kNonZeroRunReset && ++nonZeroRun_ == kNonZeroRunReset) {
    if (volNorm_) {
      VolNorm_ResetState(volNorm_.get());
      volNorm_->config.channels = static_cast<int32_t>(channels_);
      volNorm_->config.sampleRate = static_cast<int32_t>(rate_);
      VolNorm_InitInternal(volNorm_.get());
    }
    nonZeroRun_ = kNonZeroRunReset + 1;
  }
  const float peakDb = LevelDetector_FrameMax(&levelDetector_, samples, static_cast<int32_t>(n));
  DcRemover_Process(&dc_, samples, static_cast<int32_t>(n), static_cast<int32_t>(channels_),
                    samples);
  CaptureSharedValues& shared = CaptureShared();
  // A loud far end or a nearly clipping near end starts the hold again at 99 frames, about two
  // seconds with one capture node. The estimate then does not learn from echo or overload.
  if (shared.farEndLevelDb.load() > -16.0f || peakDb > -2.3f) {
    g_hold_countdown.store(kHoldFrames);
  } else if (g_hold_countdown.load() > 0) {
    g_hold_countdown.fetch_sub(1);
  }
  ApplyDigitalGain(buffer);
  UpdateMeter(buffer);
  ApplyVirtualGain(buffer);
  const float k =
      shared.prepModeWord.load() == 1 ? 0.0f : static_cast<float>(shared.echoNsFlag.load());
  if (volNorm_) {
    // The estimate moves only on a non-zero frame, after the run above and with the hold expired.
    // Otherwise the last floor is published again if it lies between -80 and -21, and -90 if not.
    if (!zero && nonZeroRun_ >= kNonZeroRunReset && g_hold_countdown.load() == 0) {
      VolNorm_MeasurePeak(volNorm_.get(), samples, static_cast<int32_t>(n));
      shared.captureLevelDb.store(volNorm_->peakFloor.value - 20.0f * k);
    } else {
      const float v = volNorm_->peakFloor.value;
      shared.captureLevelDb.store(v > -80.0f && v < -21.0f ? v - 20.0f * k : -90.0f);
    }
  }
  // Hundredths of a dB below zero, as a positive number: -23.5 gives 2350, and anything under -110
  // gives 11000.
  buffer->captureLevel = static_cast<uint32_t>(std::max(-110.0f, peakDb) * -100.0f);
  buffer->captureLevelTag = kCaptureLevelTag;
}

// Mode 0 is off, 1 clears saturateOnly and 2 sets it; another value keeps the last choice. The
// samples are processed in place.
void CAudCapBase::ApplyVirtualGain(CDatBuf* buffer) {
  const uint32_t mode = virtualGainMode_.load();
  if (mode == 0 || !virtualGainStage_) return;
  if (mode == 1) virtualGainStage_->saturateOnly = 0;
  if (mode == 2) virtualGainStage_->saturateOnly = 1;
  virtualGainStage_->inputGain[0] = virtualGain_.load();
  auto* samples = reinterpret_cast<int16_t*>(buffer->data());
  const auto n = static_cast<int32_t>(std::min<uint32_t>(buffer->length() / 2, kDrcMaxSamples));
  const int16_t* inputs[1] = {samples};
  Drc_Process(virtualGainStage_.get(), inputs, n, samples, nullptr);
}

int32_t CAudCapBase::ApplyDigitalGain(CDatBuf* buffer) {
  const float g = GetGain();
  if (g == 1.0f || !buffer || !buffer->data()) return 0;
  auto* samples = reinterpret_cast<int16_t*>(buffer->data());
  for (uint32_t i = 0; i < buffer->length() / 2; ++i) {
    // Clamped before the cast, since a float outside the 16-bit range has no defined conversion:
    // 20000 at gain 2 becomes 32767.
    samples[i] = static_cast<int16_t>(
        std::min(32767.0f, std::max(-32768.0f, static_cast<float>(samples[i]) * g)));
  }
  return 0;
}

void CAudCapBase::UpdateMeter(CDatBuf* buffer) {
  const auto* samples = reinterpret_cast<const int16_t*>(buffer->data());
  const uint32_t peak = samples ? PeakOf(samples, buffer->length() / 2) : 0;
  UpdateLevel(peak);
  const auto value = static_cast<int16_t>(std::min(32767.0f, Level()));
  meterValue_.store(value);
  // Read before Add, which may close the window, so that the settings land in the slot of the
  // window this frame belongs to.
  const uint32_t w = meter_.window();
  CaptureSharedValues& shared = CaptureShared();
  slotVolume_[w] = static_cast<int32_t>(shared.meterVolume.load() * 100.0f);
  slotBoost_[w] = shared.meterBoost.load();
  slotDigitalGain_[w] = shared.meterDigitalGain.load();
  const MeterWindows::Step step = meter_.Add(value);
  if (step == MeterWindows::Step::kNone) return;
  if (CKELDEngineStat* stat = CKELDEngineStat::GetInstance()) {
    stat->onReportDevMeter(meter_.ClosedWindowMax());
  }
  if (!g_first_meter_logged.exchange(true)) {
    KELD_LOG(kKeldInfo, " FirstCapMeter %d\n", meter_.ClosedWindowMax());
  }
  // The log line needs all five slots, so it waits until a whole round is closed.
  if (step != MeterWindows::Step::kRoundClosed) return;
  const int16_t* m = meter_.Round();
  KELD_LOG(kKeldInfo,
           "[INFO]InDevMeter:%d,%d,%d,%d,%d Volume:%d,%d,%d,%d,%d Boost:%.1f,%.1f,%.1f,%.1f,%.1f "
           "DigitalGain :%.1f,%.1f,%.1f,%.1f,%.1f\n",
           m[0], m[1], m[2], m[3], m[4], slotVolume_[0], slotVolume_[1], slotVolume_[2],
           slotVolume_[3], slotVolume_[4], static_cast<double>(slotBoost_[0]),
           static_cast<double>(slotBoost_[1]), static_cast<double>(slotBoost_[2]),
           static_cast<double>(slotBoost_[3]), static_cast<double>(slotBoost_[4]),
           static_cast<double>(slotDigitalGain_[0]), static_cast<double>(slotDigitalGain_[1]),
           static_cast<double>(slotDigitalGain_[2]), static_cast<double>(slotDigitalGain_[3]),
           static_cast<double>(slotDigitalGain_[4]));
  if (CKELDEngineStat* stat = CKELDEngineStat::GetInstance()) {
    stat->IndevMeter(m[0], m[1], m[2], m[3], m[4]);
  }
  KELD_LOG(kKeldInfo, "Cap bufferd Size = %d\n", GetBufferedSize());
}
