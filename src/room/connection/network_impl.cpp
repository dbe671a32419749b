/*
 * Carries commands, pushes and media packets between the room logic and one room server. A command
 * passes from Queue to the network thread, where AsynSendCsCmd numbers it, files it in pending_
 * and gives its frame to the channel. A reply, a timeout, a cancel or Teardown then takes it out
 * of pending_, and whichever removes it settles the outcome. Incoming frames go through
 * DispatchPacket, and a command frame that matches no pending key is treated as a push. The sink,
 * the channel and the pending map have a lock each, released before their objects are called.
 */
#include "room/connection/network_impl.h"

#include <cstdarg>
#include <utility>
#include <vector>

#include "net/channel/tcp_channel.h"
#include "net/channel/udp_channel.h"
#include "net/socket/socket_api.h"
#include "net/udt/udt_log.h"
#include "platform/os/thread.h"
#include "room/connection/connect_counters.h"
#include "room/connection/room_reports.h"
#include "room/room_log.h"
#include "room/wire/frame_codecs.h"

namespace nsvyra::av::multi::room {
namespace {

constexpr const char* kNetworkThreadName = "sdk_task_network";
constexpr uint32_t kNetworkIdleSleepMs = 1;
constexpr uint32_t kNetworkSocketCapacity = 64;

constexpr uint16_t kSubCmdEnter = 0x109;
constexpr uint16_t kSubCmdQuit = 0x11;
constexpr uint16_t kSubCmdHelloReply = 0x16;

// Puts the sub-command in the low 16 bits and the sequence in the high 16: reply 0x188 with
// sequence 5 gives 0x00050188. A request is filed under the sub-command it expects back, so the
// arriving frame's own number finds it.
constexpr uint32_t PendingKey(uint16_t reply_sub_command, uint16_t sequence) {
  return static_cast<uint32_t>(reply_sub_command) | (static_cast<uint32_t>(sequence) << 16);
}

// Both ranges include their ends. RecvCmdPacket hands a match of 0x1A2 or more to the version 2
// reader, so 0x1F4 goes there while 0xAA goes to the version 1 reader.
bool IsUdtSubCommand(uint16_t sub_command) {
  return (sub_command >= 0xA2 && sub_command <= 0xAA) ||
         (sub_command >= 0x1A2 && sub_command <= 0x1AA) || sub_command == 0x1F4 ||
         sub_command == 0x1F8;
}

const char* ThreadLabel(bool on_network) { return on_network ? "Work Thread" : "UI Thread"; }

// Carries the transport's lines to the library's logger under the transport's own tag.
void RoomUdtLogHook(int level, const char* tag, const char* source, int line, const char* function,
                    const char* format, va_list args) {
  LogWriter::GetInstance()->LogV(RoomLevelOfUdtLine(level), tag, source, line, function, format,
                                 args);
}

// The channel's sink: hands its events to the connection while it lives.
class ChannelSinkAdapter final : public CBIIChannelSink {
 public:
  // The owner is held weakly because the connection holds this sink; a strong pointer back would
  // keep both alive for good. Each event locks the owner for the length of the call and is dropped
  // once the owner is gone.
  explicit ChannelSinkAdapter(NetworkImpl* owner) : owner_(owner) {}
  void OnConnect(bool success) override {
    if (auto owner = owner_.Lock()) owner->Channel_OnConnect(success);
  }
  void OnRecv(const uint8_t* data, uint32_t len) override {
    if (auto owner = owner_.Lock()) owner->Channel_OnRecv({data, len});
  }
  void OnTimeOut(uint32_t id, uint32_t reason) override {
    if (auto owner = owner_.Lock()) owner->Channel_OnTimeOut(id, reason);
  }
  void OnClose() override {
    if (auto owner = owner_.Lock()) owner->Channel_OnClose();
  }

