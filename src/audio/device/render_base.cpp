/*
 * Plays 16-bit PCM from a single render thread, which runs one of three loops chosen as it starts.
 * In pull mode the thread asks the graph for frames whenever the device holds less than
 * `targetFill_` bytes, or once per 20 ms tick when no device could be opened. In push mode
 * ProcessInput queues buffers and the thread drains them, pre-filling the device before starting
 * it and playing it out after the end of the stream. Pull mode starts and stops in
 * AfterStartParser and BeforeStopParser, push mode in StartParser and StopParser. `renderClock_`,
 * `pushSilence_` and the bytes queued in the device together give the play position.
 */
#include "audio/device/render_base.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "audio/device/device_dump.h"
#include "audio/graph/log.h"
#include "audio/graph/parser_context.h"
#include "audio/graph/result.h"
#include "audio/monitor/data_observer.h"
#include "audio/monitor/engine_stat.h"
#include "platform/os/clock.h"

namespace {

// GetInputType offers the rates in this order, two rows each, and CheckType accepts no others.
// `kRenderFormatRows` must not exceed twice the number of entries, since the row index is halved
// to index this array.
constexpr uint32_t kFormatRates[] = {48000, 44100, 32000, 22050, 24000,  16000, 12000,
                                     8000,  9600,  88200, 96000, 176400, 192000};
// At 20 ms a frame this covers 10 seconds of played audio.
constexpr uint32_t kSilenceJudgedFrames = 500;
constexpr uint32_t kSlowPullMs = 61;
constexpr uint32_t kSlowCycleMs = 60;
// After a stall longer than this the write pace starts afresh instead of catching up.
constexpr uint32_t kPaceCatchUpLimitMs = 200;
constexpr uint32_t kPulledFlags = 4;
// Gains this close to 1 skip the gain stage, so the samples pass through unchanged. One volume
// step below 100 is already 0.966, well outside it.
constexpr float kUnityTolerance = 0.001f;

// Indexed by the numeric value of RenderState, so the order must follow that enum. The padding
// keeps the log columns aligned.
const char* const kStateNames[] = {"STOPPED ", "STARTING", "STARTED ", "STOPPING"};
// Shared by all render nodes in the process: the first meter value is logged once, not once per
// node.
std::atomic<bool> g_first_meter_logged{false};

// Built on first use; C++ makes that initialisation thread-safe. Entry 0 stays 0.0 (mute) and
// entry 100 is exactly 1.0.
const std::array<float, kRenderVolumeSteps>& VolumeTable() {
  static const std::array<float, kRenderVolumeSteps> table = [] {
    std::array<float, kRenderVolumeSteps> t{};
    for (uint32_t i = 1; i < kRenderVolumeSteps; ++i) {
      // Steps are 0.3 dB up to 100 and 0.12 dB above it. Volume 80 is (80 - 100) * 0.3 = -6 dB, a
      // gain of 0.501187.
      const double stepDb = i <= 100 ? 0.3 : 0.12;
      const double gain = std::pow(10.0, (static_cast<double>(i) - 100.0) * stepDb / 20.0);
      // Six decimals still keep neighbouring steps apart, even at the quiet end near 0.033, so the
      // table rises strictly. GetVolume's search depends on that.
      t[i] = static_cast<float>(std::round(gain * 1e6) / 1e6);
    }
    return t;
  }();
  return table;
}

// A missing buffer counts as a peak of 0, which is how Meter records a silent frame.
uint32_t PeakOf(const CDatBuf* buffer) {
  if (!buffer || !buffer->data()) return 0;
  const auto* s = reinterpret_cast<const int16_t*>(buffer->data());
  uint32_t peak = 0;
  for (uint32_t i = 0; i < buffer->length() / 2; ++i) {
    // Widened to 32 bits first, because -32768 has no positive counterpart in 16 bits. The peak
    // can therefore be 32768.
    peak = std::max(peak, static_cast<uint32_t>(std::abs(static_cast<int32_t>(s[i]))));
  }
  return peak;
}

}  // namespace

// Volumes past the end of the table give the gain of its last step.
float RenderVolumeGain(uint32_t volume) {
  return VolumeTable()[std::min(volume, kRenderVolumeSteps - 1)];
}

CAudRndBase::CAudRndBase(const char* name) : CRndBase(name) {
  CSysThread::SetName(name);
  ticker_.SetName("RndTicker");
  // A provisional format, so that frame sizes are defined before the graph sets one. A frame is
  // 48000 * 4 bytes / 50 = 3840 bytes.
  CPCMStrmType::CreatePCM(&inType_, 48000, 2, 16, kFrame20msUnits);
  targetFill_ = static_cast<uint32_t>(inType_->BytesPerFrameDuration() * kRenderTargetFillMs /
                                      kRenderFrameMs);
  gainStage_.Set(48000, 2, 1.0f);
  // The observer takes the host's own capture only once playout runs.
  if (CKELDDataObserver* observer = CKELDDataObserver::GetInstanceIfCreated()) {
    started.Connect(observer, &CKELDDataObserver::SetSystemPlayReady);
  }
}

CAudRndBase::~CAudRndBase() {
  // The flag goes up before the signals: a thread that woke and still read false would go back to
  // waiting.
  stop_.store(true);
  wake_.Signal();
  tickerStop_.Signal();
  // Both threads use this node: they end before any of it goes, however long that takes.
  ticker_.Join();
  ticker_.Stop();
  CSysThread::Join();
  CSysThread::Stop();
  // The render thread writes to these files, so they close only after it has been joined.
  CloseDumps();
  queue_.Clear();
}

// Milliseconds cut to 32 bits, which wrap after about 49.7 days. Compare two values by their
// difference, as PullLoop does, not by their size.
uint32_t CAudRndBase::NowMs() const {
  const IClock& clock = context() ? context()->tickClock() : SystemClock();
  return static_cast<uint32_t>(clock.NowMs());
}

