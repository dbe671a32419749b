// The server audio route (0x187, reply 0x188): whom this client hears and who hears it. The
// job keeps its caller's callback across sends: a route carried over from an earlier room
// logic is sent again without a caller of its own.
#pragma once

#include <cstdint>

#include "room/commands/cs_cmd_job.h"
#include "room/messages/access_body_codec.h"
#include "room/records/room_records.h"

namespace Cs0x187_0x188 {

inline constexpr uint16_t kSubCmd = 0x187;

struct tagDataSend : tagCsCmdDataSend {
  tagDataSend() {
    send_sub_command = kSubCmd;
    reply_sub_command = kSubCmd + 1;
    tries = 3;
    interval_ms = 1000;
  }
  AudioRouteRecord route;
};

struct tagDataReply : tagCsCmdDataReply {
  tagDataReply() { reply_sub_command = kSubCmd + 1; }
};

class CCmdCodec final
    : public nsvyra::im::groupvideo::access::AccessCmdCodecT<
          tagDataSend, tagDataReply, nsvyra::im::groupvideo::access::kAudioBanOrOnField> {
 protected:
  bool WriteRequest(const tagDataSend& send,
                    nsvyra::im::groupvideo::access::GroupVideoBodyReq& body) override;
  bool ReadReply(const nsvyra::im::groupvideo::access::GroupVideoBodyRes&, tagDataReply&) override {
    return true;
  }
};

class IZUNChangeAudioBlackListCallback : public AVObject {
 public:
  virtual void OnRouteResult(int32_t result, const AudioRouteRecord* route,
                             tagCsCmdDataReply* reply) = 0;
};

class CCsCmdJob final
    : public CZUNCsCmdJobT<tagDataSend, tagDataReply, IZUNChangeAudioBlackListCallback> {
 public:
  CCsCmdJob() : CZUNCsCmdJobT(/*repeatable=*/false, /*release_callback=*/false) {}
  bool Send(const AudioRouteRecord& route, IZUNChangeAudioBlackListCallback* callback);

 protected:
  void Callback(int32_t result, tagDataSend* send, tagDataReply* reply) override;
};

}  // namespace Cs0x187_0x188
