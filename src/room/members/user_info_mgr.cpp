/*
 * Keeps the member list of a room in step with the server, by full fetches and by numbered
 * incremental pushes. A push is applied only when its sequence is the next one after update_seq_;
 * others wait in queue_ until the gap closes, a fetch overtakes them or the merge timer gives up
 * on them. Both ways end in InternalResetAll, which swaps the list in and tells the sink the
 * differences. Changes to the list run on the room's task, while lock_ lets other threads read the
 * members, the media count and the sink.
 */
#include "room/members/user_info_mgr.h"

#include <algorithm>
#include <utility>

#include "room/room_log.h"

namespace {

constexpr int32_t kRetCodeNotChanged = -15;
// These codes empty the list and are passed to the sink; other unexpected codes are only logged
// and leave the members as they are.
bool IsRefusal(int32_t code) { return code == -8 || code == -10 || code == -11 || code == -12; }

// Hands the fetch outcome to the member list while it lives.
class FetchCallback final : public Cs0x0B_0x0C::IFetchCallback {
 public:
  explicit FetchCallback(CZUNUserInfoMgr* owner) : owner_(owner) {}
  void OnFetchResult(int32_t result, Cs0x0B_0x0C::tagDataReply* reply) override {
    if (AVScopePtr<CZUNUserInfoMgr> owner = owner_.Lock()) {
      owner->Fetch_OnCallback(result, AVScopePtr<Cs0x0B_0x0C::tagDataReply>::Retain(reply));
    }
  }

 private:
  // Weak, because the list owns this callback: a strong reference back would keep both alive for
  // good. An outcome that arrives after the list has gone is dropped.
  AVWeakPtr<CZUNUserInfoMgr> owner_;
};

std::vector<ZUNMemberInfo> ByOrder(const std::map<uint64_t, ZUNMemberInfo>& members) {
  std::vector<ZUNMemberInfo> list;
  list.reserve(members.size());
  for (const auto& [uin, member] : members) list.push_back(member);
  // The map hands the members over by uin, and the stable sort keeps that order between equal
  // order values.
  std::stable_sort(list.begin(), list.end(), [](const ZUNMemberInfo& a, const ZUNMemberInfo& b) {
    return a.order < b.order;
  });
  return list;
}

}  // namespace

CZUNUserInfoMgr::CZUNUserInfoMgr(const RoomTask& task, uint64_t self_uin, IZUNUserInfoSink* sink)
    : RoomTaskBinding(task),
      self_uin_(self_uin),
      sink_(AVScopePtr<IZUNUserInfoSink>::Retain(sink)),
      fetch_callback_(MakeRef<FetchCallback>(this)) {
  SetTask(task.get());
}

CZUNUserInfoMgr::~CZUNUserInfoMgr() = default;

void CZUNUserInfoMgr::DeleteThis() {
  // The timers belong to the task thread: so does the end of the list.
  RoomTaskDeleter::Run(room_task(), [this] { DeleteNow(); });
}

AVScopePtr<IZUNUserInfoSink> CZUNUserInfoMgr::sink() const {
  ScopedLock hold(lock_);
  return sink_;
}

void CZUNUserInfoMgr::ClearSink() {
  // Declared before the lock so that it is destroyed after it: the sink's reference is then let go
  // with lock_ released.
  AVScopePtr<IZUNUserInfoSink> dropped;
  ScopedLock hold(lock_);
  dropped = std::move(sink_);
}

void CZUNUserInfoMgr::SetFetchTimer(uint32_t interval_ms, uint32_t failure_limit) {
  RunOnTask("SetFetchTimer", [this, interval_ms, failure_limit] {
    // A limit of 0 turns off the clearing after repeated failures, and an interval of 0 stops the
    // periodic fetch.
    failure_limit_ = failure_limit;
    if (interval_ms == 0) {
      KillFetchAllTimer();
    } else {
      StartFetchAllTimer(interval_ms);
    }
  });
}

void CZUNUserInfoMgr::StartFetchAllTimer(uint32_t interval_ms) {
  RunOnTask("StartFetchAllTimer", [this, interval_ms] {
    stopped_ = false;
    Fetch();
    SetTimer(interval_ms, kFetchTimer, /*one_shot=*/false);
  });
}

void CZUNUserInfoMgr::KillFetchAllTimer() {
  // Set at once on the calling thread, before the task gets to the timer, so that new pushes are
  // turned away and a fetch already queued does nothing. StartFetchAllTimer clears it again.
  stopped_ = true;
  RunOnTask("KillFetchAllTimer", [this] { KillTimer(kFetchTimer); });
}

