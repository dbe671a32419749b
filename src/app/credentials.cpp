#include "app/credentials.h"

#include <array>
#include <cstdlib>
#include <cstring>

#include "app/app_log.h"
#include "app/app_room.h"
#include "app/auth_buffer.h"
#include "platform/log/log_line.h"

namespace nsvyra::av {
namespace {

// A ready authentication buffer given as hexadecimal text holds at most this many bytes.
constexpr size_t kHostAuthBufferBytes = 1024;

std::string TextOf(const char* text) { return text ? std::string(text) : std::string(); }

}  // namespace

#define VZ_CREDENTIALS_LOG(label, ...)                                                      \
  LogWriter::GetInstance()->Log(kLogLevelError, kEntryLogTag, __FILE__, __LINE__, label, 0, \
                                __VA_ARGS__)

AppCredentials& AppCredentials::Instance() {
  static AppCredentials* credentials = new AppCredentials(AppRoom::GetInstance());
  return *credentials;
}

void AppCredentials::SetVoiceMessageAccount(IVoiceMessageAccount* account) { account_ = account; }

void AppCredentials::SetAppID(const char* app_id, bool initialized) {
  ScopedLock hold(lock_);
  const std::string value = TextOf(app_id);
  if (value == app_id_) return;
  VZ_CREDENTIALS_LOG("SetAppID", "hostAppID[%s]", value.c_str());
  app_id_ = value;
  ReEnterIfInUse(initialized);
  RefreshVoiceMessageAccount();
}

void AppCredentials::SetAuthKey(const char* key, bool initialized) {
  ScopedLock hold(lock_);
  const std::string value = TextOf(key);
  const bool taken_back = value.empty() && !auth_key_.empty();
  if (value != auth_key_) {
    VZ_CREDENTIALS_LOG("SetAuthKey", "authKeyLen[%d]", static_cast<int>(value.size()));
    auth_key_ = value;
    ReEnterIfInUse(initialized);
  }
  RefreshVoiceMessageAccount();
  // A key taken back signs nothing more: the buffer made from it goes too.
  IVoiceMessageAccount* account = account_;
  if (taken_back && account) {
    const uint8_t none = 0;
    account->ApplyAuthBuffer(&none, 0);
  }
}

void AppCredentials::SetUserID(const char* open_id, bool initialized) {
  ScopedLock hold(lock_);
  const std::string value = TextOf(open_id);
  if (value == open_id_) return;
  VZ_CREDENTIALS_LOG("SetUserID", "openID[%s]", value.c_str());
  open_id_ = value;
  ReEnterIfInUse(initialized);
  RefreshVoiceMessageAccount();
}

void AppCredentials::SetRoomID(const char* room_id, bool initialized) {
  ScopedLock hold(lock_);
  const std::string value = TextOf(room_id);
  if (value == room_id_) return;
  VZ_CREDENTIALS_LOG("SetRoomID", "roomID[%s]", value.c_str());
  room_id_ = value;
  ReEnterIfInUse(initialized);
}

void AppCredentials::EnterWithStored() {
  room_->AsyncEnterRoom(app_id_, auth_key_, open_id_, room_id_, team_id);
}

void AppCredentials::ReEnterIfInUse(bool initialized) {
  if (!initialized) return;
  if (send_count_ < 1 && recv_count_ < 1 && !user_entered_) return;
  room_->AsyncExitRoom();
  EnterWithStored();
}

void AppCredentials::RefreshVoiceMessageAccount() {
  IVoiceMessageAccount* account = account_;
  if (!account || app_id_.empty() || open_id_.empty()) return;
  account->SetAppInfo(app_id_, open_id_);
  if (auth_key_.empty()) return;
  if (auth_key_.size() == kAuthKeyChars) {
    std::array<uint8_t, kAuthBufferAreaBytes> area{};
    const auto app_id = static_cast<uint32_t>(std::strtoul(app_id_.c_str(), nullptr, 10));
    const int length =
        BuildAuthBuffer(app_id, "0", open_id_.c_str(), auth_key_.c_str(), area.data());
    account->ApplyAuthBuffer(area.data(), length < static_cast<int>(area.size()) ? length : 0);
    return;
  }
  // A ready buffer in hexadecimal: text that is not hexadecimal, or longer than the buffer
  // holds, gives an empty one, and nothing past the area is read.
  std::array<uint8_t, kHostAuthBufferBytes> area{};
  int size = static_cast<int>(area.size());
  const size_t bytes = auth_key_.size() / 2;
  if (bytes > area.size() || !IsHexText(auth_key_.c_str(), auth_key_.size())) {
    account->ApplyAuthBuffer(area.data(), 0);
    return;
  }
  HexToBytes(auth_key_.c_str(), static_cast<int>(auth_key_.size()), area.data(), &size);
  account->ApplyAuthBuffer(area.data(), size);
}

void AppCredentials::EnterRoom(const char* app_id, const char* key, const char* open_id,
                               const char* room_id) {
  ScopedLock hold(lock_);
  app_id_ = TextOf(app_id);
  auth_key_ = TextOf(key);
  open_id_ = TextOf(open_id);
  room_id_ = TextOf(room_id);
  user_entered_ = true;
  VZ_CREDENTIALS_LOG("UserEnterRoom", "appID[%s] authKeyLen[%d] openID[%s] roomID[%s]",
                     app_id_.c_str(), static_cast<int>(auth_key_.size()), open_id_.c_str(),
                     room_id_.c_str());
  EnterWithStored();
}

void AppCredentials::ExitRoom() {
  ScopedLock hold(lock_);
  user_entered_ = false;
  VZ_CREDENTIALS_LOG("UserExitRoom", "%s", "");
  room_->AsyncExitRoom();
}

void AppCredentials::EnableSend(bool on) {
  ScopedLock hold(lock_);
  if (on == host_send_) return;
  VZ_CREDENTIALS_LOG("UserSend", "send[%d], current[%d, %d]", on ? 1 : 0, send_count_, recv_count_);
  host_send_ = on;
  send_count_ += on ? 1 : -1;
  if (on && send_count_ == 1) room_->EnableSend(true);
  if (!on && send_count_ == 0) {
    room_->SetSendEnabled(false);
    room_->AsyncEnableSend();
  }
}

void AppCredentials::EnableRecv(bool on) {
  ScopedLock hold(lock_);
  if (on == host_recv_) return;
  VZ_CREDENTIALS_LOG("UserRecv", "recv[%d] current[%d,%d]", on ? 1 : 0, send_count_, recv_count_);
  host_recv_ = on;
  recv_count_ += on ? 1 : -1;
  if (on && recv_count_ == 1) room_->EnableRecv(true);
  if (!on && recv_count_ == 0) {
    room_->SetRecvEnabled(false);
    room_->AsyncEnableRecv();
  }
}

void AppCredentials::RefSend(bool on) {
  ScopedLock hold(lock_);
  VZ_CREDENTIALS_LOG("RefSend", "refSend[%d] current[%d,%d]", on ? 1 : 0, send_count_, recv_count_);
  send_count_ += on ? 1 : -1;
  if (on && send_count_ == 1) {
    if (recv_count_ == 0 && !host_send_) EnterWithStored();
    VZ_CREDENTIALS_LOG("EnableSend", "send[%d]", 1);
    room_->EnableSend(true);
  } else if (!on && send_count_ == 0) {
    if (recv_count_ == 0 && !user_entered_) room_->AsyncExitRoom();
    VZ_CREDENTIALS_LOG("EnableSend", "send[%d]", 0);
    room_->SetSendEnabled(false);
    room_->AsyncEnableSend();
  }
}

void AppCredentials::RefRecv(bool on) {
  ScopedLock hold(lock_);
  VZ_CREDENTIALS_LOG("RefRecv", "refRecv[%d] current[%d,%d]", on ? 1 : 0, send_count_, recv_count_);
  recv_count_ += on ? 1 : -1;
  if (on && recv_count_ == 1) {
    if (send_count_ == 0 && !host_recv_) EnterWithStored();
    VZ_CREDENTIALS_LOG("EnableRecv", "recv[%d]", 1);
    room_->EnableRecv(true);
  } else if (!on && recv_count_ == 0) {
    if (send_count_ == 0 && !user_entered_) room_->AsyncExitRoom();
    VZ_CREDENTIALS_LOG("EnableRecv", "recv[%d]", 0);
    room_->SetRecvEnabled(false);
    room_->AsyncEnableRecv();
  }
}

void AppCredentials::Reset() {
  ScopedLock hold(lock_);
  send_count_ = 0;
  recv_count_ = 0;
  user_entered_ = false;
  host_send_ = false;
  host_recv_ = false;
  room_->AsyncExitRoom();
  room_->SetSendEnabled(false);
  room_->AsyncEnableSend();
  room_->SetRecvEnabled(false);
  room_->AsyncEnableRecv();
  room_->AsyncSetAudioStreamProfile(1);
}

std::string AppCredentials::GetCurrentCredentialAppID() {
  ScopedLock hold(lock_);
  return app_id_;
}

std::string AppCredentials::GetCurrentCredentialOpenID() {
  ScopedLock hold(lock_);
  return open_id_;
}

int32_t AppCredentials::send_count() {
  ScopedLock hold(lock_);
  return send_count_;
}

int32_t AppCredentials::recv_count() {
  ScopedLock hold(lock_);
  return recv_count_;
}

bool AppCredentials::user_entered() {
  ScopedLock hold(lock_);
  return user_entered_;
}

}  // namespace nsvyra::av
