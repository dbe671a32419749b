// The small objects through which the room logic, the media engine and the audio logic reach
// the session: each holds the session weakly, promotes it for the length of one event and
// drops the event once the session is gone.
#pragma once

#include "session/audio/audio_logic.h"
#include "session/core/session.h"

// Events from the room logic enter the session here. The back reference is weak because the
// session keeps its sinks in owning pointers; a strong one would form a cycle, and neither object
// would ever be freed.
class SessionRoomSink final : public IZUNRoomSink {
 public:
  explicit SessionRoomSink(CZUNSession* session) : session_(session) {}

  // The promoted pointer lives until the end of the if statement, so the session cannot be
  // destroyed in the middle of the call even when another thread lets go of it meanwhile. The
  // other forwards rely on the same scope.
  void OnStateChanged(CZUNRoomLogic*, uint32_t old_state, uint32_t new_state) override {
    if (auto s = session_.Lock()) s->RoomLogic_OnStateChanged(old_state, new_state);
  }
  void OnUserDelete(CZUNRoomLogic*, const UserInfoList& list) override {
    if (auto s = session_.Lock()) s->RoomLogic_OnUserDelete(list);
  }
  void OnUserInfoUpdate(CZUNRoomLogic*, const UserInfoList& list) override {
    if (auto s = session_.Lock()) s->RoomLogic_OnUserInfoUpdate(list);
  }
  void OnUserJoin(CZUNRoomLogic*, const UserInfoList& list) override {
    if (auto s = session_.Lock()) s->RoomLogic_OnUserJoin(list);
  }
  void OnUserPosChanged(CZUNRoomLogic*, const UserInfoList* list) override {
    if (auto s = session_.Lock()) s->RoomLogic_OnUserPosChanged(list);
  }
  // The result of FillEnterParam is dropped, so a caller on this path cannot tell a filled record
  // from an untouched one. SessionRoomOwner::FillEnterParam does report it.
  void OnFillAbility(CZUNRoomLogic*, tagZUNAbilityOption* ability) override {
    if (auto s = session_.Lock()) s->FillEnterParam(ability);
  }
  // The one room event that passes the logic on. The hello record is handed over by pointer for
  // the session to fill in place, so that work has to be finished before this returns.
  void OnHelloStat(CZUNRoomLogic* logic, Cs0x115_0x116::tagDataSend* hello) override {
    if (auto s = session_.Lock()) s->OnHelloStat(logic, hello);
  }
  void OnKalmanParam(CZUNRoomLogic*, uint32_t rtt_ms, uint16_t rate_figure) override {
    if (auto s = session_.Lock()) s->EnableAudioKalman(rtt_ms, rate_figure);
  }
  // Just the audio control goes on to the session; the UDT parameters of the same push are dropped
  // here.
  void OnRecvQosPush(CZUNRoomLogic*, const nsvyra::im::groupvideo::access::AudioControl* audio,
                     const nsvyra::im::groupvideo::access::UDTParam*) override {
    if (auto s = session_.Lock()) s->OnRecvQosPush(audio);
  }
  void OnSelfAudioBeSelected(CZUNRoomLogic*, bool selected) override {
    if (auto s = session_.Lock()) s->RoomLogic_OnSelfAudioBeSelected(selected);
  }
  // Other pushes are not the application's business: they end here.
  void OnRecvOtherScPush(CZUNRoomLogic*, const tagScPushPacketRecv&) override {}
  // The payload is copied into a vector of its own, because the session re-posts the event and the
  // packet is merely borrowed for this call. Returning early spares that copy when the session is
  // gone. An empty payload is still delivered, as an empty vector.
  void OnRecvStream(CZUNRoomLogic*, tagStreamPacket& packet, uint32_t counter) override {
    auto s = session_.Lock();
    if (!s) return;
    const auto bytes = packet.data.bytes();
    s->RoomLogic_OnRecvStream(packet.uin, packet.sequence, {bytes.begin(), bytes.end()}, counter);
  }
  void OnServerRefused(CZUNRoomLogic*, uint16_t sub_command, int32_t code) override {
    if (auto s = session_.Lock()) s->RoomLogic_OnServerRefused(sub_command, code);
  }
  void OnConnectBreakup(CZUNRoomLogic*) override {
    if (auto s = session_.Lock()) s->RoomLogic_OnConnectBreakup();
  }
  void OnServerKickOut(CZUNRoomLogic*, uint8_t client_type) override {
    if (auto s = session_.Lock()) s->RoomLogic_OnServerKickOut(client_type);
  }
  void OnRecvIpRedirectScPush(CZUNRoomLogic*, const std::string& text, uint32_t value,
                              uint32_t extra) override {
    if (auto s = session_.Lock()) s->RoomLogic_OnRecvIpRedirectScPush(text, value, extra);
  }
  void OnIpRedirectStatus(CZUNRoomLogic*, uint32_t code, uint32_t status) override {
    if (auto s = session_.Lock()) s->RoomLogic_OnIpRedirectStatus(code, status);
  }
  void OnRoomTypeChanged(uint32_t old_type, uint32_t new_type) override {
    if (auto s = session_.Lock()) s->RoomLogic_OnRoomTypeChanged(old_type, new_type);
  }

