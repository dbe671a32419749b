// The host's message queue. Everything the library learns asynchronously (room state changes,
// members joining and leaving, errors, voice-message results, server audio-route answers)
// reaches the host as one record here; the host polls, nothing is pushed to it. Producers
// append on the task thread; any host thread polls. The queue has no bound: records wait until
// they are polled.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "platform/os/clock.h"
#include "platform/os/lock.h"

namespace nsvyra::av {

struct HostMessage {
  uint32_t time_s = 0;  // creation time, seconds since 1970 cut to 32 bits
  uint32_t type = 0;
  uint32_t code = 0;
  std::string text;
};

// Message types.
inline constexpr uint32_t kHostMessageError = 1;
inline constexpr uint32_t kHostMessageRoomState = 101;
inline constexpr uint32_t kHostMessageMemberJoined = 102;
inline constexpr uint32_t kHostMessageMemberLeft = 103;
inline constexpr uint32_t kHostMessageRecorded = 104;
inline constexpr uint32_t kHostMessagePlayed = 105;
inline constexpr uint32_t kHostMessageSpeechToText = 106;
inline constexpr uint32_t kHostMessageVoiceDuration = 107;
inline constexpr uint32_t kHostMessagePartialText = 108;
inline constexpr uint32_t kHostMessageAudioRoute = 109;

// Room states as type 101 carries them.
inline constexpr uint32_t kRoomStateExited = 0;
inline constexpr uint32_t kRoomStateEntering = 1;
inline constexpr uint32_t kRoomStateEntered = 2;
inline constexpr uint32_t kRoomStateExiting = 3;

// Results of Poll.
inline constexpr int kPollTaken = 0;
inline constexpr int kPollEmpty = 1;
inline constexpr int kPollInvalidArgument = 1004;

// Thread-safe. The lock is held only while one record is copied in or out.
class HostMessageQueue {
 public:
  explicit HostMessageQueue(IClock& clock = SystemClock()) : clock_(clock) {}
  HostMessageQueue(const HostMessageQueue&) = delete;
  HostMessageQueue& operator=(const HostMessageQueue&) = delete;

  // The process-wide queue, made on first use and never destroyed.
  static HostMessageQueue& Instance();

  // Appends a record stamped with the current time; a null text counts as empty. Answers 0.
  int PushMessage(uint32_t type, uint32_t code, const char* text);
  // Type 101 with the state as code and the text "<prefix> appid=..,openid=..,roomID=..".
  int PushRoomStateMessage(uint32_t state, uint32_t app_id, const char* open_id,
                           const char* room_id);
  // Type 1 with the code and the formatted text.
  int PushErrorMessage(uint32_t code, const char* format, ...)
      __attribute__((format(printf, 3, 4)));

  // Takes the oldest record. kPollInvalidArgument when time, type, code or text1 is null;
  // kPollEmpty, touching nothing, when there is none. Each area whose size is positive is
  // zeroed and receives at most size - 1 bytes, so what it holds is terminated: for the
  // voice-message types the JSON members "fileid" (text1) and "text" (text2) when they are
  // strings, for the others the record's text (text1), text2 left empty. A null text2 is never
  // written. Text that does not fit is cut, and the rest is lost with the record.
  int Poll(uint32_t* time, uint32_t* type, uint32_t* code, char* text1, int size1, char* text2,
           int size2);

  size_t SizeForTest();

 private:
  IClock& clock_;
  CKYBLock lock_;
  std::deque<HostMessage> records_;
};

}  // namespace nsvyra::av
