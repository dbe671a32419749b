// A room network that the test drives by hand: it records each queued command and lets the
// test deliver the outcome, and it records stream packets and push replies.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "room/connection/cs_processor.h"

namespace room_test {

class FakeProcessor final : public IZUNCsProcessor {
 public:
  struct Command {
    AVScopePtr<tagCsCmdDataSend> send;
    std::shared_ptr<ICsCmdCodec> codec;
    bool post = false;
    bool protobuf = false;
    AVScopePtr<IZUNCsCmdCallback> callback;
  };

  void Connect() override { ++connects; }
  uint32_t GetChannelState() override { return state; }
  bool SendCsCmd(tagCsCmdDataSend* send, std::unique_ptr<ICsCmdCodec> codec, bool post,
                 IZUNCsCmdCallback* callback) override {
    return Queue(send, std::move(codec), post, callback, false);
  }
  bool SendPBCsCmd(tagCsCmdDataSend* send, std::unique_ptr<ICsCmdCodec> codec, bool post,
                   IZUNCsCmdCallback* callback) override {
    return Queue(send, std::move(codec), post, callback, true);
  }
  bool SendUDTCsCmd(tagCsCmdDataSend* send, std::unique_ptr<ICsCmdCodec> codec, bool post,
                    IZUNCsCmdCallback* callback) override {
    return Queue(send, std::move(codec), post, callback, false);
  }
  bool CancelCsCmd(IZUNCsCmdCallback* callback) override {
    std::lock_guard<std::mutex> hold(mutex_);
    ++cancels;
    bool any = false;
    for (auto at = commands_.begin(); at != commands_.end();) {
      if (at->callback.get() == callback) {
        at = commands_.erase(at);
        any = true;
      } else {
        ++at;
      }
    }
    return any;
  }
  bool SendStream(std::span<const uint8_t> data, uint32_t, uint8_t sub_type) override {
    std::lock_guard<std::mutex> hold(mutex_);
    streams.emplace_back(data.begin(), data.end());
    stream_sub_types.push_back(sub_type);
    return state == kCsChannelConnected;
  }
  bool SendScPushReply(const tagScPushPacketRecv&, tagScPushDataReply* reply,
                       IScPushReplyCodec*) override {
    std::lock_guard<std::mutex> hold(mutex_);
    push_replies.push_back(reply ? reply->reply_sub_command : 0);
    return true;
  }
  bool SendScPBPushReply(const tagPBCmdPacket&, tagScPushDataReply* reply,
                         IScPushReplyCodec*) override {
    std::lock_guard<std::mutex> hold(mutex_);
    push_replies.push_back(reply ? reply->reply_sub_command : 0);
    return true;
  }
  void RecvData(std::span<const uint8_t> bytes) override {
    std::lock_guard<std::mutex> hold(mutex_);
    reinjected.emplace_back(bytes.begin(), bytes.end());
  }
  void SetRoomState(uint32_t room_state) override { this->room_state = room_state; }
  bool CanStartUDT(bool allowed) override { return udt_allowed.exchange(allowed) == allowed; }
  void EnableUDTSend(bool on) override { udt_send = on; }
  void EnableUDT_V2(bool) override {}
  void SetUDTRTT(uint32_t) override {}
  void SetUDTParams(const UDTSendParams*, const UDTRecvParams*) override {}
  bool IsUDTSendStarted() override { return udt_send; }
  bool IsUDTRecvStarted() override { return false; }
  void GetUDTSendStat(uint32_t[4]) override {}
  void GetUDTRecvStat(uint32_t[4]) override {}
  void GetDownPacketRecvInfo(uint32_t[4]) override {}
  void GetUDTRecvInfo(uint32_t[5]) override {}
  uint32_t GetUDTRecvChnInfo(UinRecvStat*, uint32_t) override { return 0; }
  void ClearUDTRecvChn(uint64_t, bool) override {}
  void SendResendRequest(std::span<const ResendReqEntry> entries) override {
    resend_entries += entries.size();
  }
  size_t resend_entries = 0;
  std::atomic<bool> udt_allowed{false};
  std::atomic<bool> udt_send{false};

  std::vector<Command> Commands() {
    std::lock_guard<std::mutex> hold(mutex_);
    return commands_;
  }
  size_t CommandCount() {
    std::lock_guard<std::mutex> hold(mutex_);
    return commands_.size();
  }
  // Takes the oldest command out; an empty command when there is none.
  Command Take() {
    std::lock_guard<std::mutex> hold(mutex_);
    if (commands_.empty()) return {};
    Command first = commands_.front();
    commands_.erase(commands_.begin());
    return first;
  }
  // Delivers an outcome to a command taken with Take.
  static void Answer(const Command& command, int32_t result, tagCsCmdDataReply* reply) {
    command.callback->OnCallback(result, command.send.get(), reply);
  }

  uint32_t state = kCsChannelConnected;
  uint32_t room_state = 0;
  int connects = 0;
  int cancels = 0;
  bool refuse = false;
  std::vector<std::vector<uint8_t>> streams;
  std::vector<uint8_t> stream_sub_types;
  std::vector<uint16_t> push_replies;
  std::vector<std::vector<uint8_t>> reinjected;

 private:
  bool Queue(tagCsCmdDataSend* send, std::unique_ptr<ICsCmdCodec> codec, bool post,
             IZUNCsCmdCallback* callback, bool protobuf) {
    if (refuse || state != kCsChannelConnected) return false;
    std::lock_guard<std::mutex> hold(mutex_);
    commands_.push_back({AVScopePtr<tagCsCmdDataSend>::Retain(send), std::move(codec), post,
                         protobuf, AVScopePtr<IZUNCsCmdCallback>::Retain(callback)});
    return true;
  }

  std::mutex mutex_;
  std::vector<Command> commands_;
};

}  // namespace room_test