 private:
  AVWeakPtr<CZUNSession> session_;
};

class SessionEngineSink final : public IMediaEngineSink {
 public:
  explicit SessionEngineSink(CZUNSession* session) : session_(session) {}
  // With the session gone, the packet is answered with false, so the engine never reads a result
  // nobody wrote. The spans are passed on uncopied and are good for the length of the call.
  void SendAudioData(std::span<const uint8_t> header, std::span<const uint8_t> payload,
                     uint32_t capture_time_ms, bool* ok) override {
    if (auto s = session_.Lock()) {
      s->SendAudioData(header, payload, capture_time_ms, ok);
    } else if (ok) {
      *ok = false;
    }
  }
  void OnMEEvent(uint32_t index, uint32_t event, uint32_t param0, const void* param1) override {
    if (auto s = session_.Lock()) s->OnMEEvent(index, event, param0, param1);
  }
  void SendNackList(uint64_t member, uint8_t kind, std::span<const uint32_t> items) override {
    if (auto s = session_.Lock()) s->SendNackList(member, kind, items);
  }

 private:
  AVWeakPtr<CZUNSession> session_;
};

class SessionAudioSink final : public IAudioSink {
 public:
  explicit SessionAudioSink(CZUNSession* session) : session_(session) {}
  // The four lists are taken by value and moved on, so handing them to the session copies no
  // elements.
  void OnUserSwitch(std::vector<uint64_t> started, std::vector<uint64_t> stopped,
                    std::vector<uint64_t> list3, std::vector<uint64_t> list4) override {
    if (auto s = session_.Lock()) {
      s->AudioLogic_OnUserSwitch(std::move(started), std::move(stopped), std::move(list3),
                                 std::move(list4));
    }
  }
  void OnDetectAudioDataIssue(uint32_t code) override {
    if (auto s = session_.Lock()) s->AudioLogic_OnDetectAudioDataIssue(code);
  }

 private:
  AVWeakPtr<CZUNSession> session_;
};

class SessionQuitCallback final : public IZUNRoomQuitCallback {
 public:
  explicit SessionQuitCallback(CZUNSession* session) : session_(session) {}
  // Passes itself along as the sender, which lets the session tell which quit request is being
  // answered.
  void OnQuitResult(int32_t result, tagCsCmdDataReply* reply) override {
    if (auto s = session_.Lock()) s->RoomQuit_OnCallback(this, result, reply);
  }

 private:
  AVWeakPtr<CZUNSession> session_;
};

// Unlike the sinks, this one mostly answers questions, so its methods need a defined reply for a
// session that is gone: zero, false or a null pointer.
class SessionRoomOwner final : public IZUNRoomOwner {
 public:
  explicit SessionRoomOwner(CZUNSession* session) : session_(session) {}
  // The session's type starts at -1, which the cast turns into 4294967295. A zero can therefore
  // mean that the session is gone, not that its type is still unset.
  uint32_t GetRoomType() override {
    auto s = session_.Lock();
    return s ? static_cast<uint32_t>(s->GetRoomType()) : 0;
  }
  bool FillEnterParam(tagZUNAbilityOption* ability) override {
    auto s = session_.Lock();
    return s && s->FillEnterParam(ability);
  }
  uint32_t GetRequestKind() override { return CZUNSession::GetRequestKind(); }
  // True holds for the moment of the test alone, since the promoted reference is dropped before
  // returning. A caller that needs the session to stay must hold KeepAliveTarget.
  bool IsAlive() override { return static_cast<bool>(session_.Lock()); }
  // Asks for the sending mode, hence the fixed true. On false, the output is left unwritten.
  bool GetAudioMode(uint32_t room_type, uint32_t* mode) override {
    auto s = session_.Lock();
    if (!s || !mode) return false;
    *mode = s->GetAudioMode(static_cast<int32_t>(room_type), true);
    return true;
  }
  AVScopePtr<AVObject> KeepAliveTarget() override { return session_.Lock(); }
  // The local reference keeps the audio logic alive through the call, even if the session releases
  // its own meanwhile. Without a session or audio logic, the setting is dropped, not kept for
  // later.
  void SetAudioCheckTimer(uint32_t interval_ms, uint32_t silence_limit) override {
    AVScopePtr<CZUNAudioLogic> audio;
    if (auto s = session_.Lock(); s && s->GetAudioLogic(&audio)) {
      audio->SetCheckTimer(interval_ms, silence_limit);
    }
  }

 private:
  AVWeakPtr<CZUNSession> session_;
};
