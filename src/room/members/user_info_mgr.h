// The member list of one room: full fetches (fetch-all, every 20 s once the room is entered)
// and the server's member-change pushes, merged strictly in the order of their update
// sequence. A gap that does not close within 5000 ms drops the queued pushes and fetches the
// whole list. Every new list is compared with the last one reported, and the changes go to
// the room logic as deleted, updated and joined members, and as the whole ordered list when
// the order changed.
//
// Threads: the list lives on the room's task thread: its timers, the merging and every event
// run there. Pushes (from the network thread) and fetch outcomes (also from the network
// thread) are checked where they arrive and handed over to the task thread. The queries may
// be called on any thread; the lock makes the member map and its counts whole.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <vector>

#include "platform/object/object.h"
#include "platform/os/lock.h"
#include "platform/task/timer.h"
#include "room/commands/fetch_all.h"
#include "room/members/member_push.h"
#include "room/members/user_info.h"
#include "room/room_task.h"

using UserInfoList = std::vector<ZUNMemberInfo>;

// Implemented by the room logic.
class IZUNUserInfoSink : public AVObject {
 public:
  // A fetch-all job bound to the room network; none outside the room.
  virtual AVScopePtr<Cs0x0B_0x0C::CCsCmdJob> CreateFetchJob() = 0;
  // The server removed this client (kind 4) or the room (kind 5), or refused a fetch.
  virtual void OnRefused(uint16_t kind, int32_t code) = 0;
  virtual void OnUserDelete(const UserInfoList& members) = 0;
  virtual void OnUserInfoUpdate(const UserInfoList& members) = 0;
  virtual void OnUserJoin(const UserInfoList& members) = 0;
  // The whole list in order; none after the list was cleared.
  virtual void OnUserPosChanged(const UserInfoList* members) = 0;
};

class CZUNUserInfoMgr final : public AVObject, public RoomTaskBinding, private CKYBTimer {
 public:
  // How long a gap in the push sequence may stay open.
  static constexpr uint32_t kMergeWaitMs = 5000;

  CZUNUserInfoMgr(const RoomTask& task, uint64_t self_uin, IZUNUserInfoSink* sink);

  // Drops the sink: no event and no fetch from now on.
  void ClearSink();
  // Starts fetching every interval (and at once); an interval of 0 stops it. A failure limit
  // of 0 means none.
  void SetFetchTimer(uint32_t interval_ms, uint32_t failure_limit);
  void StartFetchAllTimer(uint32_t interval_ms);
  void KillFetchAllTimer();
  void FetchAll();
  void ClearAll();

  // A member-change push. False when it must not be answered: it removes this client or the
  // room, or the list is stopped.
  bool HandleRecvData(Sc0x19_0x1A::tagDataRecv* push);

  uint32_t GetMemberCount() const;
  uint32_t GetMediaMemberCount() const;
  UserInfoList GetAllUserInfo() const;
  UserInfoList GetActiveUserInfo() const;
  bool GetUserInfo(uint64_t uin, ZUNMemberInfo* out) const;
  uint32_t update_seq() const { return update_seq_.load(std::memory_order_acquire); }

  // The fetch outcome, from the fetch callback.
  void Fetch_OnCallback(int32_t result, AVScopePtr<Cs0x0B_0x0C::tagDataReply> reply);

 private:
  using MemberMap = std::map<uint64_t, ZUNMemberInfo>;
  using PushQueue = std::map<uint32_t, AVScopePtr<Sc0x19_0x1A::tagDataRecv>>;
  static constexpr uint32_t kFetchTimer = 1;
  static constexpr uint32_t kMergeTimer = 2;

  ~CZUNUserInfoMgr() override;
  void DeleteThis() override;
  void OnTimer(uint32_t timer_id) override;

  // Everything below runs on the task thread.
  void Fetch();
  void QueuePush(AVScopePtr<Sc0x19_0x1A::tagDataRecv> push);
  void IncMerge();
  void ApplyPush(const Sc0x19_0x1A::tagDataRecv& push, MemberMap& members);
  void InternalResetAll(MemberMap members);
  void ArmMergeTimer();
  void DisarmMergeTimer();
  void DropOldPushes(uint32_t seq);
  bool FetchPending() const;
  AVScopePtr<IZUNUserInfoSink> sink() const;

  const uint64_t self_uin_;
  mutable CKYBLock lock_;
  AVScopePtr<IZUNUserInfoSink> sink_;  // under lock_
  MemberMap members_;                  // under lock_
  uint32_t media_member_count_ = 0;    // under lock_
  std::atomic<bool> stopped_{true};
  std::atomic<uint32_t> update_seq_{0};
  // Only on the task thread:
  AVScopePtr<Cs0x0B_0x0C::CCsCmdJob> fetch_job_;
  AVScopePtr<Cs0x0B_0x0C::IFetchCallback> fetch_callback_;
  PushQueue queue_;
  uint32_t order_counter_ = 0;
  bool merge_timer_armed_ = false;
  uint32_t failure_limit_ = 0;
  uint32_t failures_ = 0;
};
