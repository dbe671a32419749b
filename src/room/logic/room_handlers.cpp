/*
 * Carries out one attempt to enter a room and one to quit it, moving the room state as the outcome
 * becomes known. The enter handler sends at once on a connected channel, or connects and lets
 * OnChannelState send later; Callback then either moves on to the next server or settles the room
 * state and reports to the caller. The quit handler needs a connected channel and has no next
 * server to try. In both, finished_ lets one outcome through, since channel events and command
 * results can arrive on different threads.
 */
#include "room/logic/room_handlers.h"

#include <utility>

#include "net/udt/inside_param.h"
#include "room/connection/room_reports.h"
#include "room/room_log.h"

namespace {
// Node-report entries of an enter attempt and of a quit.
constexpr uint32_t kEnterPath = 10000;
constexpr uint32_t kNodeConnectStart = 10901;
constexpr uint32_t kNodeLastChannelFailed = 10902;
constexpr uint32_t kNodeLastNoReply = 10904;
constexpr uint32_t kQuitPath = 40000;
constexpr uint32_t kNodeQuitNoReply = 40102;
constexpr int32_t kTimeoutCode = 1005;

}  // namespace

CRoomPBRequestHandler::CRoomPBRequestHandler(AVScopePtr<RoomLogicRef> self, tagRoomInfo* room)
    : CZUNCsCmdJobT(/*repeatable=*/false, /*release_callback=*/false) {
  self_ = std::move(self);
  room_ = AVScopePtr<tagRoomInfo>::Retain(room);
}

void CRoomPBRequestHandler::SetTcpFlag(CZUNRoomLogic& logic) {
  RoomServerEntry server;
  // The flag describes the server in use, so it is set again before each send: a retry may have
  // moved to a server of the other transport.
  if (send_->ability && logic.GetCurrentServer(&server)) send_->ability->bTCP = server.is_tcp;
}

bool CRoomPBRequestHandler::Send(tagZUNAbilityOption* ability, IZUNRoomRequestCallback* callback,
                                 uint32_t request_kind, int32_t team_id, uint32_t audio_mode,
                                 uint32_t room_type) {
  AVScopePtr<CZUNRoomLogic> logic = GetRoomLogic();
  if (!logic) return false;
  AVScopePtr<IZUNCsProcessor> network = logic->network();
  // The caller must have put the room into the entering state before this call.
  if (!network || logic->GetRoomState() != kRoomStateEntering) return false;
  // Kept as a member because OnChannelState sends the same data later, once per server tried.
  send_ = MakeRef<Cs0x109_0x10A::tagDataSend>();
  send_->ability = AVScopePtr<tagZUNAbilityOption>::Retain(ability);
  send_->request_kind = request_kind;
  send_->team_id = team_id;
  send_->game_audio_mode = audio_mode;
  send_->room_type = room_type;
  caller_ = AVScopePtr<IZUNRoomRequestCallback>::Retain(callback);
  AttachNetwork(network.get());
  switch (network->GetChannelState()) {
    case kCsChannelClosed:
      RoomRecordNode(kEnterPath, kNodeConnectStart, 0);
      logic->SetRoomState(kRoomStateEntering);
      // The command goes out when the channel comes up.
      network->Connect();
      return true;
    case kCsChannelConnected:
      SetTcpFlag(*logic);
      return SendCommand();
    // Refuses any other channel state, such as a connect already under way; the callback is not
    // called then.
    default:
      return false;
  }
}

bool CRoomPBRequestHandler::SendCommand() {
  return CZUNCsCmdJobT::SendCommand(send_.get(), std::make_unique<Cs0x109_0x10A::CCmdCodec>(),
                                    CsFrameKind::kProtobuf, /*post=*/true, nullptr);
}

void CRoomPBRequestHandler::OnChannelState(uint32_t, uint32_t new_state) {
  if (new_state == kCsChannelClosed) {
    // Remembered so that Callback can report a failed channel apart from a server that did not
    // answer. The failure itself is passed on as a missing reply, which makes Callback try the
    // next server.
    channel_failed_ = true;
    Callback(kCsCmdResultNoReply, send_.get(), nullptr);
    return;
  }
  if (new_state != kCsChannelConnected) return;
  channel_failed_ = false;
  if (AVScopePtr<CZUNRoomLogic> logic = GetRoomLogic()) SetTcpFlag(*logic);
  if (!SendCommand()) Callback(kCsCmdResultNoReply, send_.get(), nullptr);
}

