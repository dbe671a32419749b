/*
 * Stores the credentials of an enter call and turns the auth key into the bytes of the auth
 * buffer, either by enciphering a short key or by decoding ready hexadecimal text. The setters for
 * the server's answer replace the former content whole and leave the credentials alone.
 */
#include "app/room_info.h"

#include <cstring>

#include "app/auth_buffer.h"
#include "platform/os/thread.h"

namespace nsvyra::av {

void AVRoomMultiInfoImpl::SetRoomInfo(uint32_t app_id, const char* open_id, const char* auth_key,
                                      const char* room_id, uint32_t team_id) {
  app_id_ = app_id;
  open_id_ = open_id == nullptr ? "" : open_id;
  room_id_ = room_id == nullptr ? "" : room_id;
  team_id_ = team_id;
  // Comes last because it reads the application, open and room ids just stored.
  DeriveAuthBuffer(auth_key);
}

void AVRoomMultiInfoImpl::DeriveAuthBuffer(const char* auth_key) {
  auth_buffer_.clear();
  const size_t key_length = auth_key == nullptr ? 0 : std::strlen(auth_key);
  if (key_length == kAuthKeyChars) {
    uint8_t area[kAuthBufferAreaBytes];
    const int length = BuildAuthBuffer(app_id_, room_id_.c_str(), open_id_.c_str(), auth_key, area);
    // A length of 0 or less, or one that reaches the size of the area, leaves the buffer empty.
    if (length > 0 && static_cast<size_t>(length) < kAuthBufferAreaBytes) {
      auth_buffer_.assign(area, area + length);
    }
    return;
  }
  // A ready buffer. Decoding junk or cutting an over-long text would hand the gateway a
  // buffer that it can only refuse, so both leave the buffer empty.
  if (key_length / 2 > kMaxAuthBufferBytes || !IsHexText(auth_key, key_length & ~size_t{1})) {
    return;
  }
  auth_buffer_.resize(key_length / 2);
  int size = static_cast<int>(auth_buffer_.size());
  HexToBytes(auth_key, static_cast<int>(key_length), auth_buffer_.data(), &size);
}

uint64_t AVRoomMultiInfoImpl::GetShortId() const {
  uint64_t number = 0;
  if (!kyb_strtoull(open_id_.c_str(), &number)) return 0;
  return number;
}

void AVRoomMultiInfoImpl::SetRoomKey(const uint8_t* bytes, size_t length) {
  room_key_.clear();
  if (bytes != nullptr) room_key_.assign(bytes, bytes + length);
}

void AVRoomMultiInfoImpl::SetServerList(const RoomServerInfo* entries, size_t count) {
  servers_.clear();
  if (entries != nullptr) servers_.assign(entries, entries + count);
}

}  // namespace nsvyra::av
