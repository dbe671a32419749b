// The host messages of the voice messages (types 104 to 108), written into the host's message
// queue on the task thread "sdk_task_default" whatever thread a result arrives on. Texts are
// JSON written compactly with a line feed at the end ({"fileid": ...}, {"fileid": ...,
// "text": ...}); 108 carries the plain partial text.
//
// TolleyCallback is made on first use and never freed. Its pushes may be called on any
// thread; each owns copies of what it carries.
#pragma once

#include <cstdint>
#include <string>

#include "platform/task/thread_bound.h"

inline constexpr int32_t kMsgRecordComplete = 104;
inline constexpr int32_t kMsgPlayComplete = 105;
inline constexpr int32_t kMsgSpeechToText = 106;
inline constexpr int32_t kMsgVoiceDuration = 107;
inline constexpr int32_t kMsgStreamPartial = 108;

// The host's message queue, as the application layer offers it.
class IHostMessageSink {
 public:
  virtual void PushMessage(int32_t type, int32_t code, const std::string& text) = 0;

 protected:
  ~IHostMessageSink() = default;
};

class TolleyCallback final : public nsvyra::av::AVMainThreadObject {
 public:
  static TolleyCallback& GetInstance();

  // Where the messages go; null drops them.
  void SetHostSink(IHostMessageSink* sink);

  void PushRecordFileComplete(int32_t code, std::string fileId);
  void PushStreamingSpeechToTextComplete(int32_t code, std::string fileId, std::string text);
  void PushPlayFileComplete(int32_t code, std::string key);
  void PushSpeechToTextComplete(int32_t code, std::string fileId, std::string text);
  // Measures the cached file when the push runs (0 when the key is not cached).
  void PushGetVoiceDurationCompete(int32_t code, std::string key);
  void PushStreamingSpeechToTextIntermediate(int32_t code, std::string text);

 private:
  TolleyCallback() = default;
  ~TolleyCallback() override = default;
  void Push(int32_t type, int32_t code, const std::string& text);

  std::atomic<IHostMessageSink*> sink_{nullptr};
};

// The duration of the file cached under the key, in ms; 0 when it is not cached.
int32_t CachedVoiceDurationMs(const std::string& key);
