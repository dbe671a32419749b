// The room as the session sees it: the current room logic and, while the room moves to another
// server, a second one that enters there while the first stays in the room. Once the second is
// in, the first quits and the second takes its place. The proxy forwards the session's calls to
// the right logic and filters the events of both on their way up.
//
// Threads: the session calls the proxy on the room's task thread; room events arrive on the
// thread that raised them and reach the session one at a time under the sink lock; the
// redirect's timers fire on the task thread.
//
// Lock order: the sink lock is held only around an event on its way to the session, so it
// comes before the session's locks; the logic lock is taken under nothing but the session's
// locks and the sink lock, and only to read or swap the two logics.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/object/object.h"
#include "platform/os/lock.h"
#include "platform/task/timer.h"
#include "room/logic/room_logic.h"
#include "room/room_task.h"

class CZUNRoomLogicProxy final : public AVObject, public RoomTaskBinding, private CKYBTimer {
 public:
  // The wait between the steps of a redirect.
  static constexpr uint32_t kRedirectStepMs = 100;
  // Redirect error codes.
  static constexpr uint32_t kRedirectRequestFailed = 2;
  static constexpr uint32_t kRedirectTimedOut = 3;
  // The quit reason of a room left because of a redirect.
  static constexpr uint32_t kQuitForRedirect = 3;
  // How the session's audio logic watches the stream once a redirect has entered.
  static constexpr uint32_t kRedirectCheckMs = 400;
  static constexpr uint32_t kRedirectSilenceLimit = 3;

  CZUNRoomLogicProxy(const RoomTask& task, uint64_t self_uin);

  bool Create(uint32_t room_id, std::span<const RoomServerEntry> servers,
              std::span<const uint8_t> key, IZUNRoomOwner* owner, IZUNRoomSink* session_sink);
  void ReleaseRoomLogics();
  bool Close(uint32_t reason, IZUNRoomQuitCallback* callback);
  void ClearRoomSink();
  bool GetActiveRoomLogic(AVScopePtr<CZUNRoomLogic>* out);
  bool RoomRedirect(uint32_t room_id, std::span<const RoomServerEntry> servers,
                    tagZUNAbilityOption* ability, std::span<const uint8_t> key);
  // Keeps the UTF-16 text of the session's ability option (and an object to hold) for the
  // enter request of a later redirect. False without an option.
  bool SaveZUNAbilityOption(const tagZUNAbilityOption* ability, AVObject* keep);
  void StartHello();
  // True when at least one room logic took the packet.
  bool SendAudio(std::span<const uint8_t> header, std::span<const uint8_t> payload,
                 uint32_t timestamp, int8_t stream_type);
  // Answers a server push through the room that is in (the current one first). False when
  // neither is.
  bool SendScPushReply(const tagScPushPacketRecv& push, tagScPushDataReply* reply,
                       IScPushReplyCodec* codec);
  uint32_t GetRoomState();
  void SetRoomState(uint32_t state);
  AVScopePtr<CZUNRoomLogic> GetRoomLogic();
  AVScopePtr<CZUNRoomLogic> GetRedirectRoomLogic();
  uint32_t redirect_status() const { return status_; }

  // Events of either room logic, through the proxy's room sink.
  void Logic_OnStateChanged(CZUNRoomLogic* logic, uint32_t old_state, uint32_t new_state);
  void Logic_OnHelloStat(CZUNRoomLogic* logic, Cs0x115_0x116::tagDataSend* send);
  void Logic_OnKalmanParam(CZUNRoomLogic* logic, uint32_t rtt, uint16_t uplink);
  void Logic_OnRecvIpRedirectScPush(CZUNRoomLogic* logic, const std::string& text, uint32_t value,
                                    uint32_t extra);
  bool IsCurrent(CZUNRoomLogic* logic);
  bool IsRedirectInRoom(CZUNRoomLogic* logic);
  // Calls the session's sink under the sink lock.
  template <class F>
  void ToSession(F&& event) {
    ScopedLock hold(sink_lock_);
    if (session_sink_) event(*session_sink_);
  }

  // Outcomes of the redirect's own commands.
  void OnRedirectRequestResult(int32_t result, tagCsCmdDataReply* reply, uint32_t room_id);
  void OnRedirectQuit();
  void OnOriginQuit();

 private:
  static constexpr uint32_t kTimerSwap = 1;
  static constexpr uint32_t kTimerError = 2;
  static constexpr uint32_t kTimerQuitOrigin = 3;

  ~CZUNRoomLogicProxy() override;
  void DeleteThis() override;
  void OnTimer(uint32_t timer_id) override;
  void SetStepTimer(uint32_t timer_id);
  bool RedirectRequest(tagZUNAbilityOption* ability, IZUNRoomRequestCallback* callback);
  // The redirect room's enter request, on the task thread: the session's enter parameters,
  // then what the session set in the current room.
  void Request_AsyncFire(AVScopePtr<tagZUNAbilityOption> ability,
                         AVScopePtr<IZUNRoomRequestCallback> callback);
  void RoomRedirectSuccess();
  void RoomRedirectError(uint32_t code);

  const uint64_t self_uin_;
  AVScopePtr<IZUNRoomSink> delegate_;
  AVScopePtr<IZUNRoomRequestCallback> request_callback_;
  AVScopePtr<IZUNRoomQuitCallback> redirect_quit_callback_;
  AVScopePtr<IZUNRoomQuitCallback> origin_quit_callback_;
  AVScopePtr<IZUNRoomOwner> owner_;
  AVScopePtr<tagZUNAbilityOption> saved_ability_;
  AVScopePtr<AVObject> kept_;

  CKYBLock logic_lock_;
  AVScopePtr<CZUNRoomLogic> current_;   // under logic_lock_
  AVScopePtr<CZUNRoomLogic> redirect_;  // under logic_lock_
  CKYBLock sink_lock_;
  AVScopePtr<IZUNRoomSink> session_sink_;  // under sink_lock_
  std::atomic<uint32_t> status_{0};
  std::atomic<uint32_t> error_code_{0};
  std::atomic<bool> redirect_heard_{false};
};
