/*
 * Plays one sound file through the data observer. StartAccompany opens the decoder, builds a play
 * ring and a send ring, starts the thread and only then registers the callbacks. The thread turns
 * file data into scaled 20 ms frames for both rings, and sleeps until a served play frame or a
 * stop wakes it. At the end of the file or of a fade playEnd_ is set, and StopIfEnded, called from
 * outside, later tears the player down through StopNow, as an immediate StopAccompany does. Start,
 * stop, pause and seek hold the control lock, while the callbacks use atomics and the state lock.
 */
#include "audio/engine/accompaniment/audio_file_accompany.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <new>
#include <utility>

#include "audio/graph/log.h"
#include "audio/monitor/fade_ramp.h"
#include "audio/monitor/volume_table.h"

namespace {

using audio_param = CKELDDataInterface::audio_param;
using extra_param = CKELDDataInterface::extra_param;

// Indexed by the AccompanyState value, so the order must follow the enum.
constexpr const char* kStateNames[] = {
    "KAccompanyState: Stop",      "KAccompanyState: Start", "KAccompanyState: Pause",
    "KAccompanyState: DelayStop", "KAccompanyState: NONE",
};
constexpr int32_t kFrameMs = 20;
// One whole frame: a shorter fade would give fadeFrames_ = ms / 20 = 0, and a player in DelayStop
// would have no countdown to end it.
constexpr int32_t kMinFadeMs = 20;
constexpr float kFadeFloorDb = -30.0f;

const char* TrueFalse(bool value) { return value ? "true" : "false"; }

// Every sample times 0.43, truncated toward zero.
void ScaleSamples(uint8_t* bytes, uint32_t count) {
  // The bound i + 1 leaves an odd last byte untouched instead of reading past the buffer.
  for (uint32_t i = 0; i + 1 < count; i += 2) {
    // Samples are little-endian, and the cast restores the sign: bytes 0x18 0xFC give 0xFC18,
    // which is -1000 and becomes -430. The factor is below 1, so the result fits 16 bits without
    // clamping.
    const auto sample = static_cast<int16_t>(bytes[i] | (bytes[i + 1] << 8));
    const auto scaled = static_cast<int16_t>(std::trunc(sample * kAccompanySampleFactor));
    bytes[i] = static_cast<uint8_t>(scaled & 0xFF);
    bytes[i + 1] = static_cast<uint8_t>((static_cast<uint16_t>(scaled) >> 8) & 0xFF);
  }
}

}  // namespace

const char* AccompanyStateName(int32_t state) {
  return state >= 0 && state <= KAccompanyState_NONE ? kStateNames[state] : "KAccompanyState: ?";
}

CAudioFileAccompany::CAudioFileAccompany(int32_t index, CKELDDataObserver& observer, IClock& clock)
    : index_(index), observer_(observer), clock_(clock) {
  SetName(index == 0 ? "Accompany" : "Effect");
}

CAudioFileAccompany::~CAudioFileAccompany() {
  // The thread runs a method of this class on its members, so it has to be joined before any of
  // them is destroyed. On a player that is already stopped this call returns early, and the Join
  // and Stop below still run.
  StopAccompany(0);
  CSysThread::Join();
  CSysThread::Stop();
}

// Volume.

float CAudioFileAccompany::CappedGain() {
  // The two volumes multiply and only the product is capped: 20 times 2 gives 40, which becomes
  // 30. The stored factors keep their values, so lowering one later takes effect from the uncapped
  // product.
  double gain = globalVolume_ * soundIdVolume_;
  if (gain > kMaxAccompanyGain) {
    KELD_LOG(kKeldInfo, "%s, gain is too large, change %lf to 30.0", __func__, gain);
    gain = kMaxAccompanyGain;
  }
  return static_cast<float>(gain);
}

void CAudioFileAccompany::ApplyGain() {
  const float gain = CappedGain();
  // The callback function identifies the registration, so the same pointer must be passed here as
  // in regWithVolume.
  observer_.SetVolume(eMixToPlay, GetAudioDataCbForSrcMixToPlay(), gain);
  observer_.SetVolume(eMixToSend, GetAudioDataCbForSrcMixToSend(), gain);
}

