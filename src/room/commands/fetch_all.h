// Fetch-all (0x0B, reply 0x0C): the whole member list of the room with its update sequence.
// The member list sends it; the outcome arrives on the network thread (no post flag).
#pragma once

#include <cstdint>
#include <vector>

#include "room/commands/cs_cmd_job.h"

namespace Cs0x0B_0x0C {

inline constexpr uint16_t kSubCmd = 0x0B;
inline constexpr uint32_t kTries = 3;
inline constexpr uint32_t kIntervalMs = 1000;

struct tagUserInfo {
  uint64_t uin = 0;
  uint8_t flag = 0;
  uint8_t flag2 = 0;
  bool operator==(const tagUserInfo&) const = default;
};

struct tagDataSend : tagCsCmdDataSend {
  explicit tagDataSend(uint32_t seq = 0) : update_seq(seq) {
    send_sub_command = kSubCmd;
    reply_sub_command = kSubCmd + 1;
    tries = kTries;
    interval_ms = kIntervalMs;
  }
  uint32_t update_seq;
};

struct tagDataReply : tagCsCmdDataReply {
  tagDataReply() { reply_sub_command = kSubCmd + 1; }
  uint32_t first_word = 0;
  uint32_t update_seq = 0;
  std::vector<tagUserInfo> members;
  uint32_t last_word = 0;
};

class CCmdCodec final : public CsCmdCodecT<tagDataSend, tagDataReply> {
 protected:
  void EncodeBody() override;
  void DecodeBody(uintptr_t context) override;
};

class IFetchCallback : public AVObject {
 public:
  virtual void OnFetchResult(int32_t result, tagDataReply* reply) = 0;
};

class CCsCmdJob final : public CZUNCsCmdJobT<tagDataSend, tagDataReply, IFetchCallback> {
 public:
  explicit CCsCmdJob(uint64_t self_uin) : self_uin_(self_uin) {}
  bool FetchAll(uint32_t update_seq, IFetchCallback* callback);

 protected:
  // Any reply is accepted: the member list judges the return code itself.
  void CheckReply(int32_t& result, tagDataSend* send, tagDataReply* reply) override;
  void Callback(int32_t result, tagDataSend* send, tagDataReply* reply) override;

 private:
  const uint64_t self_uin_;
};

}  // namespace Cs0x0B_0x0C
