// The command job: one object per command kind that sends the command's record with a codec
// through the room network and turns the single outcome into one call of the command's
// callback. Each command (and the enter and quit handlers) derives from CZUNCsCmdJobT and adds
// its send method, its reply check and its callback.
//
// A job is created once by its owner and reused for every later command of its kind. Its
// owner attaches it to the room network in use, and again after every change of server, so a
// job always sends on the current connection.
//
// Threads: sends run on the room's task thread; an outcome arrives on the task thread or, for
// commands sent without the post flag, on the network thread. The job's lock makes its state
// (network, pending flag, user callback, kept record) whole between the two; it is never held
// while the network or a callback is called.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "platform/object/object.h"
#include "platform/os/lock.h"
#include "room/commands/cs_cmd_result.h"
#include "room/connection/cs_processor.h"
#include "room/room_log.h"

// Which room network call carries a command.
enum class CsFrameKind : uint8_t { kBinary, kProtobuf };

// Hands a command's outcome to its job while the job lives.
template <class Job>
class CZUNCsCmdCallback final : public IZUNCsCmdCallback {
 public:
  explicit CZUNCsCmdCallback(Job* job) : job_(job) {}
  void OnCallback(int32_t result, tagCsCmdDataSend* send, tagCsCmdDataReply* reply) override {
    if (AVScopePtr<Job> job = job_.Lock()) job->CsCmd_OnCallback(result, send, reply);
  }

 private:
  AVWeakPtr<Job> job_;
};

template <class Send, class Reply, class UserCallback, class Base = AVObject>
class CZUNCsCmdJobT : public Base {
 public:
  using Self = CZUNCsCmdJobT<Send, Reply, UserCallback, Base>;

  // The room network the next commands go to (none detaches).
  void AttachNetwork(IZUNCsProcessor* network) {
    ScopedLock hold(lock_);
    network_ = network;
  }
  bool pending() const {
    ScopedLock hold(lock_);
    return pending_;
  }
  IZUNCsCmdCallback* network_callback() const { return network_callback_.get(); }

  // The room network's outcome; reached through the network callback.
  void CsCmd_OnCallback(int32_t result, tagCsCmdDataSend* send, tagCsCmdDataReply* reply) {
    {
      ScopedLock hold(lock_);
      pending_ = false;
    }
    auto* own_send = static_cast<Send*>(send);
    auto* own_reply = static_cast<Reply*>(reply);
    const uint32_t sub_cmd = send ? send->send_sub_command : 0;
    if (result == kCsCmdResultNoReply) {
      ROOM_LOG(kLogLevelError, "CsCmd_OnCallback", "ERROR!!! CsCmd(SubCmdSend=0x%X) Timeout",
               sub_cmd);
    } else {
      CheckReply(result, own_send, own_reply);
      if (result != kCsCmdResultOk) {
        if (reply) {
          ROOM_LOG(kLogLevelError, "CsCmd_OnCallback",
                   "ERROR!!! CsCmd(SubCmdSend=0x%.2X) Fail, RetCode=%d", sub_cmd, reply->ret_code);
        } else {
          ROOM_LOG(kLogLevelError, "CsCmd_OnCallback",
                   "ERROR!!! CsCmd(SubCmdSend=0x%.2X) Decode Fail", sub_cmd);
        }
      }
    }
    Callback(result, own_send, own_reply);
    if (!repeatable_ && release_callback_) {
      AVScopePtr<UserCallback> dropped;
      ScopedLock hold(lock_);
      dropped = std::move(user_callback_);
    }
  }

 protected:
  CZUNCsCmdJobT(bool repeatable = false, bool release_callback = true, bool keep_send = false)
      : network_callback_(MakeRef<CZUNCsCmdCallback<Self>>(this)),
        repeatable_(repeatable),
        release_callback_(release_callback),
        keep_send_(keep_send) {}

  ~CZUNCsCmdJobT() override {
    AVScopePtr<IZUNCsProcessor> network;
    {
      ScopedLock hold(lock_);
      if (pending_) network = network_.Lock();
    }
    // The network forgets the command and stops resending it.
    if (network) network->CancelCsCmd(network_callback_.get());
  }

  // The common steps of every send method. False when a send is pending on a job that is not
  // repeatable, without a network, or when the network refuses.
  bool SendCommand(Send* send, std::unique_ptr<ICsCmdCodec> codec, CsFrameKind kind, bool post,
                   UserCallback* user_callback) {
    AVScopePtr<Send> record = AVScopePtr<Send>::Retain(send);
    AVScopePtr<IZUNCsProcessor> network;
    AVScopePtr<UserCallback> previous;
    {
      ScopedLock hold(lock_);
      if (!record || (pending_ && !repeatable_)) return false;
      network = network_.Lock();
      if (!network) return false;
      // Set before the send: an outcome may come back before the send call returns.
      pending_ = true;
      previous = std::exchange(user_callback_, AVScopePtr<UserCallback>::Retain(user_callback));
    }
    const bool accepted =
        kind == CsFrameKind::kBinary
            ? network->SendCsCmd(record.get(), std::move(codec), post, network_callback_.get())
            : network->SendPBCsCmd(record.get(), std::move(codec), post, network_callback_.get());
    AVScopePtr<UserCallback> dropped;
    ScopedLock hold(lock_);
    if (!accepted) {
      pending_ = false;
      dropped = std::exchange(user_callback_, std::move(previous));
      return false;
    }
    if (keep_send_) last_send_ = std::move(record);
    return true;
  }

  // The default check: a reply with return code 0 is accepted.
  virtual void CheckReply(int32_t& result, Send* /*send*/, Reply* reply) {
    result = (reply && reply->ret_code == 0) ? kCsCmdResultOk : kCsCmdResultBadReply;
  }
  virtual void Callback(int32_t result, Send* send, Reply* reply) = 0;

  // The user callback, taken out of the job.
  AVScopePtr<UserCallback> TakeUserCallback() {
    ScopedLock hold(lock_);
    return std::move(user_callback_);
  }
  AVScopePtr<UserCallback> PeekUserCallback() const {
    ScopedLock hold(lock_);
    return user_callback_;
  }
  AVScopePtr<Send> last_send() const {
    ScopedLock hold(lock_);
    return last_send_;
  }
  void set_repeatable(bool repeatable) {
    ScopedLock hold(lock_);
    repeatable_ = repeatable;
  }

 private:
  mutable CKYBLock lock_;
  AVWeakPtr<IZUNCsProcessor> network_;
  AVScopePtr<CZUNCsCmdCallback<Self>> network_callback_;
  AVScopePtr<UserCallback> user_callback_;
  AVScopePtr<Send> last_send_;
  bool pending_ = false;
  bool repeatable_;
  const bool release_callback_;
  const bool keep_send_;
};