void CZUNUserInfoMgr::FetchAll() {
  RunOnTask("FetchAll", [this] { Fetch(); });
}

bool CZUNUserInfoMgr::FetchPending() const { return fetch_job_ && fetch_job_->pending(); }

void CZUNUserInfoMgr::Fetch() {
  // One fetch runs at a time; a request made meanwhile is dropped, not queued.
  if (stopped_ || FetchPending()) return;
  AVScopePtr<IZUNUserInfoSink> target = sink();
  if (!target) return;
  AVScopePtr<Cs0x0B_0x0C::CCsCmdJob> job = target->CreateFetchJob();
  if (!job) return;
  // The job carries the sequence the list stands at, and is kept only if it started, since
  // FetchPending judges by the kept job.
  if (job->FetchAll(update_seq_, fetch_callback_.get())) fetch_job_ = std::move(job);
}

void CZUNUserInfoMgr::OnTimer(uint32_t timer_id) {
  if (timer_id == kFetchTimer) {
    Fetch();
    return;
  }
  if (timer_id != kMergeTimer) return;
  merge_timer_armed_ = false;
  // While a fetch is under way its outcome decides about the waiting pushes, so the timer leaves
  // them alone.
  if (queue_.empty() || FetchPending()) return;
  if (queue_.count(update_seq_ + 1)) {
    IncMerge();
    if (!queue_.empty()) ArmMergeTimer();
    return;
  }
  // The gap did not close: the whole list is fetched instead.
  queue_.clear();
  Fetch();
}

void CZUNUserInfoMgr::ArmMergeTimer() {
  // An armed timer is not restarted, so further pushes cannot put off the end of the wait.
  if (merge_timer_armed_) return;
  merge_timer_armed_ = true;
  SetTimer(kMergeWaitMs, kMergeTimer, /*one_shot=*/true);
}

void CZUNUserInfoMgr::DisarmMergeTimer() {
  merge_timer_armed_ = false;
  KillTimer(kMergeTimer);
}

// Returns true only when the push was handed on to the task. The deletion of the own user or of
// the room is reported to the sink right here, even when the list is stopped, and the rest of that
// push is not applied.
bool CZUNUserInfoMgr::HandleRecvData(Sc0x19_0x1A::tagDataRecv* received) {
  AVScopePtr<Sc0x19_0x1A::tagDataRecv> push =
      AVScopePtr<Sc0x19_0x1A::tagDataRecv>::Retain(received);
  if (!push) return false;
  for (const Sc0x19_0x1A::tagEntry& entry : push->entries) {
    if (entry.uin != self_uin_) continue;
    if (entry.operation == Sc0x19_0x1A::kUserDeleted) {
      ROOM_LOG(kLogLevelError, "HandleRecvData", "EZUNUSER_UPDATE_DEL_USER");
      if (AVScopePtr<IZUNUserInfoSink> target = sink()) target->OnRefused(4, -11);
      return false;
    }
    if (entry.operation == Sc0x19_0x1A::kRoomDeleted) {
      ROOM_LOG(kLogLevelError, "HandleRecvData", "EZUNUSER_UPDATE_DEL_ROOM");
      if (AVScopePtr<IZUNUserInfoSink> target = sink()) target->OnRefused(5, -10);
      return false;
    }
  }
  if (stopped_) return false;
  ROOM_LOG(kLogLevelInfo, "HandleRecvData",
           "CZUNUserInfoMgr::HandleRecvData() - dwOldSeq = %u, dwNewSeq = %u", update_seq_.load(),
           push->update_seq);
  RunOnTask("HandleRecvData", [this, push] { QueuePush(push); });
  return true;
}

void CZUNUserInfoMgr::QueuePush(AVScopePtr<Sc0x19_0x1A::tagDataRecv> push) {
  // Read before the push is moved from. With the list at 7 and no fetch pending, push 8 is merged
  // at once, push 7 is ignored, and push 10 waits under the merge timer for 8 and 9. During a
  // fetch every push is parked, since the fetched sequence decides which still count.
  const uint32_t seq = push->update_seq;
  if (FetchPending()) {
    queue_[seq] = std::move(push);
    return;
  }
  if (seq == update_seq_ + 1) {
    DisarmMergeTimer();
    queue_[seq] = std::move(push);
    IncMerge();
    if (queue_.empty()) return;
  } else if (seq <= update_seq_) {
    return;
  } else {
    queue_[seq] = std::move(push);
  }
  ArmMergeTimer();
}

