// One file player: the accompaniment (index 0) or one of the ten sound-effect players. It
// decodes the file on its own thread into a play ring and a send ring, at most 200 ms ahead,
// and serves one 20 ms frame per call to two callbacks on the data observer: eMixToPlay (the
// local listener hears it) and, when asked, eMixToSend (the room hears it, 200 ms behind the
// local copy). Samples are scaled by 0.43 on the way, so that the file sits under the voice.
// Loops, pause, seeking, volume, and fades at start, at stop and before the end of the file.
//
// Locks: the control lock serialises the control operations (start, stop, pause, seek, the
// watchdog's stop) and is never taken by a callback; the state lock guards the fade that the
// callbacks count down and is never held while calling into the observer or joining the
// thread. The observer calls the callbacks under its source locks, so a stop unregisters them
// holding only the control lock.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "audio/dsp/dynamics/gain_ramp.h"
#include "audio/engine/accompaniment/accompany_interfaces.h"
#include "audio/engine/accompaniment/audio_file_decoder.h"
#include "audio/engine/accompaniment/player_frame_ring.h"
#include "audio/graph/sys_thread.h"
#include "audio/monitor/data_observer.h"
#include "platform/os/clock.h"
#include "platform/os/event.h"
#include "platform/os/lock.h"

inline constexpr int32_t kEffectPlayers = 10;
inline constexpr int32_t kLastPlayerIndex = kEffectPlayers;
inline constexpr double kAccompanySampleFactor = 0.43;
// The room's copy runs this many frames (200 ms) behind the local one.
inline constexpr uint32_t kSendLeadFrames = 10;
inline constexpr uint32_t kSendRingFrames = kSendLeadFrames + 20;
inline constexpr uint32_t kPlayRingFrames = 20;
// Decoding runs at most this many frames ahead of playback.
inline constexpr uint32_t kDecodeAheadFrames = 10;
// The watchdog stops a player this long after its audio has ended.
inline constexpr uint32_t kPlayEndStopDelayMs = 220;
inline constexpr uint32_t kAccompanyPathBytes = 512;
inline constexpr uint32_t kAccompanyReadBufferBytes = 16384;
inline constexpr double kMaxAccompanyGain = 30.0;

enum AccompanyState : int32_t {
  KAccompanyState_Stop = 0,
  KAccompanyState_Start = 1,
  KAccompanyState_Pause = 2,
  KAccompanyState_DelayStop = 3,  // fading out before the stop
  KAccompanyState_NONE = 4,
};
const char* AccompanyStateName(int32_t state);

class CAudioFileAccompany final : public CSysThread {
 public:
  CAudioFileAccompany(int32_t index, CKELDDataObserver& observer, IClock& clock = SystemClock());
  ~CAudioFileAccompany() override;

  int32_t StartAccompany(const char* path, bool loopback, int32_t loopCount, int32_t duckerInMs,
                         int32_t duckerOutMs, double volume);
  int32_t StopAccompany(int32_t duckerOutMs);
  int32_t PauseAccompany();
  int32_t ResumeAccompany();
  int32_t SeekTo(int32_t ms);
  int32_t SetAccompanyVolumeDB(int32_t index);
  int32_t SetGlobalVolume(double volume);
  int32_t SetSoundIdVolume(double volume);
  int32_t EnableSrc(int32_t which, bool enable);
  uint32_t GetFileTotalTimeMs();
  // Starts the fade-out before the end of the file; never stops at once.
  int32_t AutoDuckerOut(int32_t ms);
  bool IsFileEnoughToDucker(int32_t ms) const;

  CKELDDataInterface::data_callback GetAudioDataCbForSrcMixToPlay() const;
  CKELDDataInterface::data_callback GetAudioDataCbForSrcMixToSend() const;

  // The watchdog (observer thread): stops the player without fade once its audio has ended
  // and kPlayEndStopDelayMs have passed; true when it stopped it.
  bool StopIfEnded(bool log);