uint32_t CAudRndBase::InputFrameBytes() const {
  return inType_ ? inType_->BytesPerFrameDuration() : 0;
}

// Whole sample blocks only: with 4-byte blocks, 3842 bytes count as 960 blocks and the last two
// bytes are ignored. Multiplying before dividing keeps the precision. Gives 0 while no format is
// set.
uint64_t CAudRndBase::BytesToDuration(uint64_t bytes) const {
  if (!inType_ || inType_->BlockAlign() == 0) return 0;
  return bytes / inType_->BlockAlign() * inType_->RateDenominator() / inType_->RateNumerator();
}

void CAudRndBase::SetState(RenderState state) {
  const RenderState old = state_.exchange(state);
  KELD_LOG(kKeldInfo, "[INFO][CAudRndBase] -- State Change [%s -> %s]\n",
           kStateNames[static_cast<uint32_t>(old)], kStateNames[static_cast<uint32_t>(state)]);
}

int32_t CAudRndBase::GetInputType(uint32_t pin, uint32_t index, AVScopePtr<CParStrmType>* out) {
  if (pin != 0) return keld::kInvalidArgument;
  if (index >= kRenderFormatRows) return keld::kNoMoreItems;
  if (!out) return keld::kNullPointer;
  AVScopePtr<CPCMStrmType> type;
  // Even rows are stereo and odd rows mono: row 0 is 48000 Hz stereo, row 5 is 32000 Hz mono.
  if (CPCMStrmType::CreatePCM(&type, kFormatRates[index / 2], index % 2 == 0 ? 2 : 1, 16,
                              kFrame20msUnits) != 0) {
    return -1;
  }
  *out = std::move(type);
  return 0;
}

int32_t CAudRndBase::CheckType(CParStrmType* type) {
  // Null passes, because SetInputType takes it as a request to clear the format.
  if (!type) return 0;
  if (!type->IsAudioPcm()) return -1;
  const AudioFormat* f = type->GetAudioFormatPtr();
  if (f->bitsPerSample != 16 || (f->channels != 1 && f->channels != 2)) return -1;
  return std::find(std::begin(kFormatRates), std::end(kFormatRates), f->sampleRate) !=
                 std::end(kFormatRates)
             ? 0
             : -1;
}

int32_t CAudRndBase::SetInputType(uint32_t pin, CParStrmType* type) {
  if (pin != 0) return keld::kInvalidArgument;
  const int32_t checked = CheckType(type);
  if (checked != 0) return checked;
  // `inType_` and `info_` change under one lock, so GetRenderInfo does not copy a half-updated
  // format. HandleFormatChange gets here with this lock already held by the same thread, so it
  // must allow re-entry.
  ScopedLock hold(formatLock_);
  if (!type) {
    inType_.reset();
    return 0;
  }
  // The node keeps its own copy and replaces `inType_` only once that copy exists; a failure
  // leaves the old format in force.
  AVScopePtr<CPCMStrmType> copy;
  if (CPCMStrmType::CreateCopy(&copy, type) != 0 || !copy) return keld::kOutOfMemory;
  inType_ = std::move(copy);
  const AudioFormat* f = inType_->GetAudioFormatPtr();
  info_.sampleRate = f->sampleRate;
  info_.channels = f->channels;
  info_.bits = f->bitsPerSample;
  if (CKELDEngineStat* stat = CKELDEngineStat::GetInstance()) {
    stat->onReportPCMStrmType(kPcmPointPlayout, f->sampleRate, f->channels);
  }
  return 0;
}

int32_t CAudRndBase::EnumInStrmMode(uint32_t pin, uint32_t index, uint32_t* mode) {
  if (pin != 0) return keld::kInvalidArgument;
  if (index > 1) return keld::kNoMoreItems;
  if (!mode) return keld::kNullPointer;
  *mode = index == 0 ? PAR_STRM_MODE_PULL : PAR_STRM_MODE_PUSH;
  return 0;
}

int32_t CAudRndBase::SetInStrmMode(uint32_t pin, uint32_t mode) {
  if (pin != 0) return keld::kInvalidArgument;
  // PAR_STRM_MODE_NONE keeps the current mode and still succeeds. The mode should not change
  // between start and stop: the render thread picks its loop by it once, and the stop methods use
  // it to decide which of them acts.
  if (mode != PAR_STRM_MODE_NONE) mode_.store(mode);
  return 0;
}

int32_t CAudRndBase::GetInAllocProps(uint32_t pin, AllocProps* out) {
  if (pin != 0) return keld::kInvalidArgument;
  if (!out) return keld::kNullPointer;
  const auto frame = static_cast<int64_t>(InputFrameBytes());
  const int64_t perSecond = frame * (1000 / kRenderFrameMs);
  // Rounds up to the number of frames that, with the device buffer, cover one second. With
  // 3840-byte frames and a 38400-byte device buffer, (192000 + 3840 - 38400 - 1) / 3840 gives 40.
  // A device buffer of a second or more brings this to zero or below, hence the floor of 1 that
  // follows.
  int64_t count = frame > 0 ? (perSecond + frame - GetDeviceBufferBytes() - 1) / frame : 1;
  *out = AllocProps{static_cast<uint32_t>(std::max<int64_t>(1, count)),
                    static_cast<uint32_t>(frame), 0};
  return 0;
}

int32_t CAudRndBase::GetVolume(uint32_t* volume) {
  if (!volume) return -1;
  const float gain = playoutGain_.load();
  if (gain <= 0.0f) {
    *volume = 0;
    return 0;
  }
  const auto& table = VolumeTable();
  *volume = kRenderVolumeSteps - 1;
  // Finds the lowest step whose gain is not below the current one. A gain of 0.5 gives 80, since
  // step 79 is 0.484 and step 80 is 0.501. Gains stored by SetVolume come from the same table, so
  // they match exactly.
  for (uint32_t i = 0; i < kRenderVolumeSteps; ++i) {
    if (table[i] >= gain) {
      *volume = i;
      break;
    }
  }
  return 0;
}