void CZUNUserInfoMgr::DropOldPushes(uint32_t seq) {
  // The upper bound lies behind seq itself, so a push with exactly that number goes too.
  queue_.erase(queue_.begin(), queue_.upper_bound(seq));
}

// Applies waiting pushes for as long as the next number is there. With the list at 7 and 8, 9 and
// 11 waiting, it applies 8 and 9 and returns with 11 still queued; the caller then arms the timer.
void CZUNUserInfoMgr::IncMerge() {
  while (!queue_.empty()) {
    ROOM_LOG(kLogLevelInfo, "IncMerge", "CZUNUserInfoMgr::IncMerge() - dwCount = %u",
             static_cast<unsigned>(queue_.size()));
    DropOldPushes(update_seq_);
    ROOM_LOG(kLogLevelInfo, "IncMerge", "Valid Push Data - dwCount = %u",
             static_cast<unsigned>(queue_.size()));
    auto next = queue_.find(update_seq_ + 1);
    if (next == queue_.end()) return;
    AVScopePtr<Sc0x19_0x1A::tagDataRecv> push = std::move(next->second);
    queue_.erase(next);
    // The push is applied to a copy, so readers never see it half done and InternalResetAll can
    // still compare with the old list.
    MemberMap working;
    {
      ScopedLock hold(lock_);
      working = members_;
    }
    update_seq_ = push->update_seq;
    ApplyPush(*push, working);
    InternalResetAll(std::move(working));
  }
}

void CZUNUserInfoMgr::ApplyPush(const Sc0x19_0x1A::tagDataRecv& push, MemberMap& members) {
  for (const Sc0x19_0x1A::tagEntry& entry : push.entries) {
    switch (entry.operation) {
      case Sc0x19_0x1A::kAdd:
        // An add for a known member replaces the entry and gives it a new order number, which
        // moves it to the end.
        members[entry.uin] = {entry.uin, entry.flag, entry.flag2, ++order_counter_, 0};
        break;
      case Sc0x19_0x1A::kUpdate: {
        auto at = members.find(entry.uin);
        if (at == members.end()) {
          members[entry.uin] = {entry.uin, entry.flag, entry.flag2, ++order_counter_, 0};
          break;
        }
        const bool was_quitted = UserHasQuitted(at->second.flag);
        at->second.flag = entry.flag;
        at->second.flag2 = entry.flag2;
        // A member who comes back takes a new place in the order.
        if (was_quitted && !UserHasQuitted(entry.flag)) at->second.order = ++order_counter_;
        break;
      }
      case Sc0x19_0x1A::kRemove:
      case Sc0x19_0x1A::kUserDeleted:
      case Sc0x19_0x1A::kRoomDeleted: {
        // The own entry must stay: InternalResetAll refuses a list without it, and the other
        // changes of the push would be lost with it.
        if (entry.uin == self_uin_) break;
        if (push.mode != Sc0x19_0x1A::kModeKeepQuitted) {
          members.erase(entry.uin);
          break;
        }
        auto at = members.find(entry.uin);
        if (at == members.end()) {
          // A removed member that was not known is entered as quitted, so that the list shows it
          // as the mode asks.
          members[entry.uin] = {entry.uin, kUserQuitted, entry.flag2, ++order_counter_, 1};
        } else {
          at->second.flag = kUserQuitted;
          at->second.flag2 = entry.flag2;
          at->second.quit_marked = 1;
        }
        break;
      }
      default:
        break;
    }
  }
}