 private:
  AVWeakPtr<NetworkImpl> owner_;
};

}  // namespace

// Level 1 becomes debug and every other level verbose, so the transport's lines use only these
// two.
int RoomLevelOfUdtLine(int udt_level) { return udt_level == 1 ? kLogLevelDebug : kLogLevelVerbose; }

// Sets up everything but the channel, which waits for Connect. The network thread must exist
// before SetTask can hand it to the timer base. The command and stream sequences start from random
// values, and the first command takes its seed plus one.
NetworkImpl::NetworkImpl(tagRoomInfo* room, const RoomServerEntry& server, IZUNCsSink* sink,
                         const RoomTask& main)
    : CKYBTimer(/*locked=*/true),
      room_(AVScopePtr<tagRoomInfo>::Retain(room)),
      server_(server),
      main_(main),
      sink_(AVScopePtr<IZUNCsSink>::Retain(sink)),
      command_seq_(static_cast<uint16_t>(kyb_rand() % 65535)),
      stream_seq_(static_cast<uint32_t>(kyb_rand())),
      udt_ticks_(main.clock()) {
  // Each counter starts at a random multiple of 1000: a remainder of 7 gives 7000.
  for (uint32_t& counter : sub_type_counters_) {
    counter = static_cast<uint32_t>(kyb_rand() % 256) * 1000;
  }
  // Paired with the decrement in the destructor, so it counts the connections now alive.
  ++live_count_;
  network_thread_ = MakeRef<CKYBTaskIO>(kNetworkThreadName, kNetworkIdleSleepMs,
                                        kNetworkSocketCapacity, main_.clock());
  network_thread_->Start();
  // The transport's timers fire on the network thread.
  SetTask(network_thread_.get());
  ROOM_LOG(kLogLevelError, "NetworkImpl", "Network Thread Start. thread id = %u.",
           network_thread_->thread_id());
  coder_ = MakeRef<CPacketCoder>(room_, main_.clock());
  // The transport's two process-wide settings: where its lines go and what it reads as time.
  UDTSetLogHook(&RoomUdtLogHook);
  UDTSetTickSource(&UDTTickCount::Instance());
  channel_sink_ = MakeRef<ChannelSinkAdapter>(this);
  RoomResetNodePath(20000);
  RoomRecordNode(20000, 20000, 0);
  ROOM_LOG(kLogLevelInfo, "NetworkImpl", "NetworkImpl::NetworkImpl()");
}

NetworkImpl::~NetworkImpl() {
  ROOM_LOG(kLogLevelInfo, "~NetworkImpl", "NetworkImpl::~NetworkImpl()");
  --live_count_;
}

// Destruction is a relay: Teardown on the network thread, then the stop of that thread from the
// task thread, then DeleteNow. Deleting before the stop would let the network thread go on using a
// dead object.
void NetworkImpl::DeleteThis() {
  RunOnNetwork("DeleteObject", [this] {
    Teardown();
    // The thread is ended from the task thread, which may wait for it.
    RoomTaskDeleter::Run(main_, [this] {
      network_thread_->Stop();
      ROOM_LOG(kLogLevelError, "DeleteNetworkThread", "Network Thread Stop");
      DeleteNow();
    });
  });
}

// Takes the sink, the channel and the pending commands out of their members, in that order. Once
// the sink is gone no later step can reach the room logic through it, but the callbacks of open
// commands are still told kCsCmdResultNoReply.
void NetworkImpl::Teardown() {
  StopUDTRecv();
  StopUDTSend();
  {
    // Declared before the lock and so destroyed after it: if this is the last hold on the sink,
    // its destructor runs with sink_lock_ free.
    AVScopePtr<IZUNCsSink> dropped;
    ScopedLock hold(sink_lock_);
    dropped = std::move(sink_);
  }
  AVScopePtr<CBIIChannel> channel;
  {
    ScopedLock hold(channel_lock_);
    channel = std::move(channel_);
  }
  if (channel) {
    channel->SetSink(nullptr);
    // Pending sends go without a word: their commands are answered below.
    channel->ForceAllTimeOut(kSilentTimeOutReason);
  }
  std::map<uint32_t, Pending> left;
  {
    ScopedLock hold(pending_lock_);
    // Swapped out under the lock and answered outside it, so a callback that runs at once can
    // cancel commands without meeting a held pending_lock_.
    left.swap(pending_);
  }
  for (auto& [key, command] : left) Deliver(command, kCsCmdResultNoReply, nullptr);
}

bool NetworkImpl::OnNetworkThread() const {
  // A thread that has been started but has not begun its loop yet is not this one.
  return !network_thread_ || network_thread_->IsCurrentThread();
}

// Returns a counted copy, so the channel outlives the caller's use of it even if Teardown empties
// the member meanwhile.
AVScopePtr<CBIIChannel> NetworkImpl::channel() const {
  ScopedLock hold(channel_lock_);
  return channel_;
}

AVScopePtr<IZUNCsSink> NetworkImpl::sink() const {
  ScopedLock hold(sink_lock_);
  return sink_;
}

// The exchange stores the new state and yields the old one in a single step, so two threads that
// set the same state raise one event between them. The state is already in force when the sink is
// called: a sink that queues a command on the connected event finds the channel open.
void NetworkImpl::SetChannelState(uint32_t state) {
  const uint32_t old = state_.exchange(state);
  if (old == state) return;
  if (AVScopePtr<IZUNCsSink> target = sink()) target->OnCsStateChanged(old, state);
}

void NetworkImpl::Connect() {
  RunOnNetwork("AsynConnect", [this] { AsynConnect(); });
}

void NetworkImpl::AsynConnect() {
  RoomQualityRecord([this](QualityStatRecord& record) {
    record.serverIp = server_.address;
    record.serverPort = server_.port;
    record.transportKind = 1;
  });
  ROOM_LOG(kLogLevelError, "AsynConnect",
           server_.is_tcp ? "*******************TCP Channel Connect Start %s:%d"
                          : "*******************UDP Channel Connect Start %s:%d",
           RoomDottedAddress(server_.address).c_str(), server_.port);
  // Only a closed connection goes on. A call while connecting or connected does no more than the
  // quality record and the log line above.
  if (state_ != kCsChannelClosed) return;
  AVScopePtr<CBIIChannel> channel = this->channel();
  // A channel from an earlier connect is used again; a new one is made only when there is none.
  if (!channel) {
    // The channel belongs to the thread that makes it: this one.
    if (server_.is_tcp) {
      AVScopePtr<CBIITCPChannel> tcp = CreateTcpChannel();
      // TCP delivers a byte stream, so the channel needs the head size and a length function to
      // cut it into frames. A UDP datagram keeps its own bounds and needs neither.
      tcp->SetGetPacketLenFunc(&GetRoomFrameLength);
      tcp->SetHeadLen(kRoomTcpHeadBytes);
      channel = std::move(tcp);
    } else {
      channel = MakeRef<CBIUDPChannel>();
    }
    channel->SetSink(channel_sink_.get());
    ScopedLock hold(channel_lock_);
    channel_ = channel;
  }
  // The state must change before Connect is called. If the channel reported its outcome at once,
  // setting it afterwards would overwrite that outcome with connecting.
  SetChannelState(kCsChannelConnecting);
  channel->Connect(server_.address, server_.port);
}

void NetworkImpl::Channel_OnConnect(bool success) {
  ROOM_LOG(kLogLevelInfo, "Channel_OnConnect", "%s : CZUNCsProcessor::OnConnect(bSuccess=%d)",
           ThreadLabel(OnNetworkThread()), success ? 1 : 0);
  RoomConnectCounters& counters = GetRoomConnectCounters();
  counters.last_connect_succeeded = success ? 1 : 0;
  counters.last_connection_tcp = server_.is_tcp;
  AVScopePtr<CBIIChannel> channel = this->channel();
  // A socket that could not be made again has no handle: treated like a bad one.
  const SocketHandle socket = channel ? channel->GetSocket() : kNoSocket;
  RoomQualityRecord([socket](QualityStatRecord& record) {
    // A local address already on record is kept. If the socket cannot name one, or names 0, the
    // machine's address is stored and localPort is left as it was.
    if (record.localIp != 0) return;
    uint32_t address = 0;
    uint16_t port = 0;
    if (socket != kNoSocket && kybsocket_getsockname(socket, &address, &port) && address != 0) {
      record.localIp = address;
      record.localPort = port;
    } else {
      record.localIp = kybnet_getlocalip();
    }
  });
  if (success) {
    ROOM_LOG(kLogLevelError, "Channel_OnConnect",
             "*******************Channel connected successfully.*******************");
    RoomRecordNode(10000, 10902, 0);
    SetChannelState(kCsChannelConnected);
    int32_t size = 0;
    // The buffer is only ever raised: a size already at kRoomReceiveBufferBytes or above is left
    // alone. A failure here is logged and does not undo the connect.
    if (socket != kNoSocket && kybsocket_getrcvbuf(socket, &size) &&
        size < kRoomReceiveBufferBytes && !kybsocket_setrcvbuf(socket, kRoomReceiveBufferBytes)) {
      ROOM_LOG(kLogLevelDebug, "Channel_OnConnect", "set recv buffer size failed");
    }
    return;
  }
  ROOM_LOG(kLogLevelError, "Channel_OnConnect",
           "*******************Channel connected failed.*******************");
  if (server_.is_tcp) {
    counters.tcp_connect_failures++;
  } else {
    counters.udp_connect_failures++;
  }
  // The forced timeouts come before the closed event, so the channel's sends have been dealt with
  // by the time the room logic hears of the failure.
  if (channel) channel->ForceAllTimeOut(0);
  SetChannelState(kCsChannelClosed);
}

void NetworkImpl::Channel_OnClose() {
  ROOM_LOG(kLogLevelInfo, "Channel_OnClose", "%s : CZUNCsProcessor::OnClose()",
           ThreadLabel(OnNetworkThread()));
  // Only the state changes: channel_ stays in place, and a later AsynConnect uses it again.
  SetChannelState(kCsChannelClosed);
}

bool NetworkImpl::SendCsCmd(tagCsCmdDataSend* send, std::unique_ptr<ICsCmdCodec> codec, bool post,
                            IZUNCsCmdCallback* callback) {
  return Queue(send, std::move(codec), post, callback, SendKind::kRequest);
}

bool NetworkImpl::SendPBCsCmd(tagCsCmdDataSend* send, std::unique_ptr<ICsCmdCodec> codec, bool post,
                              IZUNCsCmdCallback* callback) {
  return Queue(send, std::move(codec), post, callback, SendKind::kPB);
}

bool NetworkImpl::SendUDTCsCmd(tagCsCmdDataSend* send, std::unique_ptr<ICsCmdCodec> codec,
                               bool post, IZUNCsCmdCallback* callback) {
  return Queue(send, std::move(codec), post, callback, SendKind::kUDT);
}

// All three kinds of command meet here. True means only that the command was accepted: encoding
// and sending come later, and a failure there reaches the callback as kCsCmdResultNoReply. On
// false the codec is destroyed and the callback is not called.
bool NetworkImpl::Queue(tagCsCmdDataSend* send, std::unique_ptr<ICsCmdCodec> codec, bool post,
                        IZUNCsCmdCallback* callback, SendKind kind) {
  if (state_ != kCsChannelConnected || !send) return false;
  auto command = std::make_shared<PendingCommand>();
  command->send = AVScopePtr<tagCsCmdDataSend>::Retain(send);
  command->codec = std::move(codec);
  command->post = post;
  command->kind = kind;
  command->callback = AVScopePtr<IZUNCsCmdCallback>::Retain(callback);
  RunOnNetwork("AsynSendCsCmd", [this, command] { AsynSendCsCmd(command); });
  return true;
}

bool NetworkImpl::EncodeCommand(const PendingCommand& command, CBIBuffer& frame) {
  // A command without a codec is still accepted by Queue; it fails here and AsynSendCsCmd answers
  // it with no reply.
  if (!command.codec) return false;
  tagCsCmdDataSend* send = command.send.get();
  switch (command.kind) {
    case SendKind::kRequest:
      return coder_->EncodeCsRequest(command.sequence, send, command.codec.get(), frame);
    case SendKind::kPB:
      return coder_->EncodePBCsRequest(command.sequence, send, command.codec.get(), frame);
    case SendKind::kUDT:
      // The frame version follows the user-number mode in force when the command leaves.
      return udt_v2_
                 ? coder_->EncodeUDTCsRequest_V2(command.sequence, send, command.codec.get(), frame)
                 : coder_->EncodeUDTCsRequest(command.sequence, send, command.codec.get(), frame);
  }
  return false;
}

// Files the command before sending it, so that a reply or a timeout that comes at once finds it in
// pending_. The sequence is cut to 16 bits, so 65535 is followed by 0.
void NetworkImpl::AsynSendCsCmd(Pending command) {
  command->sequence = static_cast<uint16_t>(command_seq_.fetch_add(1) + 1);
  const uint32_t key = PendingKey(command->send->reply_sub_command, command->sequence);
  {
    ScopedLock hold(pending_lock_);
    pending_[key] = command;
  }
  bool sent = false;
  AVScopePtr<CBIIChannel> channel = this->channel();
  CBIBuffer frame;
  // The state is tested again because the channel may have closed since Queue accepted the
  // command.
  if (state_ == kCsChannelConnected && channel && EncodeCommand(*command, frame)) {
    const uint16_t sub_command = command->send->send_sub_command;
    if (sub_command == kSubCmdEnter) RoomRecordNode(10000, 10903, 0);
    if (sub_command == kSubCmdQuit) RoomRecordNode(40000, 40101, 0);
    uint32_t send_id = 0;
    // The record learns its send id before the channel can report on it.
    sent = SendFrame(frame, command->send->tries, command->send->interval_ms, true, &send_id);
    if (sent) command->send->channel_send_id = send_id;
  }
  if (sent) return;
  // If something else has already removed the command, TakePending returns null and no second
  // outcome is delivered.
  if (Pending taken = TakePending(key)) Deliver(taken, kCsCmdResultNoReply, nullptr);
}

bool NetworkImpl::SendFrame(CBIBuffer& frame, uint32_t tries, uint32_t interval_ms,
                            bool call_timeout, uint32_t* send_id) {
  AVScopePtr<CBIIChannel> channel = this->channel();
  if (!channel || frame.bytes().empty()) return false;
  // SendData takes over a vector of its own, so the bytes are copied and the caller keeps its
  // buffer.
  std::vector<uint8_t> bytes(frame.bytes().begin(), frame.bytes().end());
  return channel->SendData(std::move(bytes), send_id, tries, interval_ms, call_timeout);
}

// Finds and removes under one lock, so when two paths go after the same key only one gets the
// command. This is what keeps an outcome from being delivered twice.
NetworkImpl::Pending NetworkImpl::TakePending(uint32_t key) {
  ScopedLock hold(pending_lock_);
  auto at = pending_.find(key);
  if (at == pending_.end()) return nullptr;
  Pending command = std::move(at->second);
  pending_.erase(at);
  return command;
}

// Without the post flag the callback runs right here, on the calling thread. With it, the closure
// holds counted pointers to the callback, the send record and the reply, so they outlive the
// pending record.
void NetworkImpl::Deliver(const Pending& command, int32_t result,
                          AVScopePtr<tagCsCmdDataReply> reply) {
  if (!command->callback) return;
  if (!command->post) {
    command->callback->OnCallback(result, command->send.get(), reply.get());
    return;
  }
  // SendCsCmd_SafeCallback: on the task thread, with what it carries held.
  AVScopePtr<IZUNCsCmdCallback> callback = command->callback;
  AVScopePtr<tagCsCmdDataSend> send = command->send;
  RoomTaskClosure::Run(main_, [callback, send, reply, result] {
    // A non-zero server code is recorded for posted commands only, and before their callback runs.
    if (reply && reply->ret_code != 0) {
      const int32_t code = reply->ret_code;
      RoomQualityRecord([code](QualityStatRecord& record) {
        record.lastResultCode = static_cast<uint32_t>(code);
      });
    }
    callback->OnCallback(result, send.get(), reply.get());
  });
}

// The channel knows a send by its id, while pending_ is keyed by reply sub-command and sequence,
// so the map is searched entry by entry. An id that matches nothing is ignored, as happens when
// the command has already been answered.
void NetworkImpl::Channel_OnTimeOut(uint32_t send_id, uint32_t reason) {
  ROOM_LOG(kLogLevelInfo, "Channel_OnTimeOut",
           "%s : CZUNCsProcessor::OnTimeOut() Cookie[%u] Reason[%d]",
           ThreadLabel(OnNetworkThread()), send_id, reason);
  Pending command;
  {
    ScopedLock hold(pending_lock_);
    for (auto at = pending_.begin(); at != pending_.end(); ++at) {
      if (at->second->send->channel_send_id != send_id) continue;
      command = std::move(at->second);
      pending_.erase(at);
      break;
    }
  }
  if (!command) return;
  // A reply that comes after all is dropped as a duplicate.
  duplicates_.CheckAndAdd(command->send->reply_sub_command, command->sequence);
  Deliver(command, kCsCmdResultNoReply, nullptr);
}

// False is for a null callback only; one with nothing pending still gives true. Cancelled commands
// are moved out under the lock, and their callbacks are never called.
bool NetworkImpl::CancelCsCmd(IZUNCsCmdCallback* callback) {
  if (!callback) return false;
  std::vector<Pending> cancelled;
  {
    ScopedLock hold(pending_lock_);
    for (auto at = pending_.begin(); at != pending_.end();) {
      if (at->second->callback.get() == callback) {
        cancelled.push_back(std::move(at->second));
        at = pending_.erase(at);
      } else {
        ++at;
      }
    }
  }
  if (cancelled.empty()) return true;
  // The send ids are the network thread's: the channel forgets the sends there, after the
  // queued sends have been made.
  RunOnNetwork("AsynDeleteDataObject", [this, cancelled] {
    AVScopePtr<CBIIChannel> channel = this->channel();
    for (const Pending& command : cancelled) {
      if (channel) channel->CancelSend(command->send->channel_send_id);
    }
  });
  return true;
}

void NetworkImpl::Channel_OnRecv(std::span<const uint8_t> bytes) { DispatchPacket(bytes); }

void NetworkImpl::RecvData(std::span<const uint8_t> bytes) {
  // Copied because the closure may run after this call returns, when the caller's bytes may be
  // gone.
  std::vector<uint8_t> copy(bytes.begin(), bytes.end());
  RunOnNetwork("RecvData", [this, copy] { DispatchPacket(copy); });
}

// The first byte picks the frame family, and a frame with another start byte is dropped. So is
// anything that arrives while the channel is not connected, even through RecvData.
void NetworkImpl::DispatchPacket(std::span<const uint8_t> bytes) {
  if (state_ != kCsChannelConnected || bytes.empty()) return;
  if (bytes[0] == kCsStartByte) {
    RecvCmdPacket(bytes);
  } else if (bytes[0] == kPBStartByte) {
    RecvPBCmdPacket(bytes);
  }
}

void NetworkImpl::RecvCmdPacket(std::span<const uint8_t> bytes) {
  uint16_t sub_command = 0;
  uint32_t sequence = 0;
  if (!coder_->PeekCsHead(bytes, &sub_command, &sequence)) return;
  // Stream and UDT frames branch off before the duplicate check, so here it filters only command
  // replies and pushes.
  if (sub_command == kStreamDownSubCommand) {
    RecvStreamPacket(bytes);
    return;
  }
  if (IsUdtSubCommand(sub_command)) {
    if (sub_command >= 0x1A2) {
      RecvUDTPacket_V2(bytes, sub_command);
    } else {
      RecvUDTPacket(bytes, sub_command);
    }
    return;
  }
  // Command sequences have 16 bits, so only the low half takes part in matching: 0x00010005 counts
  // as 5.
  const auto seq16 = static_cast<uint16_t>(sequence);
  // This must come before TakePending. The second copy of a reply would find its command gone and
  // be mistaken for a push.
  if (duplicates_.CheckAndAdd(sub_command, seq16)) return;
  Pending command = TakePending(PendingKey(sub_command, seq16));
  // No command waits for this key, so the frame is read as a push from the server and dropped if
  // it does not decode as one.
  if (!command) {
    AVScopePtr<tagScPushPacketRecv> push;
    if (!coder_->DecodeScPush(bytes, &push) || !push) return;
    if (AVScopePtr<IZUNCsSink> target = sink()) target->OnRecvScPush(*push);
    return;
  }
  if (command->send->send_sub_command == kSubCmdQuit) RoomRecordNode(40000, 40102, 0);
  RecvCsReply(command, bytes, nullptr);
}

// A PB frame is decoded before it is matched, since its sub-command and sequence come from the
// decoded packet. That packet is then either handed to the sink as a push or passed on as the
// reply.
void NetworkImpl::RecvPBCmdPacket(std::span<const uint8_t> bytes) {
  AVScopePtr<tagPBCmdPacket> packet;
  if (!coder_->DecodePBPacket(bytes, &packet) || !packet) return;
  const auto sub_command = static_cast<uint16_t>(packet->sub_command);
  const auto seq16 = static_cast<uint16_t>(packet->sequence);
  if (duplicates_.CheckAndAdd(sub_command, seq16)) return;
  Pending command = TakePending(PendingKey(sub_command, seq16));
  if (!command) {
    if (AVScopePtr<IZUNCsSink> target = sink()) target->OnRecvScPBPush(*packet);
    return;
  }
  if (command->send->send_sub_command == kSubCmdEnter) RoomRecordNode(10000, 10904, 0);
  RecvCsReply(command, bytes, packet.get());
}

// The command has already left pending_, so this call must end in Deliver. The decoder follows the
// frame first and the command's kind second: a PB packet is read as PB whatever the kind, and the
// kind is consulted only for other frames.
void NetworkImpl::RecvCsReply(const Pending& command, std::span<const uint8_t> frame,
                              const tagPBCmdPacket* pb) {
  // The channel stops resending the request.
  if (AVScopePtr<CBIIChannel> channel = this->channel()) {
    channel->CancelSend(command->send->channel_send_id);
  }
  AVScopePtr<tagCsCmdDataReply> reply;
  bool decoded = false;
  if (command->codec) {
    tagCsCmdDataSend* send = command->send.get();
    if (pb) {
      decoded = coder_->DecodePBCsResponse(pb, command->codec.get(), send, &reply);
    } else if (command->kind == SendKind::kUDT) {
      decoded = udt_v2_ ? coder_->DecodeUDTCsResponse_V2(frame, command->codec.get(), send, &reply)
                        : coder_->DecodeUDTCsResponse(frame, command->codec.get(), send, &reply);
    } else {
      decoded = coder_->DecodeCsResponse(frame, command->codec.get(), send, &reply);
    }
  }
  if (!decoded) {
    // A decoder can fail after it has made a reply, as SettingCodec does. Dropping it here keeps
    // kCsCmdResultBadReply free of a half-read record.
    reply.reset();
    // A bad reply to this sub-command is delivered like the others but not logged.
    if (command->send->reply_sub_command != kSubCmdHelloReply) {
      ROOM_LOG(kLogLevelDebug, "RecvCsReply", "RecvCsCmdReply Fail, SubCmdReply=0x%.2X",
               command->send->reply_sub_command);
    }
  }
  Deliver(command, decoded ? kCsCmdResultOk : kCsCmdResultBadReply, std::move(reply));
}

void NetworkImpl::RecvStreamPacket(std::span<const uint8_t> bytes) {
  AVScopePtr<tagStreamPacket> packet;
  if (!coder_->DecodeStreamIn(bytes, &packet) || !packet) return;
  if (AVScopePtr<IZUNCsSink> target = sink()) target->OnRecvStream(*packet, 0);
}

// Two ways out: once UDT is allowed and its sender has started, the packet goes to SendUdtStream;
// otherwise it is framed with the next stream sequence and sent. The timestamp is not used.
bool NetworkImpl::SendStream(std::span<const uint8_t> data, uint32_t, uint8_t sub_type) {
  if (state_ != kCsChannelConnected) return false;
  if (udt_allowed_ && IsUDTSendStarted()) return SendUdtStream(data, sub_type);
  uint32_t sequence = 0;
  {
    ScopedLock hold(stream_lock_);
    // Packets from different threads each get their own number. It is spent even if the encoding
    // below fails.
    sequence = ++stream_seq_;
  }
  CBIBuffer frame;
  if (!coder_->EncodeStreamOut(sequence, data, frame)) return false;
  // One try and no timeout report: nothing is filed in pending_, so the return value is all the
  // caller learns.
  return SendFrame(frame, 1, 0, false, nullptr);
}

// A push is answered on the caller's thread, with a single try and no pending entry, so no
// callback follows.
bool NetworkImpl::SendScPushReply(const tagScPushPacketRecv& push, tagScPushDataReply* reply,
                                  IScPushReplyCodec* codec) {
  if (state_ != kCsChannelConnected) return false;
  CBIBuffer frame;
  if (!coder_->EncodeScPushReply(&push, reply, codec, frame)) return false;
  return SendFrame(frame, 1, 0, false, nullptr);
}

// Follows the same path as SendScPushReply, but the answer is encoded as a PB frame.
bool NetworkImpl::SendScPBPushReply(const tagPBCmdPacket& push, tagScPushDataReply* reply,
                                    IScPushReplyCodec* codec) {
  if (state_ != kCsChannelConnected) return false;
  CBIBuffer frame;
  if (!coder_->EncodePBScPushReply(&push, reply, codec, frame)) return false;
  return SendFrame(frame, 1, 0, false, nullptr);
}

}  // namespace nsvyra::av::multi::room

// On bad input *out is left untouched and no thread is started. True means the object and its
// network thread exist; the caller must still call Connect before it can send.
bool CreateRoomNetwork(tagRoomInfo* room, const RoomServerEntry& server, IZUNCsSink* sink,
                       const RoomTask& main, AVScopePtr<IZUNCsProcessor>* out) {
  if (!room || !sink || !out || server.address == 0 || server.port == 0) return false;
  *out = MakeRef<NetworkImpl>(room, server, sink, main);
  return true;
}