int32_t CAudioFileAccompany::SetAccompanyVolumeDB(int32_t index) {
  // Out-of-range indexes are moved to the nearest end, not refused: -5 becomes 0. The table value
  // replaces whatever SetGlobalVolume stored, since both write globalVolume_.
  const int32_t clamped = std::clamp(index, 0, kVolumeIndexMax);
  globalVolume_ = VolumeOfIndex(clamped);
  KELD_LOG(kKeldInfo, "%s %d, nDB: %d ,m_nGlobalVolume: %lf,m_nSoundIdVolume: %lf\n", __func__,
           index_, clamped, globalVolume_.load(), soundIdVolume_.load());
  ApplyGain();
  return 0;
}

int32_t CAudioFileAccompany::SetGlobalVolume(double volume) {
  KELD_LOG(kKeldInfo, "%s %d, volume: %lf, m_nSoundIdVolume: %lf\n", __func__, index_, volume,
           soundIdVolume_.load());
  // Kept across files: StartAccompany does not reset this factor and puts it into the gain it
  // registers with.
  globalVolume_ = volume;
  ApplyGain();
  return 0;
}

int32_t CAudioFileAccompany::SetSoundIdVolume(double volume) {
  KELD_LOG(kKeldInfo, "%s %d, volume: %lf, m_nGlobalVolume: %lf\n", __func__, index_, volume,
           globalVolume_.load());
  // Holds until the next start, which overwrites it with its own volume argument.
  soundIdVolume_ = volume;
  ApplyGain();
  return 0;
}

int32_t CAudioFileAccompany::EnableSrc(int32_t which, bool enable) {
  // Muting only sets a flag that ServeFrame reads after taking the frame from the ring. Playback
  // therefore moves on while muted, and unmuting joins at the current position. A start does not
  // reset the flags, so they carry over to the next file.
  if (which == 0) {
    muteSend_ = !enable;
    KELD_LOG(kKeldInfo, "%s, m_nMuteMixToSend: %d", __func__, muteSend_ ? 1 : 0);
    return 0;
  }
  if (which == 1) {
    mutePlay_ = !enable;
    KELD_LOG(kKeldInfo, "%s, m_nMuteMixToPlay: %d", __func__, mutePlay_ ? 1 : 0);
    return 0;
  }
  KELD_LOG(kKeldWarning, "[ERROR] %s, wrong src: %d !!!", __func__, which);
  return -1;
}

template <int32_t Index, bool PlaySide>
int32_t CAudioFileAccompany::ReadOneFrame(int32_t, int16_t* data, uint32_t* len,
                                          audio_param* format, extra_param* extra) {
  auto* player = static_cast<CAudioFileAccompany*>(extra->user);
  // The index built into the function must match the player behind the user pointer; otherwise -1
  // is returned and the output is left untouched.
  return player->index_ == Index ? player->ServeFrame(data, len, format, PlaySide) : -1;
}

template <bool PlaySide, int32_t... Index>
constexpr std::array<CKELDDataInterface::data_callback, sizeof...(Index)>
CAudioFileAccompany::CallbackTable(std::integer_sequence<int32_t, Index...>) {
  // The pack expands to one function address per index, so entry 3 is the callback of player 3.
  return {&CAudioFileAccompany::ReadOneFrame<Index, PlaySide>...};
}

CKELDDataInterface::data_callback CAudioFileAccompany::GetAudioDataCbForSrcMixToPlay() const {
  static constexpr auto kTable =
      CallbackTable<true>(std::make_integer_sequence<int32_t, kLastPlayerIndex + 1>());
  // An index outside 0 to 10 gives null instead of reading past the table of eleven entries.
  return index_ >= 0 && index_ <= kLastPlayerIndex ? kTable[static_cast<size_t>(index_)] : nullptr;
}

CKELDDataInterface::data_callback CAudioFileAccompany::GetAudioDataCbForSrcMixToSend() const {
  static constexpr auto kTable =
      CallbackTable<false>(std::make_integer_sequence<int32_t, kLastPlayerIndex + 1>());
  return index_ >= 0 && index_ <= kLastPlayerIndex ? kTable[static_cast<size_t>(index_)] : nullptr;
}

uint32_t CAudioFileAccompany::GetFileTotalTimeMs() { return hasDecoder_ ? FileMs() : 0; }

uint32_t CAudioFileAccompany::FileMs() const {
  // The product needs 64 bits: 4,800,000 frames (100 s at 48 kHz) times 1000 is 4.8 billion,
  // beyond 32 bits, and divided by 48000 gives 100,000 ms. A rate of 0 gives 0 instead of a
  // division by zero.
  return rate_ ? static_cast<uint32_t>(uint64_t{totalFrames_} * 1000 / rate_) : 0;
}

