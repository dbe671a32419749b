// The room's connection to one room server: one command channel (TCP or UDP), the packet
// coder of the room, and the connection's own input/output thread "sdk_task_network".
//
// It sends the command jobs' requests as frames, matches each reply to its waiting request by
// reply sub-command and sequence number, reports every outcome exactly once, drops doubled and
// late frames, routes pushes and downlink media to the room logic, and carries uplink media.
// A connection is never moved to another server: the room logic makes one for each server it
// tries.
//
// Threads: commands may be queued from any thread and are sent on the network thread;
// channel events, received frames and the sink calls all happen there; outcomes of commands
// queued with the post flag are delivered on the room's task thread. Media packets leave on
// the caller's thread. The last Release takes the connection down on the network thread and
// ends that thread from the room's task thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <span>

#include "net/channel/channel.h"
#include "platform/os/lock.h"
#include "platform/pack/seq_mgr.h"
#include "platform/task/async_call.h"
#include "platform/task/io_task.h"
#include "room/connection/cs_processor.h"
#include "room/connection/room_server.h"
#include "room/room_task.h"
#include "room/wire/packet_coder.h"
#include "room/wire/room_info.h"

namespace nsvyra::av::multi::room {

// The socket receive buffer that a connected channel is given at least.
inline constexpr int32_t kRoomReceiveBufferBytes = 0x80000;
// The least head that the TCP framing rule needs.
inline constexpr uint32_t kRoomTcpHeadBytes = 9;

class NetworkImpl final : public IZUNCsProcessor, private CAsynCall {
 public:
  // `main` is the room's task thread, where outcomes with the post flag are delivered.
  NetworkImpl(tagRoomInfo* room, const RoomServerEntry& server, IZUNCsSink* sink,
              const RoomTask& main);

  void Connect() override;
  uint32_t GetChannelState() override { return state_.load(std::memory_order_acquire); }
  bool SendCsCmd(tagCsCmdDataSend* send, std::unique_ptr<ICsCmdCodec> codec, bool post,
                 IZUNCsCmdCallback* callback) override;
  bool SendPBCsCmd(tagCsCmdDataSend* send, std::unique_ptr<ICsCmdCodec> codec, bool post,
                   IZUNCsCmdCallback* callback) override;
  bool SendUDTCsCmd(tagCsCmdDataSend* send, std::unique_ptr<ICsCmdCodec> codec, bool post,
                    IZUNCsCmdCallback* callback) override;
  bool CancelCsCmd(IZUNCsCmdCallback* callback) override;
  bool SendStream(std::span<const uint8_t> data, uint32_t timestamp, uint8_t sub_type) override;
  bool SendScPushReply(const tagScPushPacketRecv& push, tagScPushDataReply* reply,
                       IScPushReplyCodec* codec) override;
  bool SendScPBPushReply(const tagPBCmdPacket& push, tagScPushDataReply* reply,
                         IScPushReplyCodec* codec) override;
  void RecvData(std::span<const uint8_t> bytes) override;
  void SetRoomState(uint32_t state) override { room_state_ = state; }

  // The channel's events, on the network thread.
  void Channel_OnConnect(bool success);
  void Channel_OnRecv(std::span<const uint8_t> bytes);
  void Channel_OnTimeOut(uint32_t send_id, uint32_t reason);
  void Channel_OnClose();

  // How many connections exist, their threads included (for tests: none is left behind).
  static uint32_t LiveCount() { return live_count_.load(); }

  // For tests: the sequence number of the next command, less one.
  uint16_t command_sequence() const { return command_seq_.load(); }
  void set_command_sequence(uint16_t seq) { command_seq_ = seq; }

 private:
  enum class SendKind : uint8_t { kRequest = 0, kPB = 1, kUDT = 2 };
  struct PendingCommand {
    AVScopePtr<tagCsCmdDataSend> send;
    std::unique_ptr<ICsCmdCodec> codec;
    bool post = false;
    SendKind kind = SendKind::kRequest;
    AVScopePtr<IZUNCsCmdCallback> callback;
    uint16_t sequence = 0;
  };
  using Pending = std::shared_ptr<PendingCommand>;

  ~NetworkImpl() override;
  void DeleteThis() override;

  bool OnNetworkThread() const;
  template <class F>
  void RunOnNetwork(const char* name, F&& body);

  bool Queue(tagCsCmdDataSend* send, std::unique_ptr<ICsCmdCodec> codec, bool post,
             IZUNCsCmdCallback* callback, SendKind kind);
  void AsynConnect();
  void AsynSendCsCmd(Pending command);
  bool EncodeCommand(const PendingCommand& command, CBIBuffer& frame);
  void DispatchPacket(std::span<const uint8_t> bytes);
  void RecvCmdPacket(std::span<const uint8_t> bytes);
  void RecvPBCmdPacket(std::span<const uint8_t> bytes);
  void RecvStreamPacket(std::span<const uint8_t> bytes);
  Pending TakePending(uint32_t key);
  void RecvCsReply(const Pending& command, std::span<const uint8_t> frame,
                   const tagPBCmdPacket* pb);
  void Deliver(const Pending& command, int32_t result, AVScopePtr<tagCsCmdDataReply> reply);
  void SetChannelState(uint32_t state);
  bool SendFrame(CBIBuffer& frame, uint32_t tries, uint32_t interval_ms, bool call_timeout,
                 uint32_t* send_id);
  AVScopePtr<CBIIChannel> channel() const;
  AVScopePtr<IZUNCsSink> sink() const;
  void Teardown();

  AVScopePtr<tagRoomInfo> room_;
  const RoomServerEntry server_;
  const RoomTask main_;
  AVScopePtr<CKYBTaskIO> network_thread_;
  AVScopePtr<CPacketCoder> coder_;

  mutable CKYBLock sink_lock_;
  AVScopePtr<IZUNCsSink> sink_;
  mutable CKYBLock channel_lock_;
  AVScopePtr<CBIIChannel> channel_;
  AVScopePtr<CBIIChannelSink> channel_sink_;
  std::atomic<uint32_t> state_{kCsChannelClosed};
  std::atomic<uint32_t> room_state_{0};
  std::atomic<uint16_t> command_seq_;

  mutable CKYBLock pending_lock_;
  std::map<uint32_t, Pending> pending_;  // by reply sub-command | sequence << 16
  CBICSSeqMgr duplicates_;               // only on the network thread

  CKYBLock stream_lock_;
  uint32_t stream_seq_;  // under stream_lock_

  static inline std::atomic<uint32_t> live_count_{0};
};

}  // namespace nsvyra::av::multi::room

using nsvyra::av::multi::room::NetworkImpl;

// A connection to the server entry, not yet connecting. False, with no connection, without
// room or sink, or for an entry without address or port.
bool CreateRoomNetwork(tagRoomInfo* room, const RoomServerEntry& server, IZUNCsSink* sink,
                       const RoomTask& main, AVScopePtr<IZUNCsProcessor>* out);
