// The room's connection to one room server, as the room logic sees it (IZUNCsProcessor), and
// what the connection tells the room logic (IZUNCsSink) and each command's job
// (IZUNCsCmdCallback).
//
// Threads: commands may be queued from any thread; the connection sends them, reads every
// frame and raises every sink call on its own input/output thread "sdk_task_network". The
// outcome of a command queued with the post flag is delivered on the room's task thread,
// every other outcome on the network thread. Stream packets leave on the caller's thread.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "net/udt/receive/udt_recv_interface.h"
#include "net/udt/send/send_params.h"
#include "platform/object/object.h"
#include "room/commands/cs_cmd_result.h"
#include "room/wire/cmd_records.h"
#include "room/wire/frames.h"

// Channel states.
inline constexpr uint32_t kCsChannelClosed = 0;
inline constexpr uint32_t kCsChannelConnecting = 1;
inline constexpr uint32_t kCsChannelConnected = 2;

// Receives the outcome of one command, exactly once per accepted send: kCsCmdResultOk with
// the reply, kCsCmdResultBadReply without one, or kCsCmdResultNoReply.
class IZUNCsCmdCallback : public AVObject {
 public:
  virtual void OnCallback(int32_t result, tagCsCmdDataSend* send, tagCsCmdDataReply* reply) = 0;
};

// Implemented by the room logic; called on the network thread (stream packets also on the
// reliable-UDP receiver's thread).
class IZUNCsSink : public AVObject {
 public:
  virtual void OnCsStateChanged(uint32_t old_state, uint32_t new_state) = 0;
  virtual void OnRecvScPush(const tagScPushPacketRecv& push) = 0;
  virtual void OnRecvScPBPush(const tagPBCmdPacket& push) = 0;
  // The packet may be changed in place (the room logic strips the position extent).
  virtual void OnRecvStream(tagStreamPacket& packet, uint32_t counter) = 0;
};

class IZUNCsProcessor : public AVObject {
 public:
  // Starts connecting; the outcome comes as OnCsStateChanged.
  virtual void Connect() = 0;
  virtual uint32_t GetChannelState() = 0;

  // Queue a command: a request frame, a PB frame or a UDT header frame. False (and no
  // callback) unless the channel is connected. The codec belongs to the connection from now on.
  virtual bool SendCsCmd(tagCsCmdDataSend* send, std::unique_ptr<ICsCmdCodec> codec, bool post,
                         IZUNCsCmdCallback* callback) = 0;
  virtual bool SendPBCsCmd(tagCsCmdDataSend* send, std::unique_ptr<ICsCmdCodec> codec, bool post,
                           IZUNCsCmdCallback* callback) = 0;
  virtual bool SendUDTCsCmd(tagCsCmdDataSend* send, std::unique_ptr<ICsCmdCodec> codec, bool post,
                            IZUNCsCmdCallback* callback) = 0;
  // Forgets every pending command of the callback, without calling it. False for none.
  virtual bool CancelCsCmd(IZUNCsCmdCallback* callback) = 0;

  // One media packet (a 6-byte stream header and its payload). True when it was handed on.
  virtual bool SendStream(std::span<const uint8_t> data, uint32_t timestamp, uint8_t sub_type) = 0;

  // Answer a push; only while connected.
  virtual bool SendScPushReply(const tagScPushPacketRecv& push, tagScPushDataReply* reply,
                               IScPushReplyCodec* codec) = 0;
  virtual bool SendScPBPushReply(const tagPBCmdPacket& push, tagScPushDataReply* reply,
                                 IScPushReplyCodec* codec) = 0;
  // Bytes that re-enter the receive path as if they had come from the channel.
  virtual void RecvData(std::span<const uint8_t> bytes) = 0;

  // The room state, as the reliable-UDP receiver needs it.
  virtual void SetRoomState(uint32_t state) = 0;

  // The reliable-UDP transport over this connection. CanStartUDT answers true when nothing
  // changed; a sender starts with EnableUDTSend, a receiver with the first UDT media frame.
  virtual bool CanStartUDT(bool allowed) = 0;
  virtual void EnableUDTSend(bool on) = 0;
  // 64-bit user numbers (version 2 frames) or 32-bit ones (version 1).
  virtual void EnableUDT_V2(bool on) = 0;
  virtual void SetUDTRTT(uint32_t rtt_ms) = 0;
  // Either may be none; each is kept for a sender or receiver that starts later.
  virtual void SetUDTParams(const UDTSendParams* send, const UDTRecvParams* recv) = 0;
  // Asks the server to send a member's packets again (64-bit entries).
  virtual void SendResendRequest(std::span<const ResendReqEntry> entries) = 0;
  virtual bool IsUDTSendStarted() = 0;
  virtual bool IsUDTRecvStarted() = 0;
  // The sender's four send figures (loss first) and the receiver's four receive figures (loss
  // first) and downlink figures (expected, received, bytes, a fourth); each left as it was
  // without a sender or receiver.
  virtual void GetUDTSendStat(uint32_t out[4]) = 0;
  virtual void GetUDTRecvStat(uint32_t out[4]) = 0;
  virtual void GetDownPacketRecvInfo(uint32_t out[4]) = 0;
  // The receiver's summary: channels, downlink loss maximum, minimum and last value (1/10000),
  // channel clears; left as it was without a receiver.
  virtual void GetUDTRecvInfo(uint32_t out[5]) = 0;
  // The receiver's figures of each channel, at most `capacity`; the number filled (0 without
  // a receiver or entries).
  virtual uint32_t GetUDTRecvChnInfo(UinRecvStat* entries, uint32_t capacity) = 0;
  // The receiver forgets a member's channels, or every channel.
  virtual void ClearUDTRecvChn(uint64_t uin, bool all) = 0;
};