// The length of all loops, as unsigned 32 bits: an endless loop count of -1 is never reached.
uint32_t CAudioFileAccompany::ProductMs() const {
  // Three loops of 10,000 ms give 30,000. With -1 and a 3,000 ms file the product wraps to
  // 4,294,964,296.
  return static_cast<uint32_t>(loopsGiven_) * FileMs();
}

bool CAudioFileAccompany::IsFileEnoughToDucker(int32_t ms) const {
  // With 30,000 ms in all and 29,000 played, a fade of 1,000 just fits and one of 1,020 does not.
  return playedMs_ + static_cast<uint32_t>(ms) <= ProductMs();
}

// Start.

int32_t CAudioFileAccompany::StartAccompany(const char* path, bool loopback, int32_t loopCount,
                                            int32_t duckerInMs, int32_t duckerOutMs,
                                            double volume) {
  // Has to come before the control lock below, which StopAccompany takes itself. It also precedes
  // the argument checks, so a refused call still ends the file that was playing.
  StopAccompany(0);
  KELD_LOG(kKeldInfo,
           "StartAccompany m_nIndex: %d, path = %s loopback %s LoopCount = %d  nDuckerInTimeMs = "
           "%d nDuckerOutTimeMs = %d fVol = %lf",
           index_, path ? path : "(null)", TrueFalse(loopback), loopCount, duckerInMs, duckerOutMs,
           volume);
  if (loopCount == 0 || loopCount < -1 || !path || !*path) return kAccompanyBadArgument;
  // The path is kept whole or not at all: a cut path would name another file.
  if (std::strlen(path) >= kAccompanyPathBytes) {
    KELD_LOG(kKeldWarning, "m_nIndex: %d, path of %u bytes is too long", index_,
             static_cast<uint32_t>(std::strlen(path)));
    return kAccompanyBadArgument;
  }
  ScopedLock control(controlLock_);
  // The lock was free between the stop above and here, so another start may have come first. Its
  // file then keeps playing and this call changes nothing.
  if (!stopped_) {
    KELD_LOG(kKeldInfo,
             "[Info][AudioFileAccompany] m_nIndex: %d, AudioFileAccompany is already "
             "working\n",
             index_);
    return kAccompanyOk;
  }
  path_ = path;
  // Each failure return below must set this back to true, or the player would count as running
  // with no thread behind it.
  stopped_ = false;
  endTimeMs_ = 0;
  drained_ = false;
  frameBytes_ = 0;
  fadeFrames_ = 0;
  soundIdVolume_ = volume;
  const float gain = CappedGain();

  std::unique_ptr<CAudioFileDecoder> decoder;
  // Any other type leaves decoder null and ends in the same result as a failed allocation.
  if (AnalysisDecoderType(path) == kAudioFileWav) {
    decoder.reset(new (std::nothrow) CAudioWaveDecoder);
  } else {
    KELD_LOG(kKeldInfo, "UnKnown Type");
  }
  if (!decoder) {
    stopped_ = true;
    KELD_LOG(kKeldWarning, "m_nIndex: %d ,new m_pAudioFileDecoder failed!!", index_);
    return kAccompanyNoDecoder;
  }
  AudioFileFormat format{};
  const bool opened = decoder->OpenFile(path) == 0;
  if (opened) decoder->GetFormat(&format);
  // Each 20 ms frame goes to the observer whole, in the file's own format, which must be one
  // the observer converts from.
  if (!opened || !IsObserverFormat(format.sampleRate, format.channels)) {
    stopped_ = true;
    KELD_LOG(kKeldInfo,
             "m_nIndex: %d, OpenFile %s failed,,File may be not exit or format not support", index_,
             path);
    decoder->Close();
    KELD_LOG(kKeldWarning, "m_nIndex: %d, OpenFile Failed!!, EAccompyErrorOpenFileFailed", index_);
    return kAccompanyOpenFailed;
  }
  // The file's first 20 ms are read and never played.
  std::memset(readBuffer_, 0, sizeof readBuffer_);
  decoder->ReadData(readBuffer_, kAccompanyReadBufferBytes);
  rate_ = format.sampleRate;
  channels_ = format.channels;
  bits_ = format.bitsPerSample;
  // The 40 is 20 ms times the two bytes of a 16-bit sample: 48000 Hz stereo gives 3840 bytes. Ring
  // sizes, the decode limit and each ring read are measured in this unit.
  const uint32_t frameBytes = rate_ * channels_ * 40 / 1000;
  frameBytes_ = frameBytes;
  carry_ = 0;
  totalFrames_ = decoder->GetTotalFrames();
  {
    // The decoder was opened outside this lock; only handing it over needs it, because SeekTo and
    // the thread use decoder_ under the same lock.
    ScopedLock hold(decoderLock_);
    decoder_ = std::move(decoder);
  }
  hasDecoder_ = true;

  sendRing_ = PlayerFrameRing::Create(frameBytes * kSendRingFrames);
  playRing_ = PlayerFrameRing::Create(frameBytes * kPlayRingFrames);
  if (sendRing_ && playRing_) {
    std::memset(readBuffer_, 0, frameBytes);
    // Ten frames of silence go in first, 38,400 bytes at 48 kHz stereo, so the send callback
    // reaches the first decoded frame 200 ms after it begins reading. The ring's 30 frames hold
    // this lead plus what is decoded ahead.
    for (uint32_t i = 0; i < kSendLeadFrames; ++i) sendRing_->Write(readBuffer_, frameBytes);
    KELD_LOG(kKeldInfo, "%s, m_nIndex: %d, insert frame: %d, time: %d, AdaptorRecPlayGap: %s",
             __func__, index_, kSendLeadFrames, kSendLeadFrames * kFrameMs, "NO");
  }

  // Everything the thread and the callbacks read is set before either can run.
  playedMs_ = 0;
  decodedMs_ = 0;
  loopsLeft_ = loopCount;
  loopsGiven_ = loopCount;
  stopFadeMs_ = duckerOutMs;
  autoFadeBegun_ = false;
  fadedOut_ = false;
  playEnd_ = false;
  bytesThisPass_ = 0;
  state_ = KAccompanyState_Start;
  // Clears a signal left by the previous stop.
  wake_.Reset();
  // A missing ring skips the thread start, since the thread uses both rings without a null check.
  // Nothing is registered yet, so the failure branch only has to undo the state, the decoder and
  // the rings.
  if (!sendRing_ || !playRing_ || CSysThread::Start() != 0) {
    KELD_LOG(kKeldInfo,
             "[Info][Accompany] m_nIndex: %d, Create AudioFileAccompany Thread Fail, "
             "rval: %d\n",
             index_, -1);
    stopped_ = true;
    playEnd_ = true;
    state_ = KAccompanyState_Stop;
    CloseDecoder();
    sendRing_.reset();
    playRing_.reset();
    return kAccompanyThreadFailed;
  }
  SetPriorityTimeCritical();

  if (index_ > kLastPlayerIndex) {
    KELD_LOG(kKeldInfo, "ERROR index: %d", index_);
  } else {
    if (loopback) {
      observer_.regWithVolume(eMixToSend, GetAudioDataCbForSrcMixToSend(), this, gain, duckerInMs);
    }
    sendRegistered_ = loopback;
    observer_.regWithVolume(eMixToPlay, GetAudioDataCbForSrcMixToPlay(), this, gain, duckerInMs);
  }
  KELD_LOG(kKeldInfo,
           "[Info][Accompany] m_nIndex: %d, Create Accompany Thread Success and Accompany start "
           "working\n",
           index_);
  return kAccompanyOk;
}

