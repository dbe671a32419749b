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
//
// Lock order, one for the room, the connection and the transport, outermost first:
//   1. this connection's sink lock, held while the receiver's packets go up to the room;
//   2. the proxy's sink lock, held while an event goes up to the session;
//   3. the session's locks (the engine's network-sink lock, the media-engine lock, then the
//      session lock), held while voice comes down to SendStream;
//   4. the room logic's locks (see room_logic.h);
//   5. this connection's sender lock, held through the sender's timer expiries, or its
//      receiver lock, never both; the pending, channel, stream and outgoing-frame locks;
//   6. the transport's: the sender's send lock, its congestion controller's, then the packet
//      statistics, clock and parameter registry; the receiver's, one at a time;
//   7. the channel's send queue, timers and task queues, the logger.
// A thread takes a lock only when it holds none that comes later. Outcomes, channel changes
// and pushes are reported with no lock of this connection held; only the two sink locks are
// held on the way up, and they are taken nowhere else but to read or drop the sink. The
// transport calls UDTSendData with its own locks held, so that call only queues the frame:
// the channel gets it on a later turn of the network thread, and whatever the channel then
// reports (a command out of tries) runs outside every lock.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <vector>

#include "net/channel/channel.h"
#include "net/udt/receive/udt_recv.h"
#include "net/udt/send/udt_send.h"
#include "net/udt/udt_clock.h"
#include "platform/os/lock.h"
#include "platform/pack/seq_mgr.h"
#include "platform/task/async_call.h"
#include "platform/task/io_task.h"
#include "platform/task/timer.h"
#include "room/connection/cs_processor.h"
#include "room/connection/room_server.h"
#include "room/room_log.h"
#include "room/room_task.h"
#include "room/wire/packet_coder.h"
#include "room/wire/room_info.h"