void CZUNUserInfoMgr::Fetch_OnCallback(int32_t result,
                                       AVScopePtr<Cs0x0B_0x0C::tagDataReply> reply) {
  RunOnTask("Fetch_OnCallback", [this, result, reply] {
    // Only a bad or missing answer counts as a failure. Any other result ends the run of failures,
    // even one whose code is an error.
    if (result == kCsCmdResultBadReply || result == kCsCmdResultNoReply) {
      ++failures_;
    } else {
      failures_ = 0;
      if (!reply) {
        ROOM_LOG(kLogLevelError, "Fetch_OnCallback", "FetchAll Failed, Unknown nRetCode = %d",
                 kRetCodeNoReply);
      } else if (reply->ret_code == kRetCodeNotChanged) {
        ROOM_LOG(kLogLevelInfo, "Fetch_OnCallback",
                 "FetchAll OK, No UserInfo Changed - nRetCode = %d", reply->ret_code);
      } else if (IsRefusal(reply->ret_code)) {
        ROOM_LOG(kLogLevelError, "Fetch_OnCallback",
                 "FetchAll Failed, Clear All UserInfo - nRetCode = %d", reply->ret_code);
        // The list is emptied before the sink hears of the refusal. The return skips the failure
        // check, which has nothing left to clear.
        ClearAll();
        if (AVScopePtr<IZUNUserInfoSink> target = sink()) {
          target->OnRefused(reply->reply_sub_command, reply->ret_code);
        }
        return;
      } else if (reply->ret_code == 0) {
        if (!reply->members.empty()) {
          ROOM_LOG(kLogLevelInfo, "Fetch_OnCallback",
                   "FetchAll OK, UpdateSeq is changed - dwOldSeq = %u, dwNewSeq = %u",
                   update_seq_.load(), reply->update_seq);
          update_seq_ = reply->update_seq;
          // Numbering starts again at 1, so the order of the list becomes the order of the
          // server's reply.
          order_counter_ = 0;
          ROOM_LOG(kLogLevelInfo, "Fetch_OnCallback", "*******************Server User Count=%u",
                   static_cast<unsigned>(reply->members.size()));
          MemberMap fresh;
          uint32_t index = 0;
          for (const Cs0x0B_0x0C::tagUserInfo& member : reply->members) {
            ROOM_LOG(kLogLevelInfo, "Fetch_OnCallback", "[%u]%llu cFlag=%u", index++,
                     static_cast<unsigned long long>(member.uin), member.flag);
            fresh[member.uin] = {member.uin, member.flag, member.flag2, ++order_counter_, 0};
          }
          InternalResetAll(std::move(fresh));
        } else {
          ROOM_LOG(kLogLevelInfo, "Fetch_OnCallback",
                   "FetchAll OK, UpdateSeq is not changed - dwSeq = %u", update_seq_.load());
        }
        // The fetched list already contains these changes. If it came with sequence 20 while 19,
        // 20 and 21 were parked, the first two go and 21 is merged just below.
        DropOldPushes(reply->update_seq);
        if (!queue_.empty()) {
          bool done = false;
          if (queue_.count(update_seq_ + 1)) {
            DisarmMergeTimer();
            IncMerge();
            done = queue_.empty();
          }
          if (!done) ArmMergeTimer();
        }
      } else {
        ROOM_LOG(kLogLevelError, "Fetch_OnCallback", "FetchAll Failed, Unknown nRetCode = %d",
                 reply->ret_code);
      }
    }
    // With a limit of 3, the third failure in a row empties the list. The count is not reset here,
    // so each further failure clears again.
    if (failure_limit_ != 0 && failures_ >= failure_limit_) ClearAll();
  });
}