void CAudioFileAccompany::CloseDecoder() {
  ScopedLock hold(decoderLock_);
  if (decoder_) decoder_->Close();
  decoder_.reset();
  hasDecoder_ = false;
  // With no frames, FileMs and ProductMs give 0 until the next start.
  totalFrames_ = 0;
}

// Stop.

int32_t CAudioFileAccompany::StopAccompany(int32_t ms) {
  KELD_LOG(kKeldInfo, "StopAccompany, m_nIndex %d, duckerOutTimeMs: %d\n", index_, ms);
  ScopedLock control(controlLock_);
  if (stopped_) {
    KELD_LOG(kKeldWarning, "[Info][Accompany] m_nIndex %d, Accompany already exit\n", index_);
    return kAccompanyWrongState;
  }
  // A paused player serves no frames, and served calls are what count a fade down, so a fade asked
  // for now would never finish.
  if (state_ == KAccompanyState_Pause && ms != 0) {
    KELD_LOG(kKeldInfo, "m_eCurState = KAccompanyState_Pause, nDuckerOutTimeMs force to 0!!");
    ms = 0;
  }
  int32_t result = kAccompanyOk;
  {
    ScopedLock state(stateLock_);
    // A second fade is refused while one runs, but ms = 0 passes and cuts the running fade short.
    if (fadeFrames_ > 0 && ms != 0) return kAccompanyFadeRunning;
    if (ms < 0) return kAccompanyBadArgument;
    if (ms > 0) {
      if (ms < kMinFadeMs) {
        KELD_LOG(kKeldInfo,
                 "[Warning]StopAccompany, m_nIndex %d, startDucker duckerOutTimeMs: %d < 20ms,we "
                 "will set to 20\n",
                 index_, ms);
        ms = kMinFadeMs;
        result = kAccompanyFadeRaised;
      }
      // Returns at once with the fade begun; the callbacks count it down and the watchdog does the
      // actual stop. Once the decoder has reached the end, no fade begins and the stop below is
      // immediate.
      if (!playEnd_ && IsFileEnoughToDucker(ms)) {
        BeginFadeLocked(ms);
        KELD_LOG(kKeldInfo, "StopAccompany, m_nIndex %d, startDucker duckerOutTimeMs: %d\n", index_,
                 ms);
        return kAccompanyOk;
      }
      if (!IsFileEnoughToDucker(ms)) {
        KELD_LOG(kKeldInfo,
                 "m_nIndex: %d, StopAccompany File is not Enough to duckerOut,time: (%d,%d - %d)",
                 index_, playedMs_.load(), ms, ProductMs());
        result = kAccompanyStoppedWithoutFade;
      }
    }
  }
  // The state lock is released by now, and must be: StopNow waits for a running callback, which
  // may itself be waiting for that lock.
  return StopNow(result);
}