  int32_t index() const { return index_; }
  int32_t state() const { return state_; }
  bool stopped() const { return stopped_; }
  bool IsPlayEnd() const { return playEnd_; }
  uint32_t PlayedMs() const { return playedMs_; }
  uint32_t DecodedMs() const { return decodedMs_; }
  bool HasDecoder() const { return hasDecoder_; }
  // Bytes queued for the local copy (0 while stopped); for the tests and the status.
  uint32_t PlayQueuedBytes() const { return playRing_ ? playRing_->Buffered() : 0; }
  uint32_t SendQueuedBytes() const { return sendRing_ ? sendRing_->Buffered() : 0; }
  uint32_t FrameBytes() const { return frameBytes_; }
  double GlobalVolume() const { return globalVolume_; }
  double SoundIdVolume() const { return soundIdVolume_; }
  bool SendMuted() const { return muteSend_; }
  bool PlayMuted() const { return mutePlay_; }
  // The effect players' binding to a sound id (-1 free); set by the effect interface.
  std::atomic<int32_t> soundId{-1};
  std::atomic<bool> inUse{false};

 protected:
  int32_t SysThreadProc() override;

 private:
  // The observer knows a registration by its function, so each player has a play and a send
  // callback of its own; both find the player through the extra record's user pointer.
  template <int32_t Index, bool PlaySide>
  static int32_t ReadOneFrame(int32_t src, int16_t* data, uint32_t* len,
                              CKELDDataInterface::audio_param* format,
                              CKELDDataInterface::extra_param* extra);
  template <bool PlaySide, int32_t... Index>
  static constexpr std::array<CKELDDataInterface::data_callback, sizeof...(Index)> CallbackTable(
      std::integer_sequence<int32_t, Index...>);
  int32_t ServeFrame(int16_t* data, uint32_t* len, CKELDDataInterface::audio_param* format,
                     bool playSide);
  // Records the end of the audio once both rings have drained, counting what the observer
  // still holds of it.
  void NoteDrained();
  float CappedGain();
  void ApplyGain();
  // With the state lock held: the fade-out of ms begins.
  void BeginFadeLocked(int32_t ms);
  int32_t StopNow(int32_t result);
  void Unreg();
  void CloseDecoder();
  void QueueFrame(uint8_t* frame, uint32_t bytes);
  uint32_t ProductMs() const;
  uint32_t FileMs() const;
  // One decode step of the thread; false when the thread is to end.
  bool DecodeStep();
  bool ReopenFile();

  const int32_t index_;
  CKELDDataObserver& observer_;
  IClock& clock_;
  CKYBLock controlLock_;
  CKYBLock stateLock_;
  // Serialises the decoder between the thread (reads, reopening) and the seeks.
  CKYBLock decoderLock_;
  KybEvent wake_;

  std::atomic<int32_t> state_{KAccompanyState_NONE};
  std::atomic<bool> stopped_{true};
  std::atomic<bool> playEnd_{true};
  std::atomic<bool> drained_{false};
  std::atomic<uint64_t> endTimeMs_{0};  // 0: not known yet
  std::atomic<uint64_t> drainedAtMs_{0};

  std::unique_ptr<CAudioFileDecoder> decoder_;
  std::atomic<bool> hasDecoder_{false};
  std::string path_;
  uint32_t rate_ = 48000, channels_ = 2, bits_ = 16;
  std::atomic<uint32_t> frameBytes_{0};
  uint8_t readBuffer_[kAccompanyReadBufferBytes] = {};
  std::unique_ptr<PlayerFrameRing> sendRing_;
  std::unique_ptr<PlayerFrameRing> playRing_;
  bool sendRegistered_ = false;

  std::atomic<int32_t> loopsLeft_{0};
  std::atomic<int32_t> loopsGiven_{0};
  std::atomic<uint32_t> playedMs_{0};
  std::atomic<uint32_t> decodedMs_{0};
  std::atomic<uint32_t> totalFrames_{0};
  uint32_t bytesThisPass_ = 0;  // thread only
  uint32_t carry_ = 0;          // thread only: bytes of a frame not yet whole

  DuckerRamp fadeRamp_{};
  uint32_t fadeCalls_ = 0;
  std::atomic<int32_t> fadeFrames_{0};
  std::atomic<int32_t> stopFadeMs_{0};
  std::atomic<bool> autoFadeBegun_{false};
  // A finished fade-out: nothing more is served, not even frames still queued.
  std::atomic<bool> fadedOut_{false};

  std::atomic<bool> muteSend_{false};
  std::atomic<bool> mutePlay_{false};
  std::atomic<double> globalVolume_{1.0};
  std::atomic<double> soundIdVolume_{1.0};
};