void CRoomPBRequestHandler::CheckReply(int32_t& result, Cs0x109_0x10A::tagDataSend*,
                                       Cs0x109_0x10A::tagDataReply* reply) {
  // A zero return code with room id 0 is also a bad reply. The reply still reaches Callback, which
  // reads its ret_code: -101 becomes a bad reply here and an overload there.
  if (!reply || reply->ret_code != 0 || reply->room_id == 0) {
    result = kCsCmdResultBadReply;
    return;
  }
  tagRoomInfo& room = *room_;
  room.room_id = reply->room_id;
  room.context = reply->context;
  room.identity = reply->identity;
  room.server_flag = reply->server_flag;
  RoomQualityRecord([&](nsvyra::av::QualityStatRecord& record) { record.roomId = reply->room_id; });
  if (reply->ability) {
    RoomApplySkipTable(reply->ability->microphone_table, 0);
    RoomApplySkipTable(reply->ability->other_table, 1);
  }
  result = kCsCmdResultOk;
}

void CRoomPBRequestHandler::Callback(int32_t result, Cs0x109_0x10A::tagDataSend*,
                                     Cs0x109_0x10A::tagDataReply* reply) {
  AVScopePtr<CZUNRoomLogic> logic = GetRoomLogic();
  // A late result after the outcome was reported must not touch the room state again.
  if (!logic || finished_) return;
  // Hold this handler: the room logic lets go of it below.
  AVScopePtr<CRoomPBRequestHandler> hold = AVScopePtr<CRoomPBRequestHandler>::Retain(this);
  if (logic->GetRoomState() == kRoomStateEntering) {
    bool next_server = result == kCsCmdResultNoReply;
    if (result != kCsCmdResultOk && result != kCsCmdResultNoReply && reply &&
        reply->ret_code == kRetCodeOverload) {
      ROOM_LOG(kLogLevelError, "Callback", "ERROR!!!server overload");
      next_server = true;
    }
    if (next_server) {
      AVScopePtr<IZUNCsProcessor> network;
      if (logic->ConnectNext(&network)) {
        AttachNetwork(network.get());
        // The constructor made this job non-repeatable, but the same command now goes out once
        // more, so this comes before the connect that triggers it.
        set_repeatable(true);
        network->Connect();
        // Leaves finished_ and caller_ untouched: the attempt goes on with the next server and the
        // caller hears nothing yet.
        return;
      }
      // The list is exhausted. The flag holds the state of the last server, as a successful
      // connect clears it.
      if (channel_failed_) {
        RoomRecordNode(kEnterPath, kNodeLastChannelFailed, 1);
      } else {
        RoomRecordNode(kEnterPath, kNodeLastNoReply, kTimeoutCode);
      }
      // Detached so that later channel events no longer reach a handler whose attempt is over.
      logic->SetChannelListener(nullptr);
      logic->SetRoomState(kRoomStateIdle);
    } else if (result == kCsCmdResultOk) {
      logic->SetChannelListener(nullptr);
      logic->SetRoomState(kRoomStateInRoom);
      if (reply) logic->SetClientAddress(reply->client_ip);
    } else {
      logic->SetChannelListener(nullptr);
      logic->SetRoomState(kRoomStateIdle);
    }
  }
  // Exactly one outcome reaches the caller.
  if (finished_.exchange(true)) return;
  // Moved out so that the handler gives up its reference to the caller when this call ends.
  AVScopePtr<IZUNRoomRequestCallback> caller = std::move(caller_);
  if (!caller) return;
  // Room state 0 in the reply marks a new room; without a reply the value is 0.
  const uint8_t new_room = reply && reply->room_state == 0 ? 1 : 0;
  ROOM_LOG(kLogLevelInfo, "Callback",
           "Request Callback(eResult=%d, nRetCode=%d, dwRoomID=%u, bNewRoom=%u, dwRoomType=%d)",
           result, reply ? reply->ret_code : kRetCodeNoReply, reply ? reply->room_id : 0, new_room,
           reply ? static_cast<int32_t>(reply->room_type) : 0);
  logic->OnRequestResult(caller.get(), result, reply, reply ? reply->room_id : 0, new_room,
                         reply ? reply->identity : 0, reply ? reply->room_type : 0);
}

