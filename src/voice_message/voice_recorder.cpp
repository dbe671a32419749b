/*
 * Runs one recording and one playback at a time on a coder and reports their ends to a sink. It
 * shares the coder's lock, and the coder calls back with that lock held, so the lock has to be
 * recursive. The finish callbacks only store a result; StopRecord and StopPlayback pick it up and
 * call the sink after releasing the lock.
 */
#include "voice_message/voice_recorder.h"

#include <algorithm>

#include "platform/log/log_writer.h"
#include "voice_message/speech_service.h"

namespace {

constexpr const char* kLogTag = "PTT";
// A recording grows by this much at a time: a minute of speech takes a few steps.
constexpr uint32_t kRecordingGrowthBytes = 16384;

#define RECORDER_LOG(level, ...) \
  LogWriter::GetInstance()->Log(level, kLogTag, __FILE__, __LINE__, __func__, 0, __VA_ARGS__)

}  // namespace

AVPTTAudioEngine::AVPTTAudioEngine(PTTSilkCoderDecoder& coder)
    : coder_(coder), lock_(coder.lock()) {}

AVPTTAudioEngine::~AVPTTAudioEngine() {
  ScopedLock hold(lock_);
  sink_ = nullptr;
}

void AVPTTAudioEngine::SetSink(SilkAudioManagerEvent* sink) {
  ScopedLock hold(lock_);
  sink_ = sink;
}

// Recording.

int32_t AVPTTAudioEngine::RecordToFile(int32_t maxTimeMs, uint32_t mode) {
  RECORDER_LOG(2, "RecordToFile nMaxRecordTimeInMS:%d  model:%u  recordGain: %u", maxTimeMs, mode,
               RecordingGain());
  {
    ScopedLock hold(lock_);
    // Holds until OnEncodedData has counted enough time, so a recording that yields no record ends
    // as too short.
    tooShort_ = true;
    // The buffer outlives the stop, so a new recording is refused until ReleaseRecordBuffer has
    // let the old one go.
    if (recorded_) {
      RECORDER_LOG(1, "File isRecording");
      return ptt_code::kBusy;
    }
    auto file = std::make_shared<CBIBuffer>(kRecordingGrowthBytes);
    if (!BeginVoiceFile(*file)) {
      RECORDER_LOG(1, "StartRecording Failed");
      return ptt_code::kCannotStart;
    }
    elapsedMs_ = 0;
    mode_ = mode;
    // Cut to whole seconds: 59999 ms become 59 s. Anything below 1000 ms becomes 0, a limit that
    // the first record reaches.
    maxTimeS_ = static_cast<uint32_t>(std::max(maxTimeMs, 0) / 1000);
    cancel_ = false;
    recorded_ = std::move(file);
    recordCoder_ = true;
    ++recordingNumber_;
    coder_.SetOwner(this);
    coder_.SetRecordingGain(RecordingGain());
  }
  // The coder switches the device outside its lock: the audio threads take it inside theirs.
  return coder_.StartRecord();
}

int32_t AVPTTAudioEngine::StopRecord(bool isCancel, bool* stoppedRunning) {
  if (stoppedRunning) *stoppedRunning = false;
  {
    ScopedLock hold(lock_);
    if (!recorded_) return ptt_code::kNotRecording;
    cancel_ = isCancel;
    // Already stopped, with the buffer still held: this counts as success, and the sink is not
    // told again.
    if (!recordCoder_) return ptt_code::kOk;
    // Claimed here: a stop from another thread now finds nothing to stop.
    recordCoder_ = false;
    finished_.reset();
  }
  if (stoppedRunning) *stoppedRunning = true;
  coder_.StopRecord();  // raises OnRecordFinish
  std::optional<int32_t> finished;
  SilkAudioManagerEvent* sink = nullptr;
  {
    ScopedLock hold(lock_);
    finished.swap(finished_);
    sink = sink_;
  }
  // A cancelled recording left finished_ empty, so the sink hears nothing of it.
  if (finished && sink) sink->OnRecordComplete(*finished);
  return ptt_code::kOk;
}

int32_t AVPTTAudioEngine::OnEncodedData(int32_t kind, const uint8_t* bytes, uint32_t length,
                                        uint32_t durationMs) {
  (void)kind;
  ScopedLock hold(lock_);
  elapsedMs_ += durationMs;
  tooShort_ = elapsedMs_ < kShortestMs;
  // Not latched: once the limit is reached, the sink is told again with each further record until
  // the recording stops. A limit of 60 s is reached at record 3000. The call runs under the lock.
  if (elapsedMs_ >= maxTimeS_ * 1000 && sink_) {
    sink_->OnCaptureMaxTime(true, elapsedMs_, length, recordingNumber_);
  }
  if (recorded_ && bytes) recorded_->Append(bytes, length);
  if (sink_ && mode_ == kStreamingMode && !cancel_ && bytes) sink_->OnStreamData(bytes, length);
  return 0;
}