int32_t CAudRndBase::SetVolume(uint32_t volume) {
  // The render thread's gain stage picks the new gain up with its next frame.
  playoutGain_.store(RenderVolumeGain(volume));
  return 0;
}

int32_t CAudRndBase::SetSilentOutput() {
  // From here on ProcessInput zeroes the buffers pushed to it.
  silentOutput_.store(true);
  return 0;
}

// Makes one frame of zeros in the current format. `silence_` stays null when there is no format or
// no memory, so it has to be tested before use.
void CAudRndBase::RecreateSilence() {
  silence_.reset();
  const uint32_t bytes = InputFrameBytes();
  if (bytes > 0 && CDatBlk::Create(&silence_, bytes) == 0) std::memset(silence_->data(), 0, bytes);
  // The target is counted in bytes, so it must be worked out again whenever the format changes:
  // the same time at 16000 Hz mono takes a sixth of the bytes of 48000 Hz stereo.
  targetFill_ = bytes * (kRenderTargetFillMs / kRenderFrameMs);
}

void CAudRndBase::OpenVolumeDumps() {
  volumeDump_ = DeviceDumpMarkerPresent("dumpvol.config");
  if (!volumeDump_ || !inType_) return;
  const AudioFormat* f = inType_->GetAudioFormatPtr();
  char name[64];
  std::snprintf(name, sizeof(name), "beforeVolAdjust_%u_%u.pcm", f->sampleRate, f->channels);
  // A file still open from an earlier start is kept; opening another over it would lose the
  // handle.
  if (!beforeVolumeDump_) beforeVolumeDump_ = OpenDeviceDumpFile(name);
  std::snprintf(name, sizeof(name), "afterVolAdjust_%u_%u.pcm", f->sampleRate, f->channels);
  if (!afterVolumeDump_) afterVolumeDump_ = OpenDeviceDumpFile(name);
}

void CAudRndBase::CloseDumps() {
  // Goes through the members' addresses so that each one is nulled after closing, which makes a
  // second call harmless.
  for (std::FILE** f : {&rendDump_, &beforeVolumeDump_, &afterVolumeDump_}) {
    if (*f) std::fclose(*f);
    *f = nullptr;
  }
}

int32_t CAudRndBase::AfterStartParser() {
  // Push mode is started by StartParser instead.
  if (mode_.load() != PAR_STRM_MODE_PULL) return 0;
  if (rendDump_) std::fclose(rendDump_);
  rendDump_ = nullptr;
  if (DeviceDumpMarkerPresent("WRITE_PCM.config")) {
    char name[64];
    TimedDumpName(name, sizeof(name), "", "-OutDev_rend.pcm");
    rendDump_ = OpenDeviceDumpFile(name);
    if (!rendDump_) KELD_LOG(kKeldInfo, "[ERROR][CAudRndBase] -- open OutDev_rend.pcm fail~ \n");
  }
  ResetPlayPosition();
  endOfStream_ = false;
  RecreateSilence();
  // `stop_` and `deviceReady_` must be settled before the thread starts, because SysThreadProc
  // reads `deviceReady_` once to choose between PullLoop and TimerLoop.
  stop_.store(false);
  meterValue_.store(0);
  deviceReady_.store(1);
  // A failed device does not fail the start: the node goes on pulling on a timer, so the graph
  // keeps running at its normal pace without sound.
  if (InitDevice() != 0) {
    deviceReady_.store(0);
    KELD_LOG(kKeldInfo, "[Error][CAudRndBase]InitDevice err: %X\n", TraceBits());
  }
  bool ok = CSysThread::Start() == 0;
  if (ok) SetPriorityTimeCritical();
  const bool timer = deviceReady_.load() == 0;
  if (timer) {
    KELD_LOG(kKeldInfo, "[WARNING][CAudRndBase]  OutDev -- Start Timer !!\n");
    // The ticker is started even when the render thread was not, so the failure path below can end
    // both in the same way. `ok` stays true only if both started.
    ok = ticker_.Start(&CAudRndBase::TickerProc, this) == 0 && ok;
    ticker_.SetPriorityAboveNormal();
    AddStatus(kDevStatusRenderTimer);
  }
  if (ok) {
    ScopedLock hold(formatLock_);
    info_.reserved[0] = info_.reserved[1] = info_.reserved[2] = 0;
    info_.silenceDuration = 0;
    info_.delay = 0;
    started_.store(1);
  } else {
    KELD_LOG(kKeldInfo, "[WARNING][CAudRndBase]  OutDev -- Output Device is not available !!\n");
    StopRenderThreads(timer);
  }
  if (timer) UninitDevice();
  paddingOverride_.store(true);
  started.Emit();
  // Timer mode is a working start; a render or ticker thread that could not run is not.
  return ok ? 0 : keld::kRendererStartError;
}

// Ends the render thread and, in timer mode, the ticker. It joins them, so it must be called from
// neither.
void CAudRndBase::StopRenderThreads(bool timer) {
  stop_.store(true);
  wake_.Signal();
  CSysThread::Join();
  CSysThread::Stop();
  if (timer) {
    tickerStop_.Signal();
    ticker_.Join();
    ticker_.Stop();
  }
}