void CAudioFileAccompany::BeginFadeLocked(int32_t ms) {
  fadeCalls_ = 0;
  AudioDucker_Init(&fadeRamp_, 0.0f, kFadeFloorDb, 0.0f, static_cast<float>(ms) / 1000.0f);
  // A fade of 1,000 ms lasts 50 play callbacks; one of 50 ms is rounded down to 2.
  fadeFrames_ = ms / kFrameMs;
  // ServeFrame goes on serving in this state, while pause and seek are refused until the player is
  // started again.
  state_ = KAccompanyState_DelayStop;
}

// The immediate stop, with the control lock held: the callbacks go first (the observer waits
// for one that is running), then the thread, then what they used.
int32_t CAudioFileAccompany::StopNow(int32_t result) {
  fadeFrames_ = 0;
  stopped_ = true;
  Unreg();
  // stopped_ is already set, so the woken thread sees it and leaves; signalled before that, it
  // could go back to an endless wait and Join would hang.
  wake_.Signal();
  CSysThread::Join();
  CSysThread::Stop();
  CloseDecoder();
  sendRing_.reset();
  playRing_.reset();
  state_ = KAccompanyState_Stop;
  KELD_LOG(kKeldInfo, "StopAccompany ok, m_nIndex %d\n", index_);
  playEnd_ = true;
  drained_ = false;
  endTimeMs_ = 0;
  return result;
}

void CAudioFileAccompany::Unreg() {
  if (index_ > kLastPlayerIndex) {
    KELD_LOG(kKeldInfo, "ERROR index: %d", index_);
    return;
  }
  observer_.unreg(eMixToSend, GetAudioDataCbForSrcMixToSend(), 0);
  observer_.unreg(eMixToPlay, GetAudioDataCbForSrcMixToPlay(), 0);
}

int32_t CAudioFileAccompany::AutoDuckerOut(int32_t ms) {
  KELD_LOG(kKeldInfo,
           "%s, duckerOutTimeMs: %d, m_nCurPlayedTimeMS: %d, totalFileMs*Count: %d, "
           "m_nConstLoopPlayCount: %d\n",
           __func__, ms, playedMs_.load(), ProductMs(), loopsGiven_.load());
  // Runs inside a callback, so it must not take the control lock: a stop holds that one while it
  // waits for the callback to finish.
  ScopedLock state(stateLock_);
  if (stopped_) {
    KELD_LOG(kKeldInfo, "[Info][Accompany] Accompany already exit\n");
    return kAccompanyOk;
  }
  if (fadeFrames_ > 0 && ms != 0) return kAccompanyFadeRunning;
  if (ms < 0) return kAccompanyBadArgument;
  // No fade was asked for, so the file plays to its end at full level.
  if (ms == 0) return kAccompanyOk;
  if (ms < kMinFadeMs) {
    KELD_LOG(kKeldInfo,
             "[Warning]StopAccompany, startDucker duckerOutTimeMs: %d < 20ms,we will set to 20\n",
             ms);
    ms = kMinFadeMs;
  }
  if (!playEnd_ && IsFileEnoughToDucker(ms)) {
    BeginFadeLocked(ms);
    KELD_LOG(kKeldInfo, "AutoDuckerOut, startDucker duckerOutTimeMs: %d\n", ms);
  }
  return kAccompanyOk;
}

