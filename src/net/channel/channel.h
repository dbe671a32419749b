// The command channel: carries the signalling frames of one room between the client and one
// room server, over TCP (tcp_channel.h) or UDP (udp_channel.h).
//
// A send is queued with a try count, an interval and a flag asking to be told when the tries
// are used up; the channel writes it up to its try count, once per interval (counted in whole
// seconds), and drops it after its last try has had its interval, with OnTimeOut(id, 0) when
// asked. Ids are unique per channel and increase from 1.
//
// Threads: a channel belongs to the input/output thread that created it; its sockets, timer
// and every sink call live there. SendData and CancelSend may be called from any thread (the
// room's media path sends from its own); the other operations, called elsewhere, are posted
// to the channel's thread and take effect there in the order they were called. Each sink call
// is made while the channel holds a reference on itself, so a sink may release the channel
// inside a callback.
#pragma once

#include <cstdint>
#include <vector>

#include "net/socket/frame_assembler.h"
#include "net/socket/socket_api.h"
#include "platform/object/object.h"

// ForceAllTimeOut with this reason drops every pending send without reporting any.
inline constexpr uint32_t kSilentTimeOutReason = 255;

class CBIIChannelSink : public CRefCountSafe {
 public:
  // TCP: once, when the connection is made or has failed. UDP: after every bind.
  virtual void OnConnect(bool success) = 0;
  // One whole frame; the bytes stay valid only during the call.
  virtual void OnRecv(const uint8_t* data, uint32_t len) = 0;
  // The send `id` used up its tries (reason 0) or was forced out (ForceAllTimeOut's reason).
  virtual void OnTimeOut(uint32_t id, uint32_t reason) = 0;
  // The server closed the connection (TCP only).
  virtual void OnClose() = 0;
};

class CBIIChannel : public CRefCountSafe {
 public:
  // Takes a reference on the new sink and gives up the previous one.
  virtual void SetSink(CBIIChannelSink* sink) = 0;
  // Opens the channel to address (network order) and port, dropping any earlier connection;
  // pending sends stay queued. A zero address or port reports OnConnect(false).
  virtual void Connect(uint32_t address, uint16_t port) = 0;
  // Queues a frame; the channel owns it from now on. False for an empty frame. The new id is
  // stored through `id` when it is not null.
  virtual bool SendData(std::vector<uint8_t> frame, uint32_t* id, uint32_t try_count,
                        uint32_t interval_ms, bool call_timeout) = 0;
  // Drops a pending send without reporting it; false when the id is not pending.
  virtual bool CancelSend(uint32_t id) = 0;
  // Drops every pending send, reporting the flagged ones with `reason` (none for
  // kSilentTimeOutReason), and closes the connection or socket. No OnClose follows.
  virtual void ForceAllTimeOut(uint32_t reason) = 0;
  // The handle of the current connection or socket; kNoSocket when there is none.
  virtual SocketHandle GetSocket() = 0;
};

class CBIITCPChannel : public CBIIChannel {
 public:
  // These three only store the value for the next connection.
  virtual void SetGetPacketLenFunc(PacketLengthFunction function) = 0;
  virtual void SetMaxPacketSize(uint32_t size) = 0;
  virtual void SetHeadLen(uint32_t head_len) = 0;
};

namespace nsvyra::av {
using ::CBIIChannel;
using ::CBIIChannelSink;
using ::CBIITCPChannel;
}  // namespace nsvyra::av
