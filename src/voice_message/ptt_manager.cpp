#include "voice_message/ptt_manager.h"

#include <limits>
#include <memory>

#include "platform/log/log_writer.h"
#include "platform/os/file_system.h"
#include "voice_message/voice_file_name.h"

namespace {

constexpr const char* kLogTag = "PTT";

#define MANAGER_LOG(level, ...) \
  LogWriter::GetInstance()->Log(level, kLogTag, __FILE__, __LINE__, __func__, 0, __VA_ARGS__)

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

PTTManager::PTTManager(PTTSilkCoderDecoder& coder, IClock& clock)
    : service_(&results_, clock), recorder_(coder), chunks_(new PTTStreamChunks(&service_)) {}

PTTManager::~PTTManager() {
  recorder_.SetSink(nullptr);
  chunks_->Destroy();
}

PTTManager& PTTManager::GetInstance() {
  // Never freed: results and audio threads may reach it while the process ends.
  static PTTManager* manager = new PTTManager;
  return *manager;
}

int32_t PTTManager::SetAppInfo(const std::string& appId, const std::string& openId) {
  service_.SetAppInfo(appId, openId);
  recorder_.SetSink(this);
  return 0;
}

void PTTManager::SetAuthBuffer(std::vector<uint8_t> authBuffer) {
  service_.SetAuthBuffer(std::move(authBuffer));
}

void PTTManager::SetRecordingGain(uint32_t volume) {
  MANAGER_LOG(2, "RecordingGain:%u", volume);
  recorder_.SetRecordingGain(volume);
}

void PTTManager::SetPlayingGain(uint32_t volume) {
  MANAGER_LOG(2, "PlayGain = %u", volume);
  recorder_.SetPlayingGain(volume);
}

// Recording.

int32_t PTTManager::StartRecording() {
  ScopedLock step(stepLock_);
  MANAGER_LOG(2, "StartRecord ");
  const int32_t ret = recorder_.RecordToFile(kMaxRecordMs, AVPTTAudioEngine::kPlainMode);
  if (ret != ptt_code::kOk) {
    MANAGER_LOG(1, "StartRecord failed");
    nsvyra::av::OnRecordingWithComplete(ret, "", 0, 0);
  }
  return ret;
}

void PTTManager::ReportStreamFinal(int32_t code) {
  nsvyra::av::OnRecordingWithStreamingRecognitionComplete(code, "", "", 0);
}

int32_t PTTManager::StartRecordWithStreamingRecognition(const std::string& language,
                                                        const std::string& translateLanguage) {
  ScopedLock step(stepLock_);
  if (streaming_.load()) {
    MANAGER_LOG(1, "Streaming Recognition is Runing");
    ReportStreamFinal(ptt_code::kBusy);
    return ptt_code::kBusy;
  }
  if (!service_.HasAuthBuffer()) {
    MANAGER_LOG(1, "SDK is not install");
    ReportStreamFinal(ptt_code::kNoAuthBuffer);
    return ptt_code::kNoAuthBuffer;
  }
  MANAGER_LOG(2, "Streaming,language = %s,translateLanguage = %s", language.c_str(),
              translateLanguage.c_str());
  streaming_.store(true);
  chunks_->Begin();
  const std::optional<std::string> name = GenerateVoiceFileName();
  if (!name) {
    ReportStreamFinal(ptt_code::kCannotStart);
    return ptt_code::kNoFileName;
  }
  // The final request of a stream whose recording was cancelled after it stopped may still be
  // under way: its answer ends that recording and lets go of it, so it must not be replaced.
  if (service_.HasStreamClient()) {
    MANAGER_LOG(1, "Streaming Recognition is Runing");
    ReportStreamFinal(ptt_code::kBusy);
    return ptt_code::kBusy;
  }
  // The stream's client is made here when there is a language.
  service_.BeginStream({*name, language, translateLanguage});
  {
    ScopedLock hold(lock_);
    language_ = language;
  }
  StopPlay();
  const int32_t ret = recorder_.RecordToFile(kMaxRecordMs, AVPTTAudioEngine::kStreamingMode);
  if (ret != ptt_code::kOk) {
    MANAGER_LOG(1, "Start Streaming failed nErrCode=%d", ret);
    streaming_.store(false);
    service_.EndStream();
    ReportStreamFinal(ret);
  }
  return ret;
}

int32_t PTTManager::StopRecord() {
  ScopedLock step(stepLock_);
  MANAGER_LOG(2, "StopRecord");
  return recorder_.StopRecord(false);
}

int32_t PTTManager::CancelRecord() {
  ScopedLock step(stepLock_);
  bool stoppedRunning = false;
  const int32_t ret = recorder_.StopRecord(true, &stoppedRunning);
  streaming_.store(false);
  if (stoppedRunning) {
    recorder_.ReleaseRecordBuffer();
    service_.EndStream();
    chunks_->Begin();
  }
  return ret;
}

void PTTManager::OnRecordComplete(int32_t code) {
  MANAGER_LOG(2, "OnRecordComplete %d  ", code);
  if (!streaming_.load()) {
    // The code is not consulted: a short plain recording is uploaded like any other.
    const int32_t ret = service_.UploadRecordedFile(recorder_.RecordedFile());
    if (ret != ptt_code::kOk) MANAGER_LOG(1, "UploadRecordedFile ret=%d", ret);
    return;
  }
  MANAGER_LOG(2, "isRunningStream OnRecordComplete %d", code);
  if (code == ptt_code::kTooShort) {
    MANAGER_LOG(1, "record too short");
    service_.EndStream();
    ReportStreamFinal(ptt_code::kTooShort);
    return;
  }
  // The rest leaves as the final chunk, after the chunks already posted; with no stream client
  // (no language, or none could be made) the final reports 8195 or 4102 instead.
  chunks_->Finish(recorder_.RecordedFile(), code);
}

void PTTManager::OnCaptureMaxTime(bool flag, uint32_t elapsedMs, uint32_t length,
                                  uint32_t recording) {
  (void)flag;
  (void)elapsedMs;
  (void)length;
  // Raised on the capture thread with the coder lock held: the stop runs on the task thread,
  // and only for the recording that reached its end.
  PostToTaskThreadLater("OnCaptureMaxTime", [this, recording] {
    ScopedLock step(stepLock_);
    if (recorder_.RecordingNumber() == recording && recorder_.IsRecording()) {
      recorder_.StopRecord(false);
    }
  });
}

void PTTManager::OnStreamData(const uint8_t* bytes, uint32_t length) {
  if (!streaming_.load()) return;
  {
    ScopedLock hold(lock_);
    if (language_.empty()) return;
  }
  chunks_->OnStreamData(bytes, length);
}

// Playback.

int32_t PTTManager::StartPlay(const std::string& key, uint32_t voiceType) {
  ScopedLock step(stepLock_);
  MANAGER_LOG(2, "play silk file, path=%s  voicetype = %u", key.c_str(), voiceType);
  if (recorder_.HoldsRecording()) {
    nsvyra::av::OnPlayFileComplete(ptt_code::kAlreadyRecording, key);
    return ptt_code::kAlreadyRecording;
  }
  const int32_t ret = recorder_.StartPlayback(key);
  if (ret != ptt_code::kOk) {
    MANAGER_LOG(1, "play silk file, nPlayRet=%d, path=%s", ret, key.c_str());
    nsvyra::av::OnPlayFileComplete(ret, key);
  }
  return ret;
}

int32_t PTTManager::StopPlay() {
  ScopedLock step(stepLock_);
  MANAGER_LOG(2, "PTTManager StopPlay");
  return recorder_.StopPlayback();
}

void PTTManager::OnPlayComplete(int32_t code, int32_t reserved, const std::string& key) {
  (void)code;
  (void)reserved;
  MANAGER_LOG(2, "PTTManager OnPlayComplete");
  nsvyra::av::OnPlayFileComplete(0, key);
}

int32_t PTTManager::GetVoiceFileSize(const std::string& path) {
  const std::unique_ptr<std::FILE, FileCloser> file(OsOpenFile(path.c_str(), "rb"));
  if (!file) return 0;
  const std::optional<uint64_t> length = OsFileLength(file.get());
  if (!length) return 0;
  return static_cast<int32_t>(
      std::min<uint64_t>(*length, static_cast<uint64_t>(std::numeric_limits<int32_t>::max())));
}

// Requests.

void PTTManager::DownloadBrinFile(const std::string& filePath, const std::string& fileId,
                                  int32_t requestType) {
  // A request that cannot start is reported by the service itself.
  service_.DownloadBrinFile(filePath, fileId, requestType);
}

int32_t PTTManager::SpeechToText(const std::string& fileId, const std::string& language,
                                 const std::string& translateLanguage) {
  return service_.SpeechToText(fileId, language, translateLanguage);
}
