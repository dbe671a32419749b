// The host's credentials (app id, authentication key, open id, room id) and the stream
// switches with their reference counts, which enter and leave the room on their own: the
// first send or receive reference enters the room with the stored credentials, the last one
// leaves it unless the host entered it itself. A change of a credential while the room is in
// use leaves and enters it again, and hands the new credentials to the voice messages.
//
// Thread-safe: one recursive lock (the credentials lock) guards the texts, the user-entered
// flag, the host's switches and the counts; the room object does the work on its task thread.
// Never take the device lock while holding this one.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/os/lock.h"

namespace nsvyra::av {

class AppRoom;

// Where the voice messages take their account from; installed by the voice-message side.
class IVoiceMessageAccount {
 public:
  virtual void SetAppInfo(const std::string& app_id, const std::string& open_id) = 0;
  // The authentication buffer: bytes and length (0 empties it). Never logged.
  virtual void ApplyAuthBuffer(const uint8_t* bytes, int length) = 0;
  // The library's teardown: gains back to 100, playback and recording stopped, account empty.
  virtual void Stop() = 0;

 protected:
  ~IVoiceMessageAccount() = default;
};

class AppCredentials {
 public:
  // The process's credentials over the process's room object.
  static AppCredentials& Instance();
  explicit AppCredentials(AppRoom* room) : room_(room) {}
  AppCredentials(const AppCredentials&) = delete;
  AppCredentials& operator=(const AppCredentials&) = delete;

  // Null: no voice messages are told anything.
  void SetVoiceMessageAccount(IVoiceMessageAccount* account);
  IVoiceMessageAccount* voice_message_account() const { return account_.load(); }

  // Null texts count as empty. `initialized` says whether a change may re-enter the room.
  void SetAppID(const char* app_id, bool initialized);
  void SetAuthKey(const char* key, bool initialized);
  void SetUserID(const char* open_id, bool initialized);
  void SetRoomID(const char* room_id, bool initialized);

  void EnterRoom(const char* app_id, const char* key, const char* open_id, const char* room_id);
  void ExitRoom();
  // The host's switches: one reference each, never entering or leaving the room.
  void EnableSend(bool on);
  void EnableRecv(bool on);
  // Counted references; not clamped.
  void RefSend(bool on);
  void RefRecv(bool on);
  // The library's teardown: counts to 0, switches and the user-entered flag off, the room
  // left, its streams off and its profile back to 1.
  void Reset();

  std::string GetCurrentCredentialAppID();
  std::string GetCurrentCredentialOpenID();
  int32_t send_count();
  int32_t recv_count();
  bool user_entered();

  // The range-audio team id, passed to every entry. Plain store, set by the host.
  std::atomic<uint32_t> team_id{0};

 private:
  // Both under the lock.
  void ReEnterIfInUse(bool initialized);
  void RefreshVoiceMessageAccount();
  void EnterWithStored();

  AppRoom* room_;
  std::atomic<IVoiceMessageAccount*> account_{nullptr};
  CKYBLock lock_;
  std::string app_id_;
  std::string auth_key_;
  std::string open_id_;
  std::string room_id_;
  bool user_entered_ = false;
  bool host_send_ = false;
  bool host_recv_ = false;
  int32_t send_count_ = 0;
  int32_t recv_count_ = 0;
};

}  // namespace nsvyra::av
