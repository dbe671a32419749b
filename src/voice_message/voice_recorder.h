// The recorder and player of voice messages: records one message at a time into a voice file
// held in memory and plays one cached voice file at a time, both through the SILK coder. It
// counts the recorded time, notices the longest allowed recording and recordings that are
// too short, passes the records of a streaming recording on, and tells its sink (the
// voice-message manager) when a recording or a playback has ended.
//
// The recorder's fields are guarded by the coder's lock, which the capture thread holds while
// it hands over a record. The sink's end events are raised after the coder has returned, with
// no lock held; OnCaptureMaxTime and OnStreamData are raised on the capture thread with the
// coder lock held, so the sink posts or guards what they touch. Start and stop run on the
// task thread; a cancel may come from a host thread, and each stop is claimed once.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "voice_message/voice_coder.h"

// What the recorder tells the voice-message manager.
class SilkAudioManagerEvent {
 public:
  // A recording has stopped without a cancel: 0, or 4103 when it lasted less than 1000 ms.
  virtual void OnRecordComplete(int32_t code) = 0;
  virtual void OnPlayComplete(int32_t code, int32_t reserved, const std::string& key) = 0;
  // The longest allowed recording is reached (capture thread; raised for every further record
  // until the stop has run). `recording` names the recording it is about.
  virtual void OnCaptureMaxTime(bool flag, uint32_t elapsedMs, uint32_t length,
                                uint32_t recording) = 0;
  // One record of a streaming recording (capture thread).
  virtual void OnStreamData(const uint8_t* bytes, uint32_t length) = 0;

 protected:
  ~SilkAudioManagerEvent() = default;
};

class AVPTTAudioEngine final : public CAudioDataChannel {
 public:
  static constexpr uint32_t kPlainMode = 0;
  static constexpr uint32_t kStreamingMode = 1;
  static constexpr uint32_t kShortestMs = 1000;

  explicit AVPTTAudioEngine(PTTSilkCoderDecoder& coder = PTTSilkCoderDecoder::GetInstance());
  AVPTTAudioEngine(const AVPTTAudioEngine&) = delete;
  AVPTTAudioEngine& operator=(const AVPTTAudioEngine&) = delete;
  ~AVPTTAudioEngine();

  void SetSink(SilkAudioManagerEvent* sink);

  // Starts a recording of at most maxTimeMs (counted in whole seconds). 4105 while a
  // recording is held (also one that has stopped and waits for its result), else 0.
  int32_t RecordToFile(int32_t maxTimeMs, uint32_t mode);
  // Stops the recording: 4104 when none is held, else 0. A cancelled recording raises no
  // OnRecordComplete. `stoppedRunning` tells whether this call stopped a running recording.
  int32_t StopRecord(bool isCancel, bool* stoppedRunning = nullptr);
  // Plays the file cached under the key: 0; 4099 for an empty key; 4102 when the coder cannot
  // play it (no play-complete event follows). A playback that runs is ended first.
  int32_t StartPlayback(const std::string& key);
  // Ends a playback that runs (its play-complete event follows); 0.
  int32_t StopPlayback();

  static int32_t CalculateFileTimeByMs(std::span<const uint8_t> file) {
    return VoiceFileDurationMs(file);
  }

  // Lets go of the recording; the bytes live on where the cache or an upload holds them.
  void ReleaseRecordBuffer();
  // The recording held, or null. It no longer changes once the recording has stopped.
  std::shared_ptr<const CBIBuffer> RecordedFile();
  bool HoldsRecording();
  bool IsRecording();  // the coder records for this object
  bool IsPlaying();    // the coder plays for this object
  // Counts the recordings started, so that a late event can tell which one it is about.
  uint32_t RecordingNumber();

  void SetRecordingGain(uint32_t volume);
  void SetPlayingGain(uint32_t volume);
  uint32_t RecordingGain() const { return recordingGain_.load(std::memory_order_relaxed); }
  uint32_t PlayingGain() const { return playingGain_.load(std::memory_order_relaxed); }
  // The coder's level (0..32768) while it records, respectively plays, for this object; else 0.
  uint32_t RecordingLevel();
  uint32_t PlayingLevel();

  // Coder events.
  int32_t OnEncodedData(int32_t kind, const uint8_t* bytes, uint32_t length,
                        uint32_t durationMs) override;
  void OnRecordFinish(int32_t code, int32_t reserved) override;
  void OnPlayDataOK(int32_t code, int32_t reserved) override;

 private:
  struct PlayEnd {
    int32_t code;
    int32_t reserved;
    std::string key;
  };

  PTTSilkCoderDecoder& coder_;
  CKYBLock& lock_;  // the coder's lock
  SilkAudioManagerEvent* sink_ = nullptr;

  // Recording, under lock_.
  std::shared_ptr<CBIBuffer> recorded_;
  uint32_t maxTimeS_ = 0;
  uint32_t elapsedMs_ = 0;
  bool cancel_ = false;
  bool tooShort_ = true;
  uint32_t mode_ = kPlainMode;
  bool recordCoder_ = false;  // the coder records for this object
  uint32_t recordingNumber_ = 0;
  std::optional<int32_t> finished_;  // the end of the recording, raised after the coder returns

  // Playback, under lock_.
  std::string playbackKey_;
  bool playCoder_ = false;  // the coder plays for this object
  bool playing_ = false;
  bool failedStart_ = false;  // the stop cleans up a start that failed: no event
  std::optional<PlayEnd> playEnded_;

  std::atomic<uint32_t> recordingGain_{kUnityVolume};
  std::atomic<uint32_t> playingGain_{kUnityVolume};
};