int32_t CAudRndBase::BeforeStopParser() {
  const bool pull = mode_.load() == PAR_STRM_MODE_PULL;
  KELD_LOG(kKeldInfo, " Started %s,SysThreadHandle %p StrmMode %s %s\n",
           started_.load() ? "true" : "false", static_cast<void*>(this), pull ? "Pull" : "Push",
           __func__);
  if (!pull) {
    KELD_LOG(kKeldInfo, "m_nARBStrmMode != PAR_STRM_MODE_PULL\n");
    return 0;
  }
  // A thread may exist although `started_` is 0, so both are checked before deciding that there is
  // nothing to stop.
  if (!started_.load() && !HasThread()) {
    KELD_LOG(kKeldInfo, "Not Started\n");
    return 0;
  }
  // `deviceReady_` tells which kind of start took place: 0 means the ticker is running and the
  // device was already released.
  const bool ready = deviceReady_.load() != 0;
  StopRenderThreads(!ready);
  // Released only after the render thread has ended, since that thread writes to the device and
  // stops it on its way out.
  if (ready) UninitDevice();
  silence_.reset();
  started_.store(0);
  endOfStream_ = false;
  if (rendDump_) std::fclose(rendDump_);
  rendDump_ = nullptr;
  KELD_LOG(kKeldInfo, "poslook, CAudRndBase::BeforeStopParser......\n");
  return 0;
}

int32_t CAudRndBase::StartParser() {
  // Done in both modes; the rest of this method is for push mode alone.
  OpenVolumeDumps();
  if (mode_.load() == PAR_STRM_MODE_PULL) return 0;
  ResetPlayPosition();
  endOfStream_ = false;
  RecreateSilence();
  stop_.store(false);
  const int32_t init = InitDevice();
  // Unlike pull mode, push mode has no timer to fall back on, so a failed device fails the start.
  if (init != 0) return init;
  deviceReady_.store(1);
  {
    ScopedLock hold(formatLock_);
    info_.reserved[0] = info_.reserved[1] = info_.reserved[2] = 0;
    info_.silenceDuration = 0;
    info_.delay = 0;
  }
  if (CSysThread::Start() != 0) {
    UninitDevice();
    return keld::kRendererInitError;
  }
  SetPriorityTimeCritical();
  started_.store(1);
  return 0;
}

int32_t CAudRndBase::StopParser() {
  if (mode_.load() == PAR_STRM_MODE_PULL || !started_.load()) return 0;
  StopRenderThreads(false);
  UninitDevice();
  silence_.reset();
  started_.store(0);
  endOfStream_ = false;
  if (CKELDEngineStat* stat = CKELDEngineStat::GetInstance()) {
    stat->facts.renderTraceBits = TraceBits();
  }
  return 0;
}

int32_t CAudRndBase::TickerProc(void* self) {
  static_cast<CAudRndBase*>(self)->RunTicker();
  return 0;
}

// Wakes the render thread every 20 ms. The ticks are counted from the start, so a late wake-up
// shortens the next wait instead of shifting every later tick.
void CAudRndBase::RunTicker() {
  uint64_t next = SystemClock().NowMs() + kRenderFrameMs;
  while (!stop_.load()) {
    const uint64_t now = SystemClock().NowMs();
    // A true result means `tickerStop_` was signalled, and the loop test then sees `stop_`. A
    // timeout means the tick is due. A tick already overdue is sent without waiting.
    if (next > now && tickerStop_.Wait(static_cast<uint32_t>(next - now))) continue;
    if (stop_.load()) break;
    wake_.Signal();
    next += kRenderFrameMs;
    // After a 100 ms delay the five missed ticks follow at once. After several seconds they would
    // come as a long burst, so the schedule restarts from now.
    if (SystemClock().NowMs() > next + kPaceCatchUpLimitMs) {
      next = SystemClock().NowMs() + kRenderFrameMs;
    }
  }
}

int32_t CAudRndBase::SysThreadProc() {
  if (mode_.load() != PAR_STRM_MODE_PULL) return PushLoop();
  return deviceReady_.load() ? PullLoop() : TimerLoop();
}

// Gets a buffer from the graph and has it filled. PlayNextFrame tells the two failures apart by
// the pointer: no buffer at all, or a buffer without audio.
int32_t CAudRndBase::PullNextFrame(AVScopePtr<CDatBuf>* out) {
  if (!notify() || notify()->AllocInBuf(0, out) != 0 || !*out) return -1;
  CDatBuf* buffer = out->get();
  // The frame is stamped with the time at which the last one written ended.
  buffer->timeStamp = renderClock_.load();
  buffer->flags = kPulledFlags;
  const uint32_t start = NowMs();
  int32_t result = notify()->PullInput(0, buffer, false);
  const uint32_t spent = NowMs() - start;
  if (spent >= kSlowPullMs) KELD_LOG(kKeldInfo, "*******PullData has spent %ums\n", spent);
  // A failed pull and an empty one end up alike, with zero length and a non-zero result, so the
  // caller has one case to handle.
  if (result != 0) buffer->SetLength(0);
  if (buffer->length() == 0) result |= 1;
  return result;
}

bool CAudRndBase::WriteFrame(const uint8_t* data, uint32_t bytes, uint64_t timeStamp) {
  // Starts at the full length so that in timer mode, where nothing is written, the clock still
  // advances by the whole frame.
  uint32_t written = bytes;
  int32_t result = 0;
  if (deviceReady_.load()) {
    CKELDEngineStat* stat = CKELDEngineStat::GetInstance();
    // Muting swaps in zeros of the same length, so device timing and clock run on unchanged. The
    // block must hold at least `bytes`, as that many are read from it.
    if (stat && stat->EngineOutputMuted() && silence_ && silence_->capacity() >= bytes) {
      data = silence_->data();
    }
    result = WriteToDevice(data, bytes, &written);
  }
  // Moves on by what the device took, not by what was offered. Starting from the frame's own time
  // stamp makes the clock follow gaps in the stream.
  renderClock_.store(timeStamp + BytesToDuration(written));
  // `pushSilence_` counts silence written after the last real frame. The clock now rests on a
  // newer frame, so the count begins again.
  pushSilence_ = 0;
  return result == 0;
}

bool CAudRndBase::WriteSilenceBlock() {
  // A missing block counts as success. Loops that write until the device is full must therefore
  // test `silence_` themselves, or they would never end.
  if (!silence_) return true;
  uint32_t written = 0;
  return WriteToDevice(silence_->data(), silence_->capacity(), &written) == 0;
}

