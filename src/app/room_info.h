// The room object's record of who enters which room and what the servers answered: the
// credentials of the last enter call, the auth buffer derived from them, the application
// server's room key and room-server list, the room number the room server assigned and the
// outcome of the room request. The room object owns one for its whole life; the enter-room
// request reads it. Used only on the task thread; no lock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/room_server_info.h"
#include "platform/object/object.h"

namespace nsvyra::av {

// The room request's outcome as the room information keeps it.
enum class RoomRequestResult : uint32_t { kAnswered = 0, kRefused = 3, kTimedOut = 4 };
// Why the room was last left.
inline constexpr uint32_t kExitKindNormal = 0;
inline constexpr uint32_t kExitKindRefusedOrRemoved = 2;

class AVRoomMultiInfoImpl : public AVObject {
 public:
  // A ready buffer passed as hexadecimal text holds at most this many bytes.
  static constexpr size_t kMaxAuthBufferBytes = 1024;
  static constexpr uint32_t kTerminalKind = 7;
  static constexpr uint32_t kEnterRequestKind = 6;
  static constexpr uint32_t kClientType = 5;

  AVRoomMultiInfoImpl() = default;

  // Stores the credentials and the team id and derives the auth buffer from `auth_key`: a key
  // of exactly 16 characters is enciphered into the record (see auth_buffer.h); any other text
  // is a ready buffer in hexadecimal. Text that is not hexadecimal, or longer than the buffer
  // holds, gives an empty buffer. Null texts count as empty. The room key, the server list,
  // the server room number and the marks are kept.
  void SetRoomInfo(uint32_t app_id, const char* open_id, const char* auth_key, const char* room_id,
                   uint32_t team_id);

  // The room id up to its first zero byte.
  std::string GetRoomIdText() const { return std::string(room_id_.c_str()); }
  uint32_t GetTerminalKind() const { return kTerminalKind; }
  uint32_t GetEnterRequestKind() const { return kEnterRequestKind; }
  uint32_t GetClientType() const { return kClientType; }
  uint32_t GetAppId() const { return app_id_; }
  // The open id read as a decimal number: the user number of the room signalling. 0 when the
  // open id is not a number.
  uint64_t GetShortId() const;
  std::string GetOpenId() const { return open_id_; }
  std::string GetRoomId() const { return room_id_; }
  const std::vector<uint8_t>& GetAuthBuffer() const { return auth_buffer_; }
  uint32_t GetTeamId() const { return team_id_; }

  uint32_t GetServerRoomNumber() const { return server_room_number_; }
  void SetServerRoomNumber(uint32_t number) { server_room_number_ = number; }
  const std::vector<uint8_t>& GetRoomKey() const { return room_key_; }
  // Empties the key, then copies `length` bytes (none for a null pointer).
  void SetRoomKey(const uint8_t* bytes, size_t length);
  const std::vector<RoomServerInfo>& GetServerList() const { return servers_; }
  // Replaces the list by copies of `count` entries (none for a null pointer or count 0).
  void SetServerList(const RoomServerInfo* entries, size_t count);

  uint32_t GetEnterTime() const { return enter_time_s_; }
  void SetEnterTime(uint32_t seconds_since_1970) { enter_time_s_ = seconds_since_1970; }
  uint32_t GetExitTime() const { return exit_time_s_; }
  void SetExitTime(uint32_t seconds_since_1970) { exit_time_s_ = seconds_since_1970; }
  uint8_t GetRoomRequestSucceeded() const { return room_request_succeeded_; }
  void SetRoomRequestSucceeded(uint8_t succeeded) { room_request_succeeded_ = succeeded; }
  uint32_t GetRoomRequestResult() const { return room_request_result_; }
  void SetRoomRequestResult(uint32_t result) { room_request_result_ = result; }
  uint32_t GetExitKind() const { return exit_kind_; }
  void SetExitKind(uint32_t kind) { exit_kind_ = kind; }

 protected:
  ~AVRoomMultiInfoImpl() override = default;

 private:
  void DeriveAuthBuffer(const char* auth_key);

  uint32_t app_id_ = 0;
  std::string open_id_;
  std::string room_id_;
  std::vector<uint8_t> auth_buffer_;
  uint32_t team_id_ = 0;
  uint32_t server_room_number_ = 0;
  std::vector<uint8_t> room_key_;
  std::vector<RoomServerInfo> servers_;
  uint32_t enter_time_s_ = 0;
  uint32_t exit_time_s_ = 0;
  uint32_t exit_kind_ = kExitKindNormal;
  uint32_t room_request_result_ = static_cast<uint32_t>(RoomRequestResult::kAnswered);
  uint8_t room_request_succeeded_ = 0;
};

}  // namespace nsvyra::av
