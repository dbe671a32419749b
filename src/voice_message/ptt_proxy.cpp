#include "voice_message/ptt_proxy.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/log/log_writer.h"
#include "voice_message/file_cache.h"
#include "voice_message/ptt_statistics.h"

namespace nsvyra::av {

namespace {

constexpr const char* kLogTag = "VYRA";
constexpr uint32_t kVoiceTypes = 13;
constexpr double kFullScale = 32767.0;

#define PROXY_LOG(level, ...) \
  LogWriter::GetInstance()->Log(level, kLogTag, __FILE__, __LINE__, __func__, 0, __VA_ARGS__)

std::string Text(const char* text) { return text ? text : ""; }
std::string LanguageOrDefault(const char* text) {
  return text ? std::string(text) : std::string(kDefaultLanguage);
}
int32_t Percent(uint32_t level) { return static_cast<int32_t>(level * 100.0 / kFullScale); }

bool CachedNow(const std::string& key) {
  PTTFileCache& cache = PTTFileCache::GetInstance();
  if (!cache.Open(key)) return false;
  cache.Close(key);
  return true;
}

}  // namespace

AVPTTProxy& AVPTTProxy::GetInstance() {
  // Never freed: the result functions and the audio threads may reach it at process exit.
  static AVPTTProxy* proxy = [] {
    auto* made = new AVPTTProxy(PTTManager::GetInstance());
    PROXY_LOG(2, "create ptt proxy.");
    SetPttResultState(made);
    return made;
  }();
  return *proxy;
}

AVPTTProxy::AVPTTProxy(PTTManager& manager) : manager_(manager) {}

int32_t AVPTTProxy::SetAppInfo(const char* appId, const char* openId) {
  if (!appId || !openId) return ptt_code::kInvalidArgument;
  PROXY_LOG(2, "appid=%s, openid=%s", appId, openId);
  manager_.SetAppInfo(appId, openId);
  AVPTTDataProxy::GetInstance().AsyInit(appId, openId);
  started_.store(true);
  return ptt_code::kOk;
}

int32_t AVPTTProxy::ApplyAuthBuffer(const uint8_t* bytes, int32_t length) {
  if (!bytes || length < 0) {
    PROXY_LOG(1, "ret=%d", ptt_code::kInvalidArgument);
    return ptt_code::kInvalidArgument;
  }
  PROXY_LOG(2, "len=%d", length);
  manager_.SetAuthBuffer(std::vector<uint8_t>(bytes, bytes + length));
  return ptt_code::kOk;
}

// Recording.

void AVPTTProxy::BeginRecording() {
  recordingCount_.fetch_add(1);
  recording_.store(true);
}

void AVPTTProxy::LowerRecordingCount() {
  uint32_t count = recordingCount_.load();
  while (count > 0 && !recordingCount_.compare_exchange_weak(count, count - 1)) {
  }
  if (count == 1) recording_.store(false);
}

int32_t AVPTTProxy::StartRecording() {
  if (!started_.load()) return ptt_code::kNotStarted;
  if (recording_.load()) {
    PROXY_LOG(1, "Already Recording");
    return ptt_code::kAlreadyRecording;
  }
  BeginRecording();
  RunOnTaskThread("StartRecordingIntenal", [this] {
    // A start still queued when the service stopped records nothing: the flag is read under
    // the lock that the stop holds while it clears it.
    ScopedLock step(manager_.step_lock());
    const int32_t ret = started_.load() ? manager_.StartRecording()
                                        : (LowerRecordingCount(), ptt_code::kNotStarted);
    if (ret != ptt_code::kOk) PROXY_LOG(1, "ret=%d", ret);
  });
  return ptt_code::kOk;
}

int32_t AVPTTProxy::StartRecordingWithStreamingRecognition(const char* language,
                                                           const char* translateLanguage) {
  if (!started_.load()) return ptt_code::kNotStarted;
  if (recording_.load()) {
    PROXY_LOG(1, "Already Recording");
    return ptt_code::kAlreadyRecording;
  }
  BeginRecording();
  RunOnTaskThread("StartRecordingWithStreamingRecognitionIntenal",
                  [this, language = LanguageOrDefault(language),
                   translate = LanguageOrDefault(translateLanguage)] {
                    ScopedLock step(manager_.step_lock());
                    const int32_t ret =
                        started_.load()
                            ? manager_.StartRecordWithStreamingRecognition(language, translate)
                            : (LowerRecordingCount(), ptt_code::kNotStarted);
                    if (ret != ptt_code::kOk) PROXY_LOG(1, "ret=%d", ret);
                  });
  return ptt_code::kOk;
}

int32_t AVPTTProxy::StopRecording() {
  if (!started_.load()) return ptt_code::kNotStarted;
  if (!recording_.load()) return ptt_code::kNotRecording;
  RunOnTaskThread("StopRecordingInternal", [this] {
    const int32_t ret = manager_.StopRecord();
    if (ret != ptt_code::kOk) PROXY_LOG(1, "ret=%d", ret);
  });
  return ptt_code::kOk;
}

int32_t AVPTTProxy::CancelRecording() {
  if (!started_.load()) return ptt_code::kNotStarted;
  const int32_t ret = manager_.CancelRecord();
  if (!recording_.load()) return ptt_code::kNotRecording;
  LowerRecordingCount();
  return ret;
}

// Playback.

int32_t AVPTTProxy::PlayRecordedFile(const char* path, uint32_t voiceType) {
  if (!started_.load()) return ptt_code::kNotStarted;
  if (voiceType >= kVoiceTypes) return ptt_code::kInvalidArgument;
  const std::string key = Text(path);
  PROXY_LOG(2, "path=%s voicetype=%u", key.c_str(), voiceType);
  playing_.store(true);
  if (CachedNow(key)) {
    RunOnTaskThread("StartPlayFileInternal", [this, key, voiceType] {
      ScopedLock step(manager_.step_lock());
      if (!started_.load()) {
        playing_.store(false);
        return;
      }
      const int32_t ret = manager_.StartPlay(key, voiceType);
      if (ret != ptt_code::kOk) {
        PROXY_LOG(1, "ret=%d", ret);
      } else {
        // A playback that ran was ended by this one, and its result cleared the flag.
        playing_.store(true);
      }
    });
  } else {
    DownloadRecordedFile(key, std::to_string(voiceType), kRequestPlay);
  }
  return ptt_code::kOk;
}

int32_t AVPTTProxy::DownloadRecordedFile(const std::string& fileId, const std::string& filePath,
                                         int32_t requestType) {
  if (!started_.load()) return ptt_code::kNotStarted;
  if (fileId.empty()) {
    OnDownloadComplete(ptt_code::kStorageFail, filePath, "", requestType, 0, 0);
    return ptt_code::kOk;
  }
  manager_.DownloadBrinFile(filePath, fileId, requestType);
  return ptt_code::kOk;
}

int32_t AVPTTProxy::StopPlayFile() {
  if (!started_.load()) return ptt_code::kNotStarted;
  RunOnTaskThread("StopPlayFileInternal", [this] { manager_.StopPlay(); });
  return playing_.load() ? ptt_code::kOk : ptt_code::kBusy;
}

int32_t AVPTTProxy::SpeechToText(const char* fileId, const char* language,
                                 const char* translateLanguage) {
  if (!started_.load()) return ptt_code::kNotStarted;
  const std::string id = Text(fileId);
  if (id.empty()) {
    OnSpeech2TextComplete(ptt_code::kStorageFail, "", "", 0);
    return ptt_code::kOk;
  }
  if (!manager_.HasAuthBuffer()) {
    OnSpeech2TextComplete(ptt_code::kNoAuthBuffer, id, "", 0);
    return ptt_code::kOk;
  }
  const int32_t ret =
      manager_.SpeechToText(id, LanguageOrDefault(language), LanguageOrDefault(translateLanguage));
  if (ret != ptt_code::kOk) OnSpeech2TextComplete(ret, id, "", 0);
  return ptt_code::kOk;
}

// Gains, levels and files.

int32_t AVPTTProxy::SetRecordingGain(int32_t volume) {
  if (!started_.load()) return ptt_code::kNotStarted;
  manager_.SetRecordingGain(static_cast<uint32_t>(std::clamp(volume, 0, 200)));
  return ptt_code::kOk;
}

int32_t AVPTTProxy::SetPlayingGain(int32_t volume) {
  if (!started_.load()) return ptt_code::kNotStarted;
  manager_.SetPlayingGain(static_cast<uint32_t>(std::clamp(volume, 0, 200)));
  return ptt_code::kOk;
}

int32_t AVPTTProxy::GetRecordingGain() {
  if (!started_.load()) {
    PROXY_LOG(2, "GetRecordingGain failed ptt is Uninitialize");
    return 0;
  }
  return static_cast<int32_t>(manager_.RecordingGain());
}

int32_t AVPTTProxy::GetPlayingGain() {
  if (!started_.load()) {
    PROXY_LOG(2, "GetPlayingGain failed ptt is Uninitialize");
    return 0;
  }
  return static_cast<int32_t>(manager_.PlayingGain());
}

int32_t AVPTTProxy::GetRecordingLevel() {
  if (!started_.load()) {
    PROXY_LOG(1, "GetRecordingLevel failed ptt is Uninitialize");
    return 0;
  }
  return std::min(Percent(manager_.RecordingLevel()), 100);
}

int32_t AVPTTProxy::GetPlayingLevel() {
  if (!started_.load()) {
    PROXY_LOG(2, "GetPlayingLevel failed ptt is Uninitialize");
    return 0;
  }
  return std::min(Percent(manager_.PlayingLevel()), 100);
}

int32_t AVPTTProxy::GetFileSize(const char* path) {
  if (!started_.load()) return ptt_code::kNotStarted;
  return PTTManager::GetVoiceFileSize(Text(path));
}

int32_t AVPTTProxy::GetVoiceFileDuration(const char* pathOrFileId) {
  if (!started_.load()) return ptt_code::kNotStarted;
  const std::string key = Text(pathOrFileId);
  if (CachedNow(key)) {
    OnGetVoiceDurationCompete(ptt_code::kOk, key);
  } else {
    DownloadRecordedFile(key, "0", kRequestMeasure);
  }
  return ptt_code::kOk;
}

void AVPTTProxy::stop() {
  SetRecordingGain(100);
  SetPlayingGain(100);
  {
    // The device references are cleared right after this returns. Under the step lock no
    // start or stop of a recording or playback is under way, and those still queued find the
    // service stopped, so nothing takes or gives back a reference later.
    ScopedLock step(manager_.step_lock());
    if (started_.load()) manager_.StopPlay();
    // A playback asked for as the service stops, whose start or download never comes back,
    // must not answer as playing once the service runs again.
    playing_.store(false);
    CancelRecording();
    manager_.SetAppInfo("", "");
    manager_.SetAuthBuffer({});
    started_.store(false);
  }
  AVPTTDataProxy::GetInstance().AsyUnInit();
}

}  // namespace nsvyra::av
