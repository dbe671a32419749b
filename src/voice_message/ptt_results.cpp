#include "voice_message/ptt_results.h"

#include <atomic>
#include <cstdlib>

#include "platform/log/log_writer.h"
#include "voice_message/file_cache.h"
#include "voice_message/host_messages.h"
#include "voice_message/ptt_statistics.h"
#include "voice_message/result_codes.h"

namespace {

constexpr const char* kLogTag = "PTT";
std::atomic<IPttResultState*> g_state{nullptr};

#define RESULT_LOG(level, ...) \
  LogWriter::GetInstance()->Log(level, kLogTag, __FILE__, __LINE__, __func__, 0, __VA_ARGS__)

template <class F>
void WithState(F f) {
  if (IPttResultState* state = g_state.load()) f(*state);
}

// The statistics record of a finished task. Voice messages live in memory, so a successful
// transfer is measured from the cache under its file id.
void ReportPttTaskResult(int32_t code, uint32_t type, const std::string& fileId,
                         uint32_t tokenCostMs, uint32_t storageCostMs) {
  PttTaskRecord record;
  record.type = type;
  record.code = code;
  record.tokenCostMs = tokenCostMs;
  record.fileId = fileId;
  record.storageCostMs = storageCostMs;
  if (type != kPttTaskSpeechToText && code == 0) {
    PTTFileCache& cache = PTTFileCache::GetInstance();
    if (const VoiceFileBuffer file = cache.Open(fileId)) {
      record.fileSize = file->length();
      cache.Close(fileId);
    }
    record.durationMs = static_cast<uint32_t>(CachedVoiceDurationMs(fileId));
  }
  nsvyra::av::AVPTTDataProxy::GetInstance().AddTask(record);
}

// The count falls last: once it reaches 0 the host may start the next recording, which must
// find this one's buffer let go and its stream ended.
void EndRecording() {
  WithState([](IPttResultState& s) {
    s.ReleaseRecordBuffer();
    s.ClearStreaming();
    s.LowerRecordingCount();
  });
}

}  // namespace

void SetPttResultState(IPttResultState* state) { g_state.store(state); }

namespace nsvyra::av {

void OnRecordingWithComplete(int32_t code, const std::string& fileId, uint32_t tokenCostMs,
                             uint32_t storageCostMs) {
  RESULT_LOG(2, "code=%d fileid=%s tokencost=%u storagecost=%u", code, fileId.c_str(), tokenCostMs,
             storageCostMs);
  ReportPttTaskResult(code, kPttTaskUpload, fileId, tokenCostMs, storageCostMs);
  const int32_t publicCode = MapPttResultCode(code);
  EndRecording();
  TolleyCallback::GetInstance().PushRecordFileComplete(publicCode, fileId);
}

void OnRecordingWithStreamingRecognitionComplete(int32_t code, const std::string& fileId,
                                                 const std::string& text, uint32_t costMs) {
  RESULT_LOG(2, "code=%d fileid=%s cost=%u", code, fileId.c_str(), costMs);
  ReportPttTaskResult(code, kPttTaskStreaming, fileId, costMs, 0);
  const int32_t publicCode = MapPttResultCode(code);
  // A start refused because a stream or a recording is still held must not disturb that one,
  // but the refused start was counted by the front object and must be counted off.
  if (code != ptt_code::kBusy) {
    EndRecording();
  } else {
    WithState([](IPttResultState& s) { s.LowerRecordingCount(); });
  }
  TolleyCallback::GetInstance().PushStreamingSpeechToTextComplete(publicCode, fileId, text);
}

void OnRecordingWithStreamingRecognitionIntermediate(int32_t code, const std::string& text) {
  TolleyCallback::GetInstance().PushStreamingSpeechToTextIntermediate(MapPttResultCode(code), text);
}

void OnSpeech2TextComplete(int32_t code, const std::string& fileId, const std::string& text,
                           uint32_t costMs) {
  RESULT_LOG(2, "code=%d,fileid =%s,result=%s,cost=%u ms", code, fileId.c_str(), text.c_str(),
             costMs);
  ReportPttTaskResult(code, kPttTaskSpeechToText, fileId, costMs, 0);
  TolleyCallback::GetInstance().PushSpeechToTextComplete(MapPttResultCode(code), fileId, text);
}

void OnDownloadComplete(int32_t code, const std::string& filePath, const std::string& fileId,
                        int32_t requestType, uint32_t tokenCostMs, uint32_t storageCostMs) {
  const std::string path = filePath.empty() ? "0" : filePath;
  RESULT_LOG(2, "code=%d path=%s fileid=%s type=%d", code, path.c_str(), fileId.c_str(),
             requestType);
  ReportPttTaskResult(code, kPttTaskDownload, fileId, tokenCostMs, storageCostMs);
  const int32_t publicCode = MapPttResultCode(code);
  if (requestType == kRequestPlay) {
    if (publicCode != 0) {
      WithState([](IPttResultState& s) { s.ClearPlaying(); });
      TolleyCallback::GetInstance().PushPlayFileComplete(publicCode, fileId);
    } else {
      const uint32_t voiceType = static_cast<uint32_t>(std::strtoul(path.c_str(), nullptr, 10));
      WithState([&](IPttResultState& s) { s.PlayRecordedFile(fileId, voiceType); });
    }
  } else if (requestType == kRequestMeasure) {
    OnGetVoiceDurationCompete(publicCode, fileId);
  }
}

void OnPlayFileComplete(int32_t code, const std::string& key) {
  RESULT_LOG(2, "code = %d filePath :%s", code, key.c_str());
  WithState([](IPttResultState& s) { s.ClearPlaying(); });
  TolleyCallback::GetInstance().PushPlayFileComplete(code, key);
}

void OnGetVoiceDurationCompete(int32_t code, const std::string& key) {
  RESULT_LOG(2, "OnGetVoiceDurationCompete code =%d  filePath:%s", code, key.c_str());
  TolleyCallback::GetInstance().PushGetVoiceDurationCompete(code, key);
}

}  // namespace nsvyra::av