bool CAudioFileAccompany::StopIfEnded(bool log) {
  // Only tried, never waited for: the holder may be a stop that is waiting for the observer, whose
  // thread calls this. A missed turn is made up at the next call.
  std::unique_lock<CKYBLock> control(controlLock_, std::try_to_lock);
  if (!control.owns_lock() || stopped_ || !playEnd_) return false;
  const uint64_t now = clock_.NowMs();
  if (drained_ && endTimeMs_ == 0) {
    // What the observer still holds of this player plays out before the stop.
    uint64_t queuedMs = 0;
    for (const int32_t src : {eMixToPlay, eMixToSend}) {
      audio_param format{};
      if (observer_.GetOutputFormat(src, &format) != 0) continue;
      const uint32_t frame = ObserverFrameBytes(format);
      if (frame == 0) continue;
      const auto buffered = static_cast<uint64_t>(observer_.GetBufferedSize(src));
      // Rounds up to whole frames: 5,000 bytes at 3,840 a frame count as 2 frames, 40 ms. The
      // longer of the two outputs decides.
      queuedMs = std::max(queuedMs, (buffered + frame - 1) / frame * kFrameMs);
    }
    // At least 1, because 0 means that the end is not known yet.
    endTimeMs_ = std::max<uint64_t>(drainedAtMs_ + queuedMs, 1);
  }
  // Drained at 10,000 with 40 ms queued gives an end of 10,040, and the stop happens from 10,260
  // on.
  if (endTimeMs_ == 0 || now < endTimeMs_ + kPlayEndStopDelayMs) return false;
  if (log) {
    KELD_LOG(kKeldInfo, "m_nIndex %d, StopAccompany !!, currentPlay: %u, currentDec: %u, file: %u",
             index_ - 1, playedMs_.load(), decodedMs_.load(), GetFileTotalTimeMs());
  }
  StopNow(kAccompanyOk);
  return true;
}

// Pause, resume, seek.

int32_t CAudioFileAccompany::PauseAccompany() {
  KELD_LOG(kKeldInfo, "PauseAccompany\n");
  ScopedLock control(controlLock_);
  if (state_ != KAccompanyState_Start) return kAccompanyWrongState;
  // Only the state changes. ServeFrame then refuses frames, so the rings and the played time stand
  // still, and the thread sleeps once it is far enough ahead. Resuming goes on with the next
  // queued frame.
  state_ = KAccompanyState_Pause;
  return kAccompanyOk;
}

int32_t CAudioFileAccompany::ResumeAccompany() {
  KELD_LOG(kKeldInfo, "ResumeAccompany\n");
  ScopedLock control(controlLock_);
  if (state_ != KAccompanyState_Pause) return kAccompanyWrongState;
  state_ = KAccompanyState_Start;
  return kAccompanyOk;
}

int32_t CAudioFileAccompany::SeekTo(int32_t ms) {
  ScopedLock control(controlLock_);
  if (state_ != KAccompanyState_Start && state_ != KAccompanyState_Pause) {
    return kAccompanyWrongState;
  }
  if (ms < 0) {
    KELD_LOG(kKeldInfo, "[Warning] %s exceed!! timeMs:%d can not below 0", __func__, ms);
    return kAccompanyBadArgument;
  }
  const uint32_t fileMs = GetFileTotalTimeMs();
  if (static_cast<uint32_t>(ms) > fileMs) {
    KELD_LOG(kKeldInfo, "[Warning] %s exceed!! timeMs:%d > totalFileMs:%d set timeMs to filelength",
             __func__, ms, fileMs);
    ms = static_cast<int32_t>(fileMs);
  }
  ScopedLock hold(decoderLock_);
  if (!decoder_) return kAccompanyOpenFailed;
  const uint32_t frame = frameBytes_;
  // Bytes to time: 7,680 queued bytes at 3,840 a frame are 40 ms.
  const auto queuedMs =
      static_cast<int32_t>(playRing_ && frame ? playRing_->Buffered() * kFrameMs / frame : 0);
  // The queued frames are not thrown away and still play first, so the decoder is sent past them
  // by their length.
  const int32_t moved = decoder_->SeekTo(ms + queuedMs);
  // A backward step is negative and works through unsigned wraparound: 5,000 plus -2,000 gives
  // 3,000. Adding a step, instead of storing ms, keeps the loops already played in the count.
  playedMs_ += static_cast<uint32_t>(moved);
  decodedMs_ += static_cast<uint32_t>(moved);
  if (fileMs == 0) {
    KELD_LOG(kKeldInfo, "Error FileTotalTimeByMs = 0\n");
  } else {
    KELD_LOG(kKeldInfo, "%s,  cur: %d -> %d, realSeekMs: %d\n", __func__, playedMs_ % fileMs, ms,
             ms + queuedMs);
  }
  return kAccompanyOk;
}

