// The coder of voice messages: while a message is recorded, the device object hands each
// processed capture frame to the capture hook, which converts it to 16 kHz mono, applies the
// recording gain, codes it with SILK and hands each finished record of the voice file to its
// owner (the recorder). While a message plays, the playout hook fills each playout frame from
// the cached file: records are decoded, the playing gain applied and the audio converted to
// the device's format.
//
// One process-wide instance (GetInstance); tests make their own. The coder lock guards every
// field. The hooks run on the engine's capture and render threads, the rest on the task
// thread. Device flags and references are changed outside the coder lock: the audio threads
// take the coder lock inside their own, so holding it while switching a device would deadlock.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "audio/codec/silk/silk_sdk.h"
#include "audio/nodes/owned_converter.h"
#include "platform/os/lock.h"
#include "voice_message/file_cache.h"
#include "voice_message/pcm_gain.h"
#include "voice_message/voice_file.h"

// What the coder tells its owner (the recorder and player). Called with the coder lock held.
class CAudioDataChannel {
 public:
  // One whole record of the voice file (kind 1) and the audio time it holds.
  virtual int32_t OnEncodedData(int32_t kind, const uint8_t* bytes, uint32_t length,
                                uint32_t durationMs) = 0;
  virtual void OnRecordFinish(int32_t code, int32_t reserved) = 0;
  virtual void OnPlayDataOK(int32_t code, int32_t reserved) = 0;

 protected:
  ~CAudioDataChannel() = default;
};

// The device side of voice messages: the device object's voice-message flags (which decide
// whether it calls the hooks), its device references, and the stop of a playback that reached
// the end of its file. Implemented by the application layer.
class IVoiceDeviceControl {
 public:
  virtual void SetPttRecording(bool on) = 0;
  virtual void SetPttPlaying(bool on) = 0;
  // Takes or gives back the capture reference, in the voice-message capture mode.
  virtual void RefCaptureForPtt(bool take) = 0;
  virtual void RefPlayout(bool take) = 0;
  // The file has ended; the stop of the playback is to be posted (render thread).
  virtual void OnPlaybackEnded() = 0;

 protected:
  ~IVoiceDeviceControl() = default;
};

// The hooks the device object calls: (frame, byte count, rate, channels, bits) for capture,
// (frame, byte count, rate, channels) for playout. They reach the process's coder.
using VoiceCaptureHook = int32_t (*)(uint8_t* frame, uint32_t* byteCount, uint32_t rateHz,
                                     uint32_t channels, uint32_t bits);
using VoicePlayoutHook = int32_t (*)(uint8_t* frame, uint32_t* byteCount, uint32_t rateHz,
                                     uint32_t channels);
// The installed hooks; null until the first recording, respectively playback.
VoiceCaptureHook InstalledVoiceCaptureHook();
VoicePlayoutHook InstalledVoicePlayoutHook();

class PTTSilkCoderDecoder {
 public:
  static constexpr uint32_t kRateHz = 16000;
  static constexpr uint32_t kFrameSamples = 320;  // 20 ms
  static constexpr int32_t kBitRate = 15000;
  static constexpr int32_t kMaxInternalRateHz = 24000;
  static constexpr int32_t kComplexity = 2;

  PTTSilkCoderDecoder();
  PTTSilkCoderDecoder(const PTTSilkCoderDecoder&) = delete;
  PTTSilkCoderDecoder& operator=(const PTTSilkCoderDecoder&) = delete;

  static PTTSilkCoderDecoder& GetInstance();
  static int32_t CaptureHook(uint8_t* frame, uint32_t* byteCount, uint32_t rateHz,
                             uint32_t channels, uint32_t bits);
  static int32_t PlayoutHook(uint8_t* frame, uint32_t* byteCount, uint32_t rateHz,
                             uint32_t channels);

  void SetDeviceControl(IVoiceDeviceControl* device);
  void SetOwner(CAudioDataChannel* owner);
  CKYBLock& lock() { return lock_; }

  void SetRecordingGain(uint32_t volume);
  void SetPlayingGain(uint32_t volume);

  // Recording: installs the capture hook, makes a new capture converter and switches the
  // device into voice-message capture. Always 0.
  int32_t StartRecord();
  // Ends a recording: the device first, then (under the lock) the converter goes, the capture
  // level falls to 0 and the owner hears OnRecordFinish(0, 0).
  int32_t StopRecord();
  bool IsRecording();
  // One capture frame: 0, or -1 without a converter, for a format without bytes, or when the
  // encoder refuses the audio. A record leaves for each whole 20 ms gathered.
  int32_t OnReceiveData(const uint8_t* frame, uint32_t byteCount, uint32_t rateHz,
                        uint32_t channels, uint32_t bits);

  // Playback of the file cached under `key`: 0, or -1 when the cache has no such key or it
  // holds no voice file.
  int32_t StartPlayback(const std::string& key);
  // Fills one playout frame: 0 while records play, -1 at the end or on a decoder error.
  int32_t OnOutputData(uint8_t* frame, uint32_t byteCount, uint32_t rateHz, uint32_t channels);
  // Ends a playback (its end, a stop or the clean-up of a failed start): gives back only what
  // was taken, closes the cached file and tells the owner OnPlayDataOK(0, 1).
  int32_t StopPlayback();
  bool IsPlaying();

  // The largest absolute sample of the last frame (capture: before the gain; playback: after).
  uint32_t CaptureLevel() const { return captureLevel_.load(std::memory_order_relaxed); }
  uint32_t PlaybackLevel() const { return playbackLevel_.load(std::memory_order_relaxed); }

 private:
  // Codes the gathered frame and hands its record to the owner. Under the lock.
  int32_t EncodeGatheredLocked();
  // Decodes the next record into the playout FIFO; false at the end of the file or on a
  // decoder error (`ended` tells which). Under the lock.
  bool DecodeNextLocked(bool* ended);

  CKYBLock lock_;
  CAudioDataChannel* owner_ = nullptr;
  IVoiceDeviceControl* device_ = nullptr;
  uint32_t recordingGain_ = kUnityVolume;
  uint32_t playingGain_ = kUnityVolume;

  // Capture.
  SilkEncoderState encoder_;
  SKP_SILK_SDK_EncControlStruct encControl_{};
  std::optional<OwnedConverter> captureConverter_;
  int16_t captureBuffer_[kFrameSamples * 4] = {};  // one converted capture frame
  int16_t gathered_[kFrameSamples] = {};           // 16 kHz samples of the frame being gathered
  uint32_t gatheredSamples_ = 0;
  uint8_t frameBuffer_[640] = {};  // a record is assembled here
  std::atomic<uint32_t> captureLevel_{0};

  // Playback.
  SilkDecoderState decoder_;
  SKP_SILK_SDK_DecControlStruct decControl_{};
  std::optional<OwnedConverter> playoutConverter_;
  VoiceFileBuffer playingFile_;
  std::optional<VoiceFileReader> reader_;
  std::string playingKey_;
  bool playbackStarted_ = false;
  int16_t decoded_[kFrameSamples * 3] = {};  // decoded 16 kHz samples not yet played
  uint32_t decodedSamples_ = 0;
  int16_t deviceBuffer_[48000 / 50 * 2 * 2] = {};  // 40 ms of 48 kHz stereo
  std::atomic<uint32_t> playbackLevel_{0};
};
