/*
 * Keeps asynchronous results as records until the host polls them, oldest first. The two
 * formatting pushes build their text and go through PushMessage, which stamps the time and
 * appends; Poll takes from the front. One lock guards the records, and Poll holds it until the
 * record is out of the queue. Voice-message records carry JSON that is parsed only when polled, so
 * a malformed one still reaches the host, with empty text areas.
 */
#include "app/host_message_queue.h"

#include <json/json.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>

namespace nsvyra::av {
namespace {

// The voice-message records are shallow objects; deeper nesting is refused, not recursed into.
constexpr int kMaxJsonDepth = 16;

// Rests on types 104 to 107 being contiguous; 108, partial text, lies outside and is delivered as
// it stands.
bool CarriesJson(uint32_t type) {
  return type >= kHostMessageRecorded && type <= kHostMessageVoiceDuration;
}

// An unknown state gives an empty prefix, so its text starts with the blank before appid.
const char* RoomStatePrefix(uint32_t state) {
  switch (state) {
    case kRoomStateExited:
      return "room exited:";
    case kRoomStateEntering:
      return "room entering:";
    case kRoomStateEntered:
      return "room entered:";
    case kRoomStateExiting:
      return "room exiting:";
    default:
      return "";
  }
}

// Zeroes the area and copies what fits with room for the terminator.
void FillArea(char* area, int size, const std::string& text) {
  // The size - 1 below needs a positive size. With size 8, a 10-byte text leaves 7 bytes and the
  // terminator.
  if (area == nullptr || size <= 0) return;
  std::memset(area, 0, static_cast<size_t>(size));
  std::memcpy(area, text.data(), std::min(text.size(), static_cast<size_t>(size - 1)));
}

// The record's JSON object, or a null value for text that is not JSON, is nested too deeply or
// is not an object: the reader's exceptions stop here.
Json::Value ParseRecordJson(const std::string& text) {
  Json::CharReaderBuilder builder;
  builder["collectComments"] = false;
  // Past this depth the reader throws instead of returning false, hence the try around parse.
  builder["stackLimit"] = kMaxJsonDepth;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value root;
  std::string errors;
  try {
    if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors)) return {};
  } catch (const std::exception&) {
    return {};
  }
  return root.isObject() ? root : Json::Value();
}

std::string StringMember(const Json::Value& root, const char* name) {
  if (!root.isObject()) return {};
  // A missing member and one of another type, such as a number, both give empty text.
  const Json::Value* member = root.find(name, name + std::strlen(name));
  return member != nullptr && member->isString() ? member->asString() : std::string();
}

}  // namespace

HostMessageQueue& HostMessageQueue::Instance() {
  // Never destroyed: producers and pollers may run while the process exits.
  static HostMessageQueue* const queue = new HostMessageQueue();
  return *queue;
}

int HostMessageQueue::PushMessage(uint32_t type, uint32_t code, const char* text) {
  HostMessage record;
  record.time_s = static_cast<uint32_t>(clock_.WallMs() / 1000);
  record.type = type;
  record.code = code;
  if (text != nullptr) record.text = text;
  // The record is filled before the lock is taken, so copying the text does not hold up other
  // threads.
  ScopedLock hold(lock_);
  records_.push_back(std::move(record));
  return 0;
}

int HostMessageQueue::PushRoomStateMessage(uint32_t state, uint32_t app_id, const char* open_id,
                                           const char* room_id) {
  std::string text = RoomStatePrefix(state);
  // Printed as signed: 4294967295 appears as -1.
  text += " appid=" + std::to_string(static_cast<int32_t>(app_id));
  text += ",openid=";
  text += open_id == nullptr ? "" : open_id;
  text += ",roomID=";
  text += room_id == nullptr ? "" : room_id;
  return PushMessage(kHostMessageRoomState, state, text.c_str());
}

int HostMessageQueue::PushErrorMessage(uint32_t code, const char* format, ...) {
  std::string text;
  if (format != nullptr) {
    va_list args;
    va_start(args, format);
    va_list measure;
    // The measuring pass uses up its argument list, so it works on a copy and args stays fresh for
    // the second pass.
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (length > 0) {
      // One byte more for the terminator vsnprintf writes; the second resize trims it off.
      text.resize(static_cast<size_t>(length) + 1);
      std::vsnprintf(text.data(), text.size(), format, args);
      text.resize(static_cast<size_t>(length));
    }
    va_end(args);
  }
  return PushMessage(kHostMessageError, code, text.c_str());
}

int HostMessageQueue::Poll(uint32_t* time, uint32_t* type, uint32_t* code, char* text1, int size1,
                           char* text2, int size2) {
  if (time == nullptr || type == nullptr || code == nullptr || text1 == nullptr) {
    return kPollInvalidArgument;
  }
  ScopedLock hold(lock_);
  if (records_.empty()) return kPollEmpty;
  // A reference into the deque: it stays valid because the lock is held and pop_front comes last.
  const HostMessage& record = records_.front();
  *time = record.time_s;
  *type = record.type;
  *code = record.code;
  if (CarriesJson(record.type)) {
    const Json::Value root = ParseRecordJson(record.text);
    FillArea(text1, size1, StringMember(root, "fileid"));
    FillArea(text2, size2, StringMember(root, "text"));
  } else {
    FillArea(text1, size1, record.text);
    FillArea(text2, size2, std::string());
  }
  records_.pop_front();
  return kPollTaken;
}

size_t HostMessageQueue::SizeForTest() {
  ScopedLock hold(lock_);
  return records_.size();
}

}  // namespace nsvyra::av