// Decoding thread.

int32_t CAudioFileAccompany::SysThreadProc() {
  // The event is reset before the stop flag and the ring are read: a stop or a served frame
  // that comes later signals it afresh, and the wait cannot miss it.
  for (;;) {
    wake_.Reset();
    if (stopped_) break;
    const uint32_t frame = frameBytes_;
    // Only the play ring sets the pace. Without loopback nobody reads the send ring, so it fills
    // up and further writes to it are dropped.
    if (playRing_->Buffered() < kDecodeAheadFrames * frame) {
      if (!DecodeStep()) break;
    } else {
      wake_.WaitMs(kWaitForeverMs);
    }
  }
  KELD_LOG(kKeldInfo, "CAudioFileAccompany SysThreadProc Exit!!");
  return 0;
}

// Puts one whole frame (already scaled) into both rings; a ring without room drops it.
void CAudioFileAccompany::QueueFrame(uint8_t* frame, uint32_t bytes) {
  ScaleSamples(frame, bytes);
  decodedMs_ += kFrameMs;
  sendRing_->Write(frame, bytes);
  playRing_->Write(frame, bytes);
}

// Reads what the decoder gives and queues whole frames only; a short read at the end of a
// pass is carried into the next one, and the last one is completed with silence, so that
// every sample of the file plays and each loop follows the last without a gap.
bool CAudioFileAccompany::DecodeStep() {
  const uint32_t frame = frameBytes_;
  uint32_t got = 0;
  {
    ScopedLock hold(decoderLock_);
    if (!decoder_) return false;
    // New data goes behind the bytes carried over. With a frame of 3,840 and 1,000 carried, a read
    // of 3,840 makes 4,840: one frame is queued and 1,000 bytes move to the front.
    got = decoder_->ReadData(readBuffer_ + carry_, kAccompanyReadBufferBytes - carry_);
  }
  // A failed read counts as the end of the pass; its code must not be added up as a number of
  // bytes.
  if (got == kDecoderFailed) got = 0;
  if (got > 0) {
    bytesThisPass_ += got;
    carry_ += got;
    if (carry_ >= frame) {
      QueueFrame(readBuffer_, frame);
      carry_ -= frame;
      std::memmove(readBuffer_, readBuffer_ + frame, carry_);
    }
    return true;
  }
  // An endless count stays at -1. A count of 3 goes to 2, 1 and 0 at the ends of the three passes,
  // and 0 marks the last.
  if (loopsLeft_ > 0) --loopsLeft_;
  const bool lastLoop = loopsLeft_ != -1 && loopsLeft_ <= 0;
  if (lastLoop) {
    KELD_LOG(kKeldInfo, "m_nIndex %d, Read File End, !!, currentPlay: %u, currentDec: %u, file: %u",
             index_, playedMs_.load(), decodedMs_.load(), FileMs());
  } else if (bytesThisPass_ == 0) {
    // A pass that gave nothing (a file cut short after it was opened) ends an endless loop
    // too, rather than reopening the file for ever.
    KELD_LOG(kKeldWarning, "m_nIndex %d, nothing read in a whole pass of %s", index_,
             path_.c_str());
  } else {
    bytesThisPass_ = 0;
    // If reopening fails, control falls through to the normal end, so what was decoded still plays
    // out.
    if (ReopenFile()) return true;
  }
  // The end of the audio: the frame begun last is completed with silence, what was decoded
  // plays out, then the watchdog stops the player.
  if (carry_ > 0) {
    std::memset(readBuffer_ + carry_, 0, frame - carry_);
    QueueFrame(readBuffer_, frame);
    carry_ = 0;
  }
  // Set only after the last frame is queued: ServeFrame takes this flag with less than a frame in
  // the ring as the end, and would otherwise miss that frame.
  playEnd_ = true;
  return false;
}

