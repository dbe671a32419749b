/*
 * Carries voice-message results to the host: each push moves its arguments into a task, which logs
 * the result, builds the text and hands it to the current sink. The sink is looked up when the
 * task runs, so a push queued earlier goes to whichever sink is set by then. The singleton is
 * never freed, which keeps the captured `this` valid.
 */
#include "voice_message/host_messages.h"

#include <algorithm>
#include <utility>

#include "platform/log/log_writer.h"
#include "voice_message/file_cache.h"
#include "voice_message/ptt_json.h"
#include "voice_message/voice_file.h"

namespace {

constexpr const char* kLogTag = "PTT";

// Inside the lambdas __func__ names the call operator, so the messages spell out the push they
// belong to.
#define RESULT_LOG(level, ...) \
  LogWriter::GetInstance()->Log(level, kLogTag, __FILE__, __LINE__, __func__, 0, __VA_ARGS__)

std::string FileIdJson(const std::string& fileId) {
  Json::Value value;
  value["fileid"] = fileId;
  return WritePttJson(value);
}

std::string FileIdTextJson(const std::string& fileId, const std::string& text) {
  Json::Value value;
  value["fileid"] = fileId;
  value["text"] = text;
  return WritePttJson(value);
}

}  // namespace

// Each successful Open is matched by a Close, or the entry could never be evicted. An absent key
// returns before that, as Open counted nothing, and an empty file gives 0 without being parsed.
int32_t CachedVoiceDurationMs(const std::string& key) {
  PTTFileCache& cache = PTTFileCache::GetInstance();
  const VoiceFileBuffer file = cache.Open(key);
  if (!file) return 0;
  const int32_t ms = file->empty() ? 0 : VoiceFileDurationMs(file->bytes());
  cache.Close(key);
  return ms;
}

TolleyCallback& TolleyCallback::GetInstance() {
  // Never freed: results may arrive on worker threads while the process ends.
  static TolleyCallback* callback = new TolleyCallback;
  return *callback;
}

// The sink is not owned and must outlive any push that may still be using it.
void TolleyCallback::SetHostSink(IHostMessageSink* sink) { sink_.store(sink); }

void TolleyCallback::Push(int32_t type, int32_t code, const std::string& text) {
  // One load serves both the test and the call, so a sink swapped in between cannot turn the
  // tested pointer into null.
  if (IHostMessageSink* sink = sink_.load()) sink->PushMessage(type, code, text);
}

void TolleyCallback::PushRecordFileComplete(int32_t code, std::string fileId) {
  RunOnTaskThread("PushRecordFileComplete", [this, code, fileId = std::move(fileId)] {
    RESULT_LOG(2, "PushRecordFileComplete code=%d fileid=%s", code, fileId.c_str());
    Push(kMsgRecordComplete, code, FileIdJson(fileId));
  });
}

void TolleyCallback::PushStreamingSpeechToTextComplete(int32_t code, std::string fileId,
                                                       std::string text) {
  RunOnTaskThread("PushStreamingSpeechToTextComplete", [this, code, fileId = std::move(fileId),
                                                        text = std::move(text)] {
    RESULT_LOG(2, "PushStreamingSpeechToTextComplete code=%d fileid=%s", code, fileId.c_str());
    // Shares type 104 with the plain recording result; the additional "text" member tells them
    // apart.
    Push(kMsgRecordComplete, code, FileIdTextJson(fileId, text));
  });
}

void TolleyCallback::PushPlayFileComplete(int32_t code, std::string key) {
  RunOnTaskThread("PushPlayFileComplete", [this, code, key = std::move(key)] {
    RESULT_LOG(2, "PushPlayFileComplete code=%d filepath=%s", code, key.c_str());
    Push(kMsgPlayComplete, code, FileIdJson(key));
  });
}

void TolleyCallback::PushSpeechToTextComplete(int32_t code, std::string fileId, std::string text) {
  RunOnTaskThread(
      "PushSpeechToTextComplete", [this, code, fileId = std::move(fileId), text = std::move(text)] {
        RESULT_LOG(2, "PushSpeechToTextComplete code=%d fileid=%s", code, fileId.c_str());
        Push(kMsgSpeechToText, code, FileIdTextJson(fileId, text));
      });
}

void TolleyCallback::PushGetVoiceDurationCompete(int32_t code, std::string key) {
  RunOnTaskThread("PushGetVoiceDurationCompete", [this, code, key = std::move(key)] {
    // Measured even when the code reports a failure. A file evicted before the task runs yields 0,
    // and the code is passed on unchanged.
    const int32_t ms = CachedVoiceDurationMs(key);
    if (code == 0) {
      RESULT_LOG(2, "PushGetVoiceDurationCompete OK.");
    } else {
      RESULT_LOG(1, "PushGetVoiceDurationCompete code=%d, filepath=%s", code, key.c_str());
    }
    // The duration travels as a decimal string, so 1500 ms is sent as "text": "1500".
    Push(kMsgVoiceDuration, code, FileIdTextJson(key, std::to_string(ms)));
  });
}

void TolleyCallback::PushStreamingSpeechToTextIntermediate(int32_t code, std::string text) {
  RunOnTaskThread("PushStreamingSpeechToTextIntermediate", [this, code, text = std::move(text)] {
    RESULT_LOG(3, "PushStreamingSpeechToTextIntermediate code=%d", code);
    Push(kMsgStreamPartial, code, text);
  });
}
