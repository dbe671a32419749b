// The voice-message manager: the work behind the front object. It holds the identity the
// speech service needs, owns the recorder and player, starts recordings with or without
// streaming recognition, cuts a streaming recording into chunks, uploads a finished
// recording, downloads voice files for playback or measurement, starts speech to text, and
// hands every outcome to its result function, so that each accepted operation yields exactly
// one result (a cancelled recording none).
//
// Threads: recordings start and stop, and playbacks run, on the task thread "sdk_task_default";
// downloads, speech to text and the cancel come from the host's threads; the recorder's records
// arrive on the capture thread (the longest recording's stop is posted from there, chunks are
// gathered under their own lock and posted); replies arrive on the HTTP workers. One
// process-wide instance, never freed; tests make their own and let it go only when idle.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/task/thread_bound.h"
#include "voice_message/host_messages.h"
#include "voice_message/ptt_results.h"
#include "voice_message/speech_service.h"
#include "voice_message/stream_chunks.h"
#include "voice_message/voice_recorder.h"

class PTTManager final : public SilkAudioManagerEvent, public nsvyra::av::AVMainThreadObject {
 public:
  static constexpr int32_t kMaxRecordMs = 58000;

  explicit PTTManager(PTTSilkCoderDecoder& coder = PTTSilkCoderDecoder::GetInstance(),
                      IClock& clock = SystemClock());
  ~PTTManager() override;
  PTTManager(const PTTManager&) = delete;
  PTTManager& operator=(const PTTManager&) = delete;

  static PTTManager& GetInstance();

  // The identity; it also makes the manager the recorder's sink. Always 0.
  int32_t SetAppInfo(const std::string& appId, const std::string& openId);
  void SetAuthBuffer(std::vector<uint8_t> authBuffer);
  bool HasAuthBuffer() { return service_.HasAuthBuffer(); }

  void SetRecordingGain(uint32_t volume);
  void SetPlayingGain(uint32_t volume);
  uint32_t RecordingGain() const { return recorder_.RecordingGain(); }
  uint32_t PlayingGain() const { return recorder_.PlayingGain(); }
  uint32_t RecordingLevel() { return recorder_.RecordingLevel(); }
  uint32_t PlayingLevel() { return recorder_.PlayingLevel(); }

  // A plain recording, uploaded when it stops. A failed start is reported at once.
  int32_t StartRecording();
  int32_t StartRecordWithStreamingRecognition(const std::string& language,
                                              const std::string& translateLanguage);
  int32_t StopRecord();
  // Stops the recording with no result; a recording that was still running leaves nothing
  // behind. The recorder's code (0, or 4104 when it held none).
  int32_t CancelRecord();

  // Plays the cached file; refused with 4112 while a recording is held. Failures are reported
  // to the play result as well as answered.
  int32_t StartPlay(const std::string& key, uint32_t voiceType);
  int32_t StopPlay();

  // Held by every step that starts or stops a recording or a playback, and so across each
  // take and give-back of a device reference. Whoever holds it may rely on no such step
  // running meanwhile (the front object's stop clears the service under it). Recursive; taken
  // before the coder's lock.
  CKYBLock& step_lock() { return stepLock_; }

  int32_t GetVoiceFileDuration(const std::string& key) { return CachedVoiceDurationMs(key); }
  // The size of a local file; 0 when it cannot be opened.
  static int32_t GetVoiceFileSize(const std::string& path);

  void DownloadBrinFile(const std::string& filePath, const std::string& fileId,
                        int32_t requestType);
  // Answers the code of a request that could not start (the caller reports it), else 0.
  int32_t SpeechToText(const std::string& fileId, const std::string& language,
                       const std::string& translateLanguage);

  // What the result functions change here.
  void ClearStreaming() { streaming_.store(false); }
  void ReleaseRecordBuffer() { recorder_.ReleaseRecordBuffer(); }
  bool IsStreaming() const { return streaming_.load(); }
  bool HoldsRecording() { return recorder_.HoldsRecording(); }

  // Recorder events.
  void OnRecordComplete(int32_t code) override;
  void OnPlayComplete(int32_t code, int32_t reserved, const std::string& key) override;
  void OnCaptureMaxTime(bool flag, uint32_t elapsedMs, uint32_t length,
                        uint32_t recording) override;
  void OnStreamData(const uint8_t* bytes, uint32_t length) override;

 private:
  void ReportStreamFinal(int32_t code);

  PttRequestResults results_;
  PTTSpeechService service_;
  AVPTTAudioEngine recorder_;
  PTTStreamChunks* chunks_;  // ends on the task thread, after what it posted
  std::atomic<bool> streaming_{false};
  CKYBLock stepLock_;
  CKYBLock lock_;
  std::string language_;  // under lock_: the language of the stream that runs
};