bool CAudioFileAccompany::ReopenFile() {
  // Held over close and open, so that a seek cannot reach the decoder in between. The format is
  // not read again: the frame size and rings from the start stay in use.
  ScopedLock hold(decoderLock_);
  decoder_->Close();
  if (decoder_->OpenFile(path_.c_str()) != 0) {
    KELD_LOG(kKeldInfo, "m_nIndex %d, SysThreadProc ReOpenFile failed,%s, m_nLoopPlayCount: %d",
             index_, path_.c_str(), loopsLeft_.load());
    return false;
  }
  KELD_LOG(kKeldInfo, "m_nIndex %d, ReOpenFile succeed,%s, m_nLoopPlayCount: %d", index_,
           path_.c_str(), loopsLeft_.load());
  return true;
}

// Observer callbacks (observer thread, under the source's lock).

int32_t CAudioFileAccompany::ServeFrame(int16_t* data, uint32_t* len, audio_param* format,
                                        bool playSide) {
  const int32_t state = state_;
  if (state != KAccompanyState_Start && state != KAccompanyState_DelayStop) {
    *len = 0;
    return -1;
  }
  if (fadedOut_) {
    *len = 0;
    return -1;
  }
  PlayerFrameRing* ring = playSide ? playRing_.get() : sendRing_.get();
  const uint32_t frame = frameBytes_;
  // A ring that is short before the end of the file is a mere underrun: the read below fails, -1
  // is returned and no played time is counted.
  if (playEnd_ && ring->Buffered() < frame) {
    KELD_LOG(kKeldInfo, "%s m_bPlayEnd = true, return", __func__);
    NoteDrained();
    return -1;
  }
  // Tested on the play side, whose clock playedMs_ is, and acted on once per start. With 30,000 ms
  // in all and a fade of 1,000, it begins at 28,980 played, and its 50 frames end at 29,980.
  if (playSide && !autoFadeBegun_ &&
      static_cast<uint32_t>(stopFadeMs_) + kFrameMs + playedMs_ >= ProductMs()) {
    autoFadeBegun_ = true;
    AutoDuckerOut(stopFadeMs_);
  }
  int32_t result = -1;
  if (ring->Read(data, frame)) {
    if (fadeFrames_ > 0) {
      ScopedLock hold(stateLock_);
      AudioFadeOut_Process(&fadeRamp_, &fadeCalls_, data, static_cast<int32_t>(frame / 2));
    }
    *len = frame;
    *format = audio_param{rate_, channels_, bits_};
    if (playSide) playedMs_ += kFrameMs;
    if (playSide ? mutePlay_.load() : muteSend_.load()) std::memset(data, 0, frame);
    result = 0;
  }
  // The send side stops here: if both callbacks counted the fade down, it would end in half its
  // time.
  if (!playSide) return result;
  wake_.Signal();
  if (fadeFrames_ > 0) {
    ScopedLock hold(stateLock_);
    // Counts calls, not frames read, so a fade also ends when the ring runs empty.
    if (--fadeFrames_ == 0) {
      KELD_LOG(kKeldInfo, "DuckerOut End");
      fadedOut_ = true;
      playEnd_ = true;
      // The watchdog stops the player at its next look.
      endTimeMs_ =
          std::max<uint64_t>(clock_.NowMs(), kPlayEndStopDelayMs + 1) - kPlayEndStopDelayMs;
    }
  }
  return result;
}

// Both rings are empty after the end of the file: the audio has left the player.
void CAudioFileAccompany::NoteDrained() {
  // The first time stands; later callbacks on empty rings must not push the stop back.
  if (drained_) return;
  const uint32_t frame = frameBytes_;
  // The send copy runs 200 ms late, so its tail must leave too before the player counts as
  // drained. Without loopback its ring is never read and would block the end for good.
  if (sendRegistered_ && sendRing_->Buffered() >= frame) return;
  if (playRing_->Buffered() >= frame) return;
  // Stored before the flag, because StopIfEnded reads the time once it sees drained_ set.
  drainedAtMs_ = clock_.NowMs();
  drained_ = true;
}
