// The enter and quit handlers: one object per attempt that carries the command which moves
// the room state, and listens to the connection's channel meanwhile. The enter handler walks
// the server list on time-outs, channel failures and overload; the quit handler leaves.
//
// Threads: Send runs on the room's task thread and its outcome comes there (post flag);
// channel events come on the network thread, and so does the enter handler's outcome when a
// channel failure triggers it. The room logic's state lock keeps the room state whole; the
// handler's own flags are atomics.
#pragma once

#include <atomic>
#include <cstdint>

#include "room/commands/cs_cmd_job.h"
#include "room/commands/enter_cmd.h"
#include "room/logic/room_logic.h"

// The base of both handlers: the room they work for.
class CRoomStateHandler : public AVObject {
 public:
  virtual void OnChannelState(uint32_t old_state, uint32_t new_state) = 0;

 protected:
  CRoomStateHandler() = default;
  AVScopePtr<CZUNRoomLogic> GetRoomLogic() const { return self_ ? self_->Get() : nullptr; }

  AVScopePtr<RoomLogicRef> self_;
  AVScopePtr<tagRoomInfo> room_;
};

class CRoomPBRequestHandler final
    : public CZUNCsCmdJobT<Cs0x109_0x10A::tagDataSend, Cs0x109_0x10A::tagDataReply,
                           IZUNRoomRequestCallback, CRoomStateHandler> {
 public:
  // The return code of an overloaded server.
  static constexpr int32_t kRetCodeOverload = -101;

  CRoomPBRequestHandler(AVScopePtr<RoomLogicRef> self, tagRoomInfo* room);

  bool Send(tagZUNAbilityOption* ability, IZUNRoomRequestCallback* callback, uint32_t request_kind,
            int32_t team_id, uint32_t audio_mode, uint32_t room_type);
  void OnChannelState(uint32_t old_state, uint32_t new_state) override;

 protected:
  void CheckReply(int32_t& result, Cs0x109_0x10A::tagDataSend* send,
                  Cs0x109_0x10A::tagDataReply* reply) override;
  void Callback(int32_t result, Cs0x109_0x10A::tagDataSend* send,
                Cs0x109_0x10A::tagDataReply* reply) override;

 private:
  bool SendCommand();
  void SetTcpFlag(CZUNRoomLogic& logic);

  AVScopePtr<Cs0x109_0x10A::tagDataSend> send_;
  AVScopePtr<IZUNRoomRequestCallback> caller_;
  std::atomic<bool> channel_failed_{false};
  std::atomic<bool> finished_{false};
};

class CRoomQuitHandler final
    : public CZUNCsCmdJobT<Cs0x11_0x12::tagDataSend, Cs0x11_0x12::tagDataReply,
                           IZUNRoomQuitCallback, CRoomStateHandler> {
 public:
  CRoomQuitHandler(AVScopePtr<RoomLogicRef> self, tagRoomInfo* room);

  bool Send(uint32_t reason, IZUNRoomQuitCallback* callback);
  void OnChannelState(uint32_t old_state, uint32_t new_state) override;

 protected:
  void Callback(int32_t result, Cs0x11_0x12::tagDataSend* send,
                Cs0x11_0x12::tagDataReply* reply) override;

 private:
  bool SendCommand(bool post);
  void Finish(int32_t result, tagCsCmdDataReply* reply);

  AVScopePtr<Cs0x11_0x12::tagDataSend> send_;
  AVScopePtr<IZUNRoomQuitCallback> caller_;
  std::atomic<bool> finished_{false};
};