void CAudRndBase::Meter(const CDatBuf* buffer) {
  UpdateLevel(PeakOf(buffer));
  // The level is capped because a peak can reach 32768, one more than int16_t holds.
  const auto value = static_cast<int16_t>(std::min(32767.0f, Level()));
  meterValue_.store(value);
  const MeterWindows::Step step = meter_.Add(value);
  if (step == MeterWindows::Step::kNone) return;
  if (CKELDEngineStat* stat = CKELDEngineStat::GetInstance()) {
    stat->onReportRndMeter(meter_.ClosedWindowMax());
  }
  if (!g_first_meter_logged.exchange(true)) {
    KELD_LOG(kKeldInfo, " FirstRndMeter %d\n", meter_.ClosedWindowMax());
  }
  if (step != MeterWindows::Step::kRoundClosed) return;
  if (CKELDEngineStat* stat = CKELDEngineStat::GetInstance()) {
    const int16_t* m = meter_.Round();
    stat->OutdevMeter(m[0], m[1], m[2], m[3], m[4]);
  }
}

void CAudRndBase::JudgeSilence(const CDatBuf* buffer) {
  if (judgedFrames_ >= kSilenceJudgedFrames) return;
  bool silent = false;
  IsSilent({buffer->data(), buffer->length()}, &silent);
  ++(silent ? silentFrames_ : loudFrames_);
  // Silent frames must outnumber loud ones more than ten to one. Of 500 frames, 45 loud ones still
  // raise the status (450 < 455) and 46 do not (460 > 454).
  if (++judgedFrames_ == kSilenceJudgedFrames && loudFrames_ * 10 < silentFrames_) {
    AddStatus(kDevStatusRenderSilent);
  }
}

// Pulls one frame and plays it, or covers the gap with silence. `device` allows silence to be
// written on a gap; `judge` adds the dump, the silence verdict and the slow-cycle log. TimerLoop
// passes false for both.
CAudRndBase::FrameOutcome CAudRndBase::PlayNextFrame(bool device, bool judge, int32_t* result) {
  const uint32_t start = NowMs();
  AVScopePtr<CDatBuf> buffer;
  const int32_t pulled = PullNextFrame(&buffer);
  if (!buffer) {
    KELD_LOG(kKeldInfo, "[ERROR] CAudRndBase: PullNextFrame Failed !!!\n");
    return FrameOutcome::kNoBuffer;
  }
  if (pulled != 0) {
    // Logged once per gap, until a pull succeeds again.
    if (!breakLogged_) KELD_LOG(kKeldInfo, "[INFO] CAudRndBase: Pull Mode Break\n");
    breakLogged_ = true;
    const bool ok = !device || !deviceReady_.load() || WriteSilenceBlock();
    const uint64_t frame = BytesToDuration(InputFrameBytes());
    // Time passes during a gap too: the clock moves one frame on even if the silence could not be
    // written.
    renderClock_.fetch_add(frame);
    {
      ScopedLock hold(formatLock_);
      info_.silenceDuration += static_cast<uint32_t>(frame);
    }
    Meter(nullptr);
    return ok ? FrameOutcome::kSilence : FrameOutcome::kWriteFailed;
  }
  breakLogged_ = false;
  CParStrmType* type = buffer->strmType();
  // The frame that brings a new format is not played, because the device is still set up for the
  // old one. The change is only noted here; the calling loop carries it out on its next round.
  if ((buffer->flags & DBF_TYPE_CHANGED) && type && type->IsAudioPcm()) {
    const AudioFormat* f = type->GetAudioFormatPtr();
    if (SetInputFormat(f->sampleRate, f->channels) != 0) {
      KELD_LOG(kKeldInfo, "[Error][CMOXTopo]: Set Input Format of Render-node Failed\n");
      *result = -1;
      return FrameOutcome::kFailed;
    }
    return FrameOutcome::kFormatChanged;
  }
  // Volume comes first, so the meter, the dump and the silence verdict see the samples as played.
  ApplyVolume(buffer.get());
  Meter(buffer.get());
  const bool ok = WriteFrame(buffer->data(), buffer->length(), buffer->timeStamp);
  if (judge) {
    if (rendDump_) std::fwrite(buffer->data(), 1, buffer->length(), rendDump_);
    JudgeSilence(buffer.get());
    const uint32_t spent = NowMs() - start;
    if (spent >= kSlowCycleMs)
      KELD_LOG(kKeldInfo, "[Info]render cycle ReadDta cost %u ms\n", spent);
  }
  return ok ? FrameOutcome::kPlayed : FrameOutcome::kWriteFailed;
}

bool CAudRndBase::RunPendingFormatChange(bool signalAfter, bool* failed) {
  // Held for the whole change. HandleFormatChange takes `deviceLock_` inside it, so code that
  // needs both locks must take this one first.
  ScopedLock hold(formatLock_);
  *failed = HandleFormatChange() != 0;
  if (*failed) {
    KELD_LOG(kKeldInfo, "[Error][CAudRndBase]: Reinitialize Device Failed\n");
    return false;
  }
  const AudioFormat* f = inType_ ? inType_->GetAudioFormatPtr() : nullptr;
  KELD_LOG(kKeldInfo, "[INFO][CAudRndBase]: In Format Change, Reinitialize Device. %u, %u\n",
           f ? f->sampleRate : 0, f ? f->channels : 0);
  // Cleared while the lock is still held, so a request SetInputFormat makes from another thread
  // cannot be wiped unseen. After a failure it stays set and the calling loop ends.
  reinitialise_.store(false);
  // PullLoop refills the restarted device at once; TimerLoop waits for its next tick.
  if (signalAfter) wake_.Signal();
  return true;
}