CRoomQuitHandler::CRoomQuitHandler(AVScopePtr<RoomLogicRef> self, tagRoomInfo* room) {
  self_ = std::move(self);
  room_ = AVScopePtr<tagRoomInfo>::Retain(room);
}

bool CRoomQuitHandler::Send(uint32_t reason, IZUNRoomQuitCallback* callback) {
  AVScopePtr<CZUNRoomLogic> logic = GetRoomLogic();
  // Quitting is possible from inside a room; during an enter attempt this returns false.
  if (!logic || logic->GetRoomState() != kRoomStateInRoom) return false;
  AVScopePtr<IZUNCsProcessor> network = logic->network();
  if (!network) return false;
  send_ = MakeRef<Cs0x11_0x12::tagDataSend>(reason);
  caller_ = AVScopePtr<IZUNRoomQuitCallback>::Retain(callback);
  AttachNetwork(network.get());
  if (network->GetChannelState() != kCsChannelConnected) return false;
  if (!SendCommand(/*post=*/true)) return false;
  // Set after the command was accepted, so a failed send leaves the room state as it was. The
  // outcome is posted to the task thread this runs on, so Callback finds the quitting state.
  logic->SetRoomState(kRoomStateQuitting);
  return true;
}

bool CRoomQuitHandler::SendCommand(bool post) {
  return CZUNCsCmdJobT::SendCommand(send_.get(), std::make_unique<Cs0x11_0x12::CCmdCodec>(),
                                    CsFrameKind::kBinary, post, nullptr);
}

void CRoomQuitHandler::OnChannelState(uint32_t, uint32_t new_state) {
  if (new_state == kCsChannelConnecting) return;
  // When the channel comes up again the quit goes out without the post flag.
  if (new_state == kCsChannelConnected && SendCommand(/*post=*/false)) return;
  // Reached when the channel closed or the resend failed. The room becomes idle without the
  // server's answer, and the caller gets a no-reply result.
  AVScopePtr<CZUNRoomLogic> logic = GetRoomLogic();
  if (!logic) return;
  AVScopePtr<CRoomQuitHandler> hold = AVScopePtr<CRoomQuitHandler>::Retain(this);
  logic->SetChannelListener(nullptr);
  logic->SetRoomState(kRoomStateIdle);
  Finish(kCsCmdResultNoReply, nullptr);
}

void CRoomQuitHandler::Callback(int32_t result, Cs0x11_0x12::tagDataSend*,
                                Cs0x11_0x12::tagDataReply* reply) {
  AVScopePtr<CZUNRoomLogic> logic = GetRoomLogic();
  if (!logic) return;
  AVScopePtr<CRoomQuitHandler> hold = AVScopePtr<CRoomQuitHandler>::Retain(this);
  // OnChannelState may have made the room idle already, and a new enter attempt may have begun;
  // its state and listener must then be left alone.
  if (logic->GetRoomState() == kRoomStateQuitting) {
    logic->SetChannelListener(nullptr);
    logic->SetRoomState(kRoomStateIdle);
  }
  if (result == kCsCmdResultNoReply) RoomRecordNode(kQuitPath, kNodeQuitNoReply, kTimeoutCode);
  ROOM_LOG(kLogLevelInfo, "Callback", "Quit Callback(eResult=%d, nRetCode=%d, dwRoomID=%u)", result,
           reply ? reply->ret_code : kRetCodeNoReply, room_->room_id.load());
  Finish(result, reply);
}

void CRoomQuitHandler::Finish(int32_t result, tagCsCmdDataReply* reply) {
  // A channel event and a command result can both get here; the first one wins and the other is
  // dropped.
  if (finished_.exchange(true)) return;
  AVScopePtr<IZUNRoomQuitCallback> caller = std::move(caller_);
  if (!caller) return;
  // If the room logic is gone, the caller is released without being told.
  if (AVScopePtr<CZUNRoomLogic> logic = GetRoomLogic()) {
    logic->OnQuitResult(caller.get(), result, reply);
  }
}