namespace nsvyra::av::multi::room {

// The media sub types that carry a counter of their own: stream types and 200.
inline constexpr size_t kUdtSubTypeCount = 201;
// The socket receive buffer that a connected channel is given at least.
inline constexpr int32_t kRoomReceiveBufferBytes = 0x80000;
// The least head that the TCP framing rule needs.
inline constexpr uint32_t kRoomTcpHeadBytes = 9;

// The room log's level of a line of the reliable-UDP transport: its failures (level 1) are
// debug lines, everything else verbose.
int RoomLevelOfUdtLine(int udt_level);

class NetworkImpl final : public IZUNCsProcessor,
                          private CAsynCall,
                          private CKYBTimer,
                          private IUDTSendEventCallBack,
                          private IUDTRecvEventCallBack {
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
  void SetRoomState(uint32_t state) override;
  bool CanStartUDT(bool allowed) override;
  void EnableUDTSend(bool on) override;
  void EnableUDT_V2(bool on) override;
  void SetUDTRTT(uint32_t rtt_ms) override;
  void SetUDTParams(const UDTSendParams* send, const UDTRecvParams* recv) override;
  bool IsUDTSendStarted() override;
  bool IsUDTRecvStarted() override;
  void GetUDTSendStat(uint32_t out[4]) override;
  void GetUDTRecvStat(uint32_t out[4]) override;
  void GetDownPacketRecvInfo(uint32_t out[4]) override;
  void GetUDTRecvInfo(uint32_t out[5]) override;
  uint32_t GetUDTRecvChnInfo(UinRecvStat* entries, uint32_t capacity) override;
  void ClearUDTRecvChn(uint64_t uin, bool all) override;
  void SendResendRequest(std::span<const ResendReqEntry> entries) override {
    SendUDTResendRequest(0, entries, 0, 1);
  }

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
  // For tests: the smoothed round-trip time that the transport is given.
  uint32_t smoothed_rtt_ms() const { return smoothed_rtt_ms_.load(); }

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

  // The reliable-UDP transport (network_udt.cpp).
  bool SendUdtStream(std::span<const uint8_t> data, uint8_t sub_type);
  void AsynStartUDTSend();
  void StartUDTRecv();
  void StopUDTSend();
  void StopUDTRecv();
  void RecvUDTPacket_V2(std::span<const uint8_t> bytes, uint16_t sub_command);
  void DeliverUdtMedia(AVScopePtr<UDTCodecBaseDecode_V2> frame);
  void RecvUDTPacket(std::span<const uint8_t> bytes, uint16_t sub_command);
  void DeliverUdtRaw(const AVScopePtr<UDTRecvRawData>& raw, uint32_t counter, uint64_t uin,
                     uint32_t sequence, uint16_t tick, uint8_t sub_type, uint32_t length);
  std::shared_ptr<CZUNUdtSend> udt_sender();
  std::shared_ptr<CZUNUdtRecv> udt_receiver();
  void OnTimer(uint32_t timer_id) override;
  void UDTSendData(std::span<const uint8_t> frame) override;
  void UDTSetTimer(uint32_t period_ms, uint32_t timer_id) override;
  void UDTKillTimer(uint32_t timer_id) override;
  void OnUDTRecvData(IUDTRawData* packet, uint32_t* out) override;
  uint32_t SendUDTResendRequest(int16_t kind, std::span<const ResendReqEntry> entries,
                                uint64_t reserved, uint64_t layout) override;
  uint32_t GetUDTDataInfo(IUDTRawData* packet, UDTPkgInfo* info) override;
  uint32_t OnUDTRecvNoPacket(uint64_t uin, uint8_t sub_type) override { return 0; }

  bool OnNetworkThread() const;
  // At once on the network thread, otherwise posted there.
  template <class F>
  void RunOnNetwork(const char* name, F&& body) {
    if (OnNetworkThread()) {
      body();
      return;
    }
    PostToNetwork(name, std::forward<F>(body));
  }
  // Posted to the network thread, also from it: runs on a later turn, outside every lock.
  template <class F>
  void PostToNetwork(const char* name, F&& body) {
    if (network_thread_->PostTask(
            MakeAsynCallTask(async_proxy(), MakeAsynCallArg(name, std::forward<F>(body)))) == 0) {
      ROOM_LOG(kLogLevelError, name, "push task illegal argument!");
    }
  }
  // Hands the frames that the sender gave UDTSendData to the channel.
  void FlushUdtFrames();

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

  // The reliable-UDP transport: sender and receiver each under its own lock, never both held.
  ClockTickCount udt_ticks_;
  // Frames of the sender on their way to the channel (see UDTSendData).
  CKYBLock udt_out_lock_;
  std::vector<std::vector<uint8_t>> udt_out_;  // under udt_out_lock_
  bool udt_flush_posted_ = false;              // under udt_out_lock_
  std::atomic<bool> udt_allowed_{false};
  std::atomic<bool> udt_v2_{true};
  CKYBLock udt_send_lock_;
  std::shared_ptr<CZUNUdtSend> udt_send_;  // under udt_send_lock_
  UDTSendParams send_params_;              // under udt_send_lock_
  bool send_params_pending_ = false;       // under udt_send_lock_
  CKYBLock udt_recv_lock_;
  std::shared_ptr<CZUNUdtRecv> udt_recv_;  // under udt_recv_lock_
  UDTRecvParams recv_params_;              // under udt_recv_lock_
  bool recv_params_pending_ = false;       // under udt_recv_lock_
  std::atomic<uint32_t> smoothed_rtt_ms_{0};
  // The counter of each sub type of media, 0 to 200 (under stream_lock_).
  std::array<uint32_t, kUdtSubTypeCount> sub_type_counters_{};

  static inline std::atomic<uint32_t> live_count_{0};
};

}  // namespace nsvyra::av::multi::room

using nsvyra::av::multi::room::NetworkImpl;

// A connection to the server entry, not yet connecting. False, with no connection, without
// room or sink, or for an entry without address or port.
bool CreateRoomNetwork(tagRoomInfo* room, const RoomServerEntry& server, IZUNCsSink* sink,
                       const RoomTask& main, AVScopePtr<IZUNCsProcessor>* out);