int32_t CAudRndBase::PullLoop() {
  SetState(RenderState::kStarting);
  const int32_t started = StartDevice();
  if (started != 0) {
    KELD_LOG(kKeldInfo, "[WARNING] CAudRndBase: Start Device Failed !!\n");
    SetState(RenderState::kStopped);
    return started;
  }
  SetState(RenderState::kStarted);
  // Silence counted before this point becomes the clock's starting value. Zeroing the counter
  // keeps GetPlayPosition from adding it twice.
  renderClock_.store(pushSilence_);
  pushSilence_ = 0;
  ResetPlayPosition();
  if (CKELDEngineStat* stat = CKELDEngineStat::GetInstance()) {
    stat->OnReportRndDevReset(true);
    KELD_LOG(kKeldInfo, "%s : %s\n", "CKELDEngineStat::OnReportRndDevReset", "true");
    KELD_LOG(kKeldInfo, "poslook, [CSpkCtrl][SelectDevice] OnReportRndDevReset(true) \n");
  }
  timeouts_ = 0;
  // While the device refuses writes (or no buffer comes), one frame per 20 ms.
  bool paced = false;
  uint32_t paceNext = 0;
  while (!stop_.load()) {
    uint32_t waitMs = kRenderWaitMs;
    if (paced) {
      // The signed difference stays right when the 32-bit clock wraps.
      const auto left = static_cast<int32_t>(paceNext - NowMs());
      waitMs = left > 0 ? static_cast<uint32_t>(std::min<int32_t>(left, kRenderFrameMs)) : 0;
    }
    // Timeouts count only while unpaced, since paced waits are meant to expire. Only the first is
    // logged; the total appears when the loop ends.
    if (!wake_.Wait(waitMs) && !paced && timeouts_++ == 0) {
      KELD_LOG(kKeldInfo, "[Warning][CAudRndBase] ****** Playout Event Timeout Begin, %u ******.\n",
               NowMs());
    }
    if (stop_.load()) break;
    if (reinitialise_.load()) {
      bool failed = false;
      RunPendingFormatChange(true, &failed);
      if (failed) {
        KELD_LOG(kKeldInfo, "[INFO][CAudRndBase] ****** Playout Event Timeout Counts: %u ******.\n",
                 timeouts_);
        return 0;
      }
      continue;
    }
    int32_t result = 0;
    if (paced) {
      const uint32_t now = NowMs();
      // Something signalled the event before the frame was due, so wait out the rest.
      if (static_cast<int32_t>(now - paceNext) < 0) continue;
      paceNext += kRenderFrameMs;
      // With a frame due at 1000 and the time now 1300, the next would be due at 1020, which is
      // 280 ms late. It is set to 1320 instead, and the missed frames are skipped.
      if (static_cast<int32_t>(now - paceNext) > static_cast<int32_t>(kPaceCatchUpLimitMs)) {
        paceNext = now + kRenderFrameMs;
      }
      const FrameOutcome outcome = PlayNextFrame(true, true, &result);
      if (outcome == FrameOutcome::kFailed) {
        SetState(RenderState::kStopped);
        return result;
      }
      // One successful write, of audio or of silence, returns the loop to filling by device level.
      paced = outcome == FrameOutcome::kWriteFailed || outcome == FrameOutcome::kNoBuffer;
      continue;
    }
    // One wake-up may pull several frames, until the device holds the target.
    while (!stop_.load() && DSOSyncPositions() < targetFill_) {
      const FrameOutcome outcome = PlayNextFrame(true, true, &result);
      if (outcome == FrameOutcome::kFailed) {
        SetState(RenderState::kStopped);
        return result;
      }
      if (outcome == FrameOutcome::kFormatChanged) {
        // Lets the next wait return at once, so the change is made without waiting for the
        // device's event.
        wake_.Signal();
        break;
      }
      if (outcome == FrameOutcome::kWriteFailed || outcome == FrameOutcome::kNoBuffer) {
        // Without pacing, a device that refuses data would stay below the target and this inner
        // loop would spin, draining the graph far faster than real time.
        paced = true;
        paceNext = NowMs() + kRenderFrameMs;
        break;
      }
    }
  }
  StopDevice();
  SetState(RenderState::kStopped);
  KELD_LOG(kKeldInfo, "[INFO][CAudRndBase] ****** Playout Event Timeout Counts: %u, %u ******.\n",
           timeouts_, NowMs());
  return 0;
}

int32_t CAudRndBase::TimerLoop() {
  // Plays one frame per tick. Nothing reaches a device, but the clock, meter and silence count
  // advance as usual. A tick that yields no buffer is simply skipped.
  while (wake_.Wait(kDeviceWaitForever) && !stop_.load()) {
    if (reinitialise_.load()) {
      bool failed = false;
      RunPendingFormatChange(false, &failed);
      if (failed) break;
      continue;
    }
    int32_t result = 0;
    if (PlayNextFrame(false, false, &result) == FrameOutcome::kFailed) {
      SetState(RenderState::kStopped);
      return result;
    }
  }
  SetState(RenderState::kStopped);
  return 0;
}