void CZUNUserInfoMgr::InternalResetAll(MemberMap members) {
  ROOM_LOG(kLogLevelInfo, "InternalResetAll", "CZUNUserInfoMgr");
  // Every list must contain the own uin; one without it is dropped whole, with no change and no
  // event.
  if (!members.count(self_uin_)) {
    ROOM_LOG(kLogLevelError, "InternalResetAll",
             "SelfUin is not found in CZUNUserInfoMgr::InternalResetAll()");
    return;
  }
  MemberMap old;
  {
    ScopedLock hold(lock_);
    old = members_;
  }
  UserInfoList deleted, updated, joined;
  for (const auto& [uin, member] : old) {
    auto now = members.find(uin);
    if (now == members.end()) {
      ROOM_LOG(kLogLevelInfo, "InternalResetAll", "*******************User Delete - u64Uin=%llu",
               static_cast<unsigned long long>(uin));
      deleted.push_back(member);
    } else if (now->second.flag != member.flag || now->second.flag2 != member.flag2 ||
               now->second.quit_marked != member.quit_marked) {
      ROOM_LOG(kLogLevelInfo, "InternalResetAll",
               "*******************User Update - u64Uin=%llu, cFlag=%u",
               static_cast<unsigned long long>(uin), now->second.flag);
      updated.push_back(now->second);
    }
  }
  uint32_t media = 0;
  for (const auto& [uin, member] : members) {
    if (UserIsMediaMember(member.flag)) ++media;
    if (!old.count(uin)) {
      ROOM_LOG(kLogLevelInfo, "InternalResetAll",
               "*******************User Join - u64Uin=%llu, cFlag=%u",
               static_cast<unsigned long long>(uin), member.flag);
      joined.push_back(member);
    }
  }
  const UserInfoList old_order = ByOrder(old);
  const UserInfoList new_order = ByOrder(members);
  {
    ScopedLock hold(lock_);
    // The members and their media count change under one lock, so that readers get a matching
    // pair.
    members_ = std::move(members);
    media_member_count_ = media;
  }
  // lock_ is free again before the events go out, so the sink can read the new list from inside
  // them.
  AVScopePtr<IZUNUserInfoSink> target = sink();
  if (!target) return;
  if (!deleted.empty()) target->OnUserDelete(deleted);
  if (!updated.empty()) target->OnUserInfoUpdate(updated);
  if (!joined.empty()) target->OnUserJoin(joined);
  ROOM_LOG(kLogLevelInfo, "InternalResetAll", "*******************Local User Count=%u",
           static_cast<unsigned>(old.size()));
  // Only the sequence of uins counts: a changed flag alone raises no position event, while a join,
  // a deletion or a member who moved to the end does.
  const bool same_order =
      old_order.size() == new_order.size() &&
      std::equal(old_order.begin(), old_order.end(), new_order.begin(),
                 [](const ZUNMemberInfo& a, const ZUNMemberInfo& b) { return a.uin == b.uin; });
  if (same_order) return;
  int position = 1;
  for (const ZUNMemberInfo& member : new_order) {
    const uint8_t state = member.flag & kUserAudioStateMask;
    ROOM_LOG(kLogLevelInfo, "InternalResetAll",
             "[user list: %d, cFlag = %x, HasAudio = %d, IsAudioBaned = %d, HasVideo = %d, "
             "HasScreenShare = %d, HasQuited = %d.",
             position++, member.flag, UserHasAudio(member.flag) ? 1 : 0,
             state == kUserAudioBanned ? 1 : 0, state == 1 ? 1 : 0,
             (member.flag & kUserMediaBitsMask) == 0x10 ? 1 : 0,
             UserHasQuitted(member.flag) ? 1 : 0);
  }
  target->OnUserPosChanged(&new_order);
}

void CZUNUserInfoMgr::ClearAll() {
  RunOnTask("ClearAll", [this] {
    ROOM_LOG(kLogLevelInfo, "ClearAll", "CZUNUserInfoMgr::ClearAll()");
    // The next fetch is thus sent with sequence 0 instead of that of the list just dropped.
    update_seq_ = 0;
    order_counter_ = 0;
    UserInfoList gone;
    {
      ScopedLock hold(lock_);
      for (const auto& [uin, member] : members_) {
        ROOM_LOG(kLogLevelInfo, "ClearAll", "*******************User Quit - u64Uin=%llu",
                 static_cast<unsigned long long>(uin));
        gone.push_back(member);
      }
      members_.clear();
      media_member_count_ = 0;
    }
    AVScopePtr<IZUNUserInfoSink> target = sink();
    if (!target) return;
    if (!gone.empty()) target->OnUserDelete(gone);
    // Null stands for an empty list, and is sent even if there was no member to delete.
    target->OnUserPosChanged(nullptr);
  });
}

uint32_t CZUNUserInfoMgr::GetMemberCount() const {
  // Members kept as quitted are counted too.
  ScopedLock hold(lock_);
  return static_cast<uint32_t>(members_.size());
}

uint32_t CZUNUserInfoMgr::GetMediaMemberCount() const {
  ScopedLock hold(lock_);
  return media_member_count_;
}

UserInfoList CZUNUserInfoMgr::GetAllUserInfo() const {
  ScopedLock hold(lock_);
  UserInfoList list;
  // The result is sorted by uin, not by order number as in OnUserPosChanged.
  for (const auto& [uin, member] : members_) list.push_back(member);
  return list;
}

UserInfoList CZUNUserInfoMgr::GetActiveUserInfo() const {
  ScopedLock hold(lock_);
  UserInfoList list;
  for (const auto& [uin, member] : members_) {
    if (UserIsMediaMember(member.flag)) list.push_back(member);
  }
  return list;
}

bool CZUNUserInfoMgr::GetUserInfo(uint64_t uin, ZUNMemberInfo* out) const {
  ScopedLock hold(lock_);
  auto at = members_.find(uin);
  // A null out gives false even for a known member, so this cannot serve as a mere presence check.
  if (at == members_.end() || out == nullptr) return false;
  *out = at->second;
  return true;
}
