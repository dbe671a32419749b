// The front object of voice messages: what the exported voice-message functions call. It
// answers at once on the caller's thread: it checks that the service was started (credentials
// applied), keeps the recording and playing state that the exports read, refuses a second
// recording, and hands the work to the manager, mostly as steps posted to the task thread
// "sdk_task_default". Outcomes reach the host later as host messages 104 to 108; the answers
// here are only 0, 1004, 4100, 4104, 4105 and 4112 (a size or a value for the getters).
//
// Thread-safe: host threads call it, the posted steps run on the task thread, the result
// functions change its state from wherever they run. One process-wide instance, never freed.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "voice_message/ptt_manager.h"
#include "voice_message/ptt_results.h"

namespace nsvyra::av {

class AVPTTProxy final : public IPttResultState, public AVMainThreadObject {
 public:
  // Also where the result functions report.
  static AVPTTProxy& GetInstance();
  // A front object over a manager of its own (tests); it does not take the result functions.
  explicit AVPTTProxy(PTTManager& manager);
  ~AVPTTProxy() override = default;

  // Null texts: 1004. Starts the service and its statistics.
  int32_t SetAppInfo(const char* appId, const char* openId);
  // Copies the auth buffer (length 0 empties it); null bytes or a negative length: 1004.
  int32_t ApplyAuthBuffer(const uint8_t* bytes, int32_t length);

  int32_t StartRecording();
  int32_t StartRecordingWithStreamingRecognition(const char* language,
                                                 const char* translateLanguage);
  int32_t StopRecording();
  int32_t CancelRecording();
  // Plays a cached file, or downloads the file id first. voiceType 13 or more: 1004.
  int32_t PlayRecordedFile(const char* path, uint32_t voiceType);
  // Request type 1 plays after the download, 2 measures the file.
  int32_t DownloadRecordedFile(const std::string& fileId, const std::string& filePath,
                               int32_t requestType);
  // 0 while something plays, else 4105; the stop is posted in both cases.
  int32_t StopPlayFile();
  int32_t SpeechToText(const char* fileId, const char* language, const char* translateLanguage);

  int32_t SetRecordingGain(int32_t volume);
  int32_t SetPlayingGain(int32_t volume);
  int32_t GetRecordingGain();
  int32_t GetPlayingGain();
  int32_t GetRecordingLevel();  // 0..100
  int32_t GetPlayingLevel();    // 0..100
  // The size of a local file (0 when it cannot be opened); 4100 shares this result.
  int32_t GetFileSize(const char* path);
  // The duration arrives as message 107.
  int32_t GetVoiceFileDuration(const char* pathOrFileId);

  // Stops everything at uninitialise: gains back to 100, playback stopped, a recording
  // cancelled, the identity emptied, the service not started, the statistics sent. When it
  // returns, no device reference of a voice message is taken or given back any more.
  void stop();

  bool IsStarted() const { return started_.load(); }
  bool IsRecording() const { return recording_.load(); }
  bool IsPlaying() const { return playing_.load(); }
  uint32_t RecordingCount() const { return recordingCount_.load(); }

  // What the result functions change here.
  void LowerRecordingCount() override;
  void ClearStreaming() override { manager_.ClearStreaming(); }
  void ReleaseRecordBuffer() override { manager_.ReleaseRecordBuffer(); }
  void ClearPlaying() override { playing_.store(false); }
  void PlayRecordedFile(const std::string& fileId, uint32_t voiceType) override {
    PlayRecordedFile(fileId.c_str(), voiceType);
  }

 private:
  // An accepted start: counted, flagged, then posted.
  void BeginRecording();

  PTTManager& manager_;
  std::atomic<bool> started_{false};
  std::atomic<bool> playing_{false};
  std::atomic<bool> recording_{false};
  std::atomic<uint32_t> recordingCount_{0};
};

}  // namespace nsvyra::av

using nsvyra::av::AVPTTProxy;