int32_t CAudRndBase::PushLoop() {
  SetState(RenderState::kStarting);
  const auto play = [this](CDatBuf* frame) {
    ApplyVolume(frame);
    Meter(frame);
    WriteFrame(frame->data(), frame->length(), frame->timeStamp);
  };
  const auto padSilence = [this](bool log) {
    // Uses <=, so it stops strictly above the target, the same level that lets the pre-fill start
    // the device. Without a silence block it must not run, as the level would not rise.
    while (!stop_.load() && DSOSyncPositions() <= targetFill_ && silence_) {
      if (!WriteSilenceBlock()) break;
      pushSilence_ += BytesToDuration(silence_->capacity());
      if (log) KELD_LOG(kKeldInfo, "[INFO] CAudRndBase: EOS Silence Padding\n");
    }
  };
  const auto startDevice = [this]() {
    const int32_t r = StartDevice();
    if (r != 0) {
      KELD_LOG(kKeldInfo, "[WARNING] CAudRndBase: Start Device Failed !!\n");
      SetState(RenderState::kStopped);
      return r;
    }
    SetState(RenderState::kStarted);
    return 0;
  };
  bool ending = false;
  wake_.Wait(kDeviceWaitForever);
  // Pre-fill.
  while (!stop_.load()) {
    // The device is filled before it starts, so playback does not begin on an almost empty buffer.
    while (DSOSyncPositions() <= targetFill_) {
      AVScopePtr<CDatBuf> frame;
      if (queue_.PopFront(&frame) != 0 || !frame) break;
      if (frame->flags & DBF_EOS) {
        // Whatever was queued behind the end mark is dropped.
        queue_.Clear();
        ending = true;
        break;
      }
      play(frame.get());
    }
    // A stream too short to reach the target is topped up with silence, so the device can still
    // start and play it.
    if (ending) {
      padSilence(true);
      if (const int32_t r = startDevice(); r != 0) return r;
      break;
    }
    if (DSOSyncPositions() > targetFill_) {
      if (const int32_t r = startDevice(); r != 0) return r;
      break;
    }
    wake_.Wait(kDeviceWaitForever);
  }
  // Running.
  while (!ending && !stop_.load()) {
    // Frames left from the last round need another pass even if ProcessInput sends no further
    // signal.
    if (queue_.GetCount() > 0) wake_.Signal();
    wake_.Wait(kDeviceWaitForever);
    if (stop_.load()) break;
    while (CanWriteFrame()) {
      AVScopePtr<CDatBuf> frame;
      if (queue_.PopFront(&frame) == 0 && frame) {
        if (frame->flags & DBF_EOS) {
          queue_.Clear();
          ending = true;
          break;
        }
        play(frame.get());
        continue;
      }
      const uint32_t buffered = DSOSyncPositions();
      if (buffered >= targetFill_) break;
      // The queue ran dry with the device below its target: report how many bytes are missing,
      // cover one frame with silence, then wait for input.
      if (context()) context()->Notify(1, targetFill_ - buffered, 0);
      KELD_LOG(kKeldInfo, "[INFO] CAudRndBase: Push Mode Break\n");
      if (deviceReady_.load()) WriteSilenceBlock();
      const uint64_t frameUnits = BytesToDuration(InputFrameBytes());
      pushSilence_ += frameUnits;
      {
        ScopedLock hold(formatLock_);
        info_.silenceDuration += static_cast<uint32_t>(frameUnits);
      }
      Meter(nullptr);
      break;
    }
  }
  if (ending) {
    SetState(RenderState::kStopping);
    while (!stop_.load()) {
      padSilence(true);
      // The count holds only silence written after the last real frame, so the difference is the
      // audio still to be heard. With 60 ms queued and 20 ms of it silence, 40 ms remain; padding
      // goes on until the device holds nothing but silence.
      if (static_cast<int64_t>(BytesToDuration(DSOSyncPositions())) -
              static_cast<int64_t>(pushSilence_) <
          1) {
        break;
      }
      // The time limit makes the level be checked again even if no signal comes.
      wake_.Wait(kRenderWaitMs);
    }
  }
  StopDevice();
  SetState(RenderState::kStopped);
  return 0;
}

int32_t CAudRndBase::ProcessInput(uint32_t pin, CDatBuf* buffer) {
  if (pin != 0) return keld::kInvalidArgument;
  if (!buffer) return keld::kNullPointer;
  // After the end mark, further buffers are accepted but ignored until the next start clears the
  // flag.
  if (endOfStream_) return 0;
  // Zeroed in place, so the caller's buffer changes too.
  if (silentOutput_.load() && buffer->data()) std::memset(buffer->data(), 0, buffer->length());
  if (buffer->flags & DBF_EOS) {
    queue_.PushBack(buffer);
    endOfStream_ = true;
    return 0;
  }
  CParStrmType* type = buffer->strmType();
  if ((buffer->flags & DBF_TYPE_CHANGED) && type && type->IsAudioPcm()) {
    const AudioFormat* f = type->GetAudioFormatPtr();
    SetInputFormat(f->sampleRate, f->channels);
  }
  // The end time of the newest queued buffer. GetRenderInfo subtracts the render clock from it to
  // find how much audio still waits in the queue.
  queuedEnd_ = buffer->timeStamp + BytesToDuration(buffer->length());
  queue_.PushBack(buffer);
  wake_.Signal();
  return 0;
}

// Leaves a request and does not touch the device, so other threads than the render thread may call
// it. A format equal to the current one makes no new request.
int32_t CAudRndBase::SetInputFormat(uint32_t rate, uint32_t channels) {
  ScopedLock hold(formatLock_);
  const AudioFormat* f = inType_ ? inType_->GetAudioFormatPtr() : nullptr;
  if (!f || f->sampleRate != rate || f->channels != channels) {
    KELD_LOG(kKeldInfo, " AudRndBase -- SetInputFormat, SampleRate: %u, Channels: %u.\n", rate,
             channels);
    AVScopePtr<CPCMStrmType> type;
    const int32_t created = CPCMStrmType::CreatePCM(&type, rate, channels, 16, kFrame20msUnits);
    if (created != 0) {
      KELD_LOG(kKeldInfo, "[Error][CAudRndBase][SetInputFormat]: Create new Type(%u %u) Failed\n",
               rate, channels);
      return created;
    }
    // The type is stored before the flag goes up, because the render loops test the flag without
    // the lock.
    pendingType_ = std::move(type);
    reinitialise_.store(true);
    paddingOverride_.store(true);
  }
  KELD_LOG(kKeldInfo, "[INFO][CAudRndBase][SetInputFormat]: (%u %u) m_bReinitialize:%s\n", rate,
           channels, reinitialise_.load() ? "Y" : "N");
  return 0;
}