void AVPTTAudioEngine::OnRecordFinish(int32_t code, int32_t reserved) {
  (void)reserved;
  ScopedLock hold(lock_);
  maxTimeS_ = 0;
  elapsedMs_ = 0;
  // Too short takes precedence over the coder's code.
  if (!cancel_) finished_ = tooShort_ ? ptt_code::kTooShort : code;
  cancel_ = false;
}

void AVPTTAudioEngine::ReleaseRecordBuffer() {
  // Declared before the lock, so it is destroyed after the unlock, and a large buffer is not freed
  // while the audio threads wait. Whoever still holds the pointer from RecordedFile keeps the
  // bytes alive.
  std::shared_ptr<CBIBuffer> released;
  ScopedLock hold(lock_);
  // The recording that runs is kept: only a stopped one is let go.
  if (!recordCoder_) released = std::move(recorded_);
}

std::shared_ptr<const CBIBuffer> AVPTTAudioEngine::RecordedFile() {
  ScopedLock hold(lock_);
  return recorded_;
}

bool AVPTTAudioEngine::HoldsRecording() {
  ScopedLock hold(lock_);
  return recorded_ != nullptr;
}

bool AVPTTAudioEngine::IsRecording() {
  ScopedLock hold(lock_);
  return recordCoder_;
}

uint32_t AVPTTAudioEngine::RecordingNumber() {
  ScopedLock hold(lock_);
  return recordingNumber_;
}

// Playback.

int32_t AVPTTAudioEngine::StartPlayback(const std::string& key) {
  if (key.empty()) {
    ScopedLock hold(lock_);
    playbackKey_.clear();
    return ptt_code::kEmptyPath;
  }
  // One playback at a time: the one that runs ends (and reports) before the next starts, so
  // that its device reference and its cache entry are given back.
  StopPlayback();
  {
    // The state is set before the coder starts, because the end of a very short file may be
    // handled at once and StopPlayback does nothing without both flags.
    ScopedLock hold(lock_);
    playbackKey_ = key;
    playCoder_ = true;
    playing_ = true;
    failedStart_ = false;
    coder_.SetOwner(this);
    coder_.SetPlayingGain(PlayingGain());
  }
  const int32_t ret = coder_.StartPlayback(key);
  if (ret == 0) return ptt_code::kOk;
  RECORDER_LOG(1, "[StartPlayback][Error]StartPlayback nRet=%d", ret);
  {
    ScopedLock hold(lock_);
    // Makes OnPlayDataOK clear the state without storing an end, so the caller gets kCannotStart
    // and the sink no OnPlayComplete.
    failedStart_ = true;
  }
  StopPlayback();
  return ptt_code::kCannotStart;
}

int32_t AVPTTAudioEngine::StopPlayback() {
  {
    ScopedLock hold(lock_);
    // playing_ stays true until OnPlayDataOK, while playCoder_ falls at once, so a second stop in
    // between returns here.
    if (!playCoder_ || !playing_) return ptt_code::kOk;
    playCoder_ = false;  // claimed
    playEnded_.reset();
  }
  coder_.StopPlayback();  // raises OnPlayDataOK
  std::optional<PlayEnd> ended;
  SilkAudioManagerEvent* sink = nullptr;
  {
    ScopedLock hold(lock_);
    ended.swap(playEnded_);
    sink = sink_;
  }
  if (ended && sink) sink->OnPlayComplete(ended->code, ended->reserved, ended->key);
  return ptt_code::kOk;
}

void AVPTTAudioEngine::OnPlayDataOK(int32_t code, int32_t reserved) {
  RECORDER_LOG(2, "PTT OnPlayDataOK");
  ScopedLock hold(lock_);
  std::string key;
  // Takes the key and clears it in one step; the report then names the playback that ended.
  key.swap(playbackKey_);
  playCoder_ = false;
  playing_ = false;
  if (!failedStart_) playEnded_ = PlayEnd{code, reserved, std::move(key)};
  failedStart_ = false;
}

bool AVPTTAudioEngine::IsPlaying() {
  ScopedLock hold(lock_);
  return playing_;
}

// Gains and levels.

void AVPTTAudioEngine::SetRecordingGain(uint32_t volume) {
  volume = std::min(volume, kMaxVolume);
  // Stored even when idle; only a running recording has it passed to the coder at once.
  recordingGain_.store(volume, std::memory_order_relaxed);
  ScopedLock hold(lock_);
  if (recordCoder_) coder_.SetRecordingGain(volume);
}

void AVPTTAudioEngine::SetPlayingGain(uint32_t volume) {
  volume = std::min(volume, kMaxVolume);
  playingGain_.store(volume, std::memory_order_relaxed);
  ScopedLock hold(lock_);
  if (playing_) coder_.SetPlayingGain(volume);
}

uint32_t AVPTTAudioEngine::RecordingLevel() {
  ScopedLock hold(lock_);
  return recordCoder_ ? coder_.CaptureLevel() : 0;
}

uint32_t AVPTTAudioEngine::PlayingLevel() {
  ScopedLock hold(lock_);
  // Idle reads as 0, whatever level the coder last stored.
  return playing_ ? coder_.PlaybackLevel() : 0;
}
