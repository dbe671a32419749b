// The result functions of the voice messages: every operation that the front object accepts
// ends in exactly one of them (a cancelled recording in none). Each records a statistics task,
// turns the internal code into the public one, updates the state of the front object and of
// the manager, and hands the outcome to the host messages (host_messages.h).
//
// They run on the thread that produced the result: an HTTP worker, the task thread or the
// host's thread; the host messages are written on the task thread.
#pragma once

#include <cstdint>
#include <string>

#include "voice_message/speech_service.h"

// What the results change in the objects above them: the front object's flags and recording
// count, the manager's streaming flag and the recorder's recording. Implemented by the front
// object and the manager.
class IPttResultState {
 public:
  // A recording has produced its result: its count falls by one.
  virtual void LowerRecordingCount() = 0;
  virtual void ClearStreaming() = 0;
  // The recorder lets go of its recording (kept only when the cache holds it).
  virtual void ReleaseRecordBuffer() = 0;
  virtual void ClearPlaying() = 0;
  // Plays a file that is now cached under its id.
  virtual void PlayRecordedFile(const std::string& fileId, uint32_t voiceType) = 0;

 protected:
  ~IPttResultState() = default;
};

// Where the result functions report; null leaves the state alone.
void SetPttResultState(IPttResultState* state);

namespace nsvyra::av {

void OnRecordingWithComplete(int32_t code, const std::string& fileId, uint32_t tokenCostMs,
                             uint32_t storageCostMs);
void OnRecordingWithStreamingRecognitionComplete(int32_t code, const std::string& fileId,
                                                 const std::string& text, uint32_t costMs);
void OnRecordingWithStreamingRecognitionIntermediate(int32_t code, const std::string& text);
void OnSpeech2TextComplete(int32_t code, const std::string& fileId, const std::string& text,
                           uint32_t costMs);
// `filePath` of a playback carries the voice type as a decimal text.
void OnDownloadComplete(int32_t code, const std::string& filePath, const std::string& fileId,
                        int32_t requestType, uint32_t tokenCostMs, uint32_t storageCostMs);
// Passes its code on unmapped: 0 at the end of a playback, the manager's own code when a
// playback could not start.
void OnPlayFileComplete(int32_t code, const std::string& key);
void OnGetVoiceDurationCompete(int32_t code, const std::string& key);

}  // namespace nsvyra::av

// The speech service's outcomes, handed to the result functions above.
class PttRequestResults final : public IPttRequestResults {
 public:
  void OnUploadResult(int32_t code, const std::string& fileId, uint32_t tokenCostMs,
                      uint32_t storageCostMs) override {
    nsvyra::av::OnRecordingWithComplete(code, fileId, tokenCostMs, storageCostMs);
  }
  void OnDownloadResult(int32_t code, const std::string& filePath, const std::string& fileId,
                        int32_t requestType, uint32_t tokenCostMs,
                        uint32_t storageCostMs) override {
    nsvyra::av::OnDownloadComplete(code, filePath, fileId, requestType, tokenCostMs, storageCostMs);
  }
  void OnSpeechToTextResult(int32_t code, const std::string& fileId, const std::string& text,
                            uint32_t costMs) override {
    nsvyra::av::OnSpeech2TextComplete(code, fileId, text, costMs);
  }
  void OnStreamIntermediate(int32_t code, const std::string& text) override {
    nsvyra::av::OnRecordingWithStreamingRecognitionIntermediate(code, text);
  }
  void OnStreamFinal(int32_t code, const std::string& voiceUrl, const std::string& text,
                     uint32_t costMs) override {
    nsvyra::av::OnRecordingWithStreamingRecognitionComplete(code, voiceUrl, text, costMs);
  }
};