int32_t CAudRndBase::HandleFormatChange() {
  // Keeps GetPlayPosition from querying the device while it is closed and opened again.
  ScopedLock hold(deviceLock_);
  if (!pendingType_) {
    KELD_LOG(kKeldInfo, "[Error][CAudRndBase][HandleFormatChange]: New type is Invalid.\n");
    return -1;
  }
  const AudioFormat* now = inType_ ? inType_->GetAudioFormatPtr() : nullptr;
  const AudioFormat* next = pendingType_->GetAudioFormatPtr();
  // A request that matches the current format is dropped without a restart, which would interrupt
  // the sound.
  if (now && now->sampleRate == next->sampleRate && now->channels == next->channels) {
    pendingType_.reset();
    return 0;
  }
  const int32_t set = SetInputType(0, pendingType_.get());
  if (set != 0) {
    KELD_LOG(kKeldInfo, "[Error][CAudRndBase][HandleFormatChange]: Set Input Type Failed\n");
    return set;
  }
  pendingType_.reset();
  // The silence block and the target are sized in bytes of the old format, so both are renewed
  // before the device comes back.
  RecreateSilence();
  Meter(nullptr);
  // In timer mode `deviceReady_` stays 0, and the loop goes on with the new format.
  if (!deviceReady_.load()) {
    InitDevice();
    UninitDevice();
    return 0;
  }
  const auto step = [](int32_t r, const char* text) {
    if (r != 0) KELD_LOG(kKeldInfo, "[Error][CAudRndBase][HandleFormatChange]: %s\n", text);
    return r;
  };
  // The first step that fails ends the sequence, and its error makes PullLoop give up.
  if (int32_t r = step(StopDevice(), "StopDevice Failed"); r != 0) return r;
  if (int32_t r = step(UninitDevice(), "UninitDevice Failed"); r != 0) return r;
  if (int32_t r = step(InitDevice(), "InitDevice Failed"); r != 0) return r;
  return step(StartDevice(), "StartDevice Failed");
}

// Scales the samples in place. Both dumps are written even when the gain is left out, so the two
// files stay aligned sample for sample.
int32_t CAudRndBase::ApplyVolume(CDatBuf* buffer) {
  if (!inType_ || !buffer) return -1;
  const AudioFormat* f = inType_->GetAudioFormatPtr();
  if (beforeVolumeDump_) std::fwrite(buffer->data(), 1, buffer->length(), beforeVolumeDump_);
  int32_t result = 0;
  const float gain = playoutGain_.load();
  if (std::fabs(gain - 1.0f) > kUnityTolerance && buffer->data()) {
    result =
        gainStage_.Process(f->sampleRate, f->channels, reinterpret_cast<int16_t*>(buffer->data()),
                           static_cast<int32_t>(buffer->length() / 2), gain);
  }
  if (afterVolumeDump_) std::fwrite(buffer->data(), 1, buffer->length(), afterVolumeDump_);
  return result;
}

uint32_t CAudRndBase::FillSilence() {
  if (!deviceReady_.load() || !silence_) return 0;
  uint32_t buffered = DSOSyncPositions();
  // The level is read again after each write, since a running device drains meanwhile. The added
  // silence is counted so that the play position allows for it.
  while (buffered <= targetFill_) {
    if (!WriteSilenceBlock()) break;
    pushSilence_ += BytesToDuration(silence_->capacity());
    buffered = DSOSyncPositions();
  }
  return buffered;
}

uint32_t CAudRndBase::DSOSyncPositionsWithClock(uint64_t* clock) {
  // Reports a device clock of 0 along with the queued bytes.
  if (clock) *clock = 0;
  return DSOSyncPositions();
}

int32_t CAudRndBase::GetRenderInfo(RenderInfo* out) {
  if (!out) return keld::kNullPointer;
  ScopedLock hold(formatLock_);
  int64_t buffered = static_cast<int64_t>(BytesToDuration(DSOSyncPositions()));
  if (mode_.load() != PAR_STRM_MODE_PULL) {
    // In push mode the audio waiting in `queue_` adds to the delay: it reaches from the render
    // clock to the end of the newest buffer.
    buffered += static_cast<int64_t>(queuedEnd_) - static_cast<int64_t>(renderClock_.load());
  }
  // In 10 ms units, truncated toward zero; the product is taken in 64 bits so that more than
  // two seconds held do not overflow.
  info_.delay = static_cast<uint32_t>(
      static_cast<int32_t>(buffered * 100 / static_cast<int64_t>(kMediaUnitsPerSecond)));
  *out = info_;
  return 0;
}

int32_t CAudRndBase::GetPlayPosition(uint64_t* position, uint64_t* clock) {
  if (!position) return keld::kNullPointer;
  uint64_t deviceClock = 0;
  ScopedLock hold(deviceLock_);
  const uint64_t queued = BytesToDuration(DSOSyncPositionsWithClock(&deviceClock));
  // Time written, plus the silence behind it, minus what the device has yet to play. A clock at
  // 1000 ms with 40 ms of silence and 60 ms queued gives 980 ms.
  int64_t p = static_cast<int64_t>(pushSilence_) - static_cast<int64_t>(queued) +
              static_cast<int64_t>(renderClock_.load());
  const auto value = static_cast<uint64_t>(std::max<int64_t>(p, 0));
  // The position does not step back between resets, even when a frame with an earlier time stamp
  // pulls the clock back.
  lastPosition_ = std::max(lastPosition_, value);
  *position = lastPosition_;
  if (clock) *clock = deviceClock;
  return 0;
}

int32_t CAudRndBase::GetRenderClock(uint64_t* time) { return GetPlayPosition(time, nullptr); }

// Needed at each start: otherwise the position would stay at the previous run's highest value
// until the new run passed it.
void CAudRndBase::ResetPlayPosition() {
  ScopedLock hold(deviceLock_);
  lastPosition_ = 0;
}
