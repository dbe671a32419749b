/*
 * Carries a command's outcome to its receiver on the task thread. One class is a counted forwarder
 * whose target can be swapped under a lock and is looked up only when the task runs. The other is
 * a one-shot object: it stores the reply or error text, runs a virtual delivery step on the task
 * thread and then deletes itself. An adapter derived from it replaces that step and reduces the
 * outcome to 0 or 1 for a report completion.
 */
#include "services/gateway/cs_cmd_callback.h"

#include <utility>

#include "platform/log/log_writer.h"
#include "services/reports/node_paths.h"
#include "services/reports/node_wrapper.h"

namespace nsvyra::av {

namespace {
constexpr const char* kLogTag = "IMCH";
constexpr int32_t kReportSucceeded = 0;
constexpr int32_t kReportFailed = 1;
// Node 10102 of path 10000: the application-server command answered.
constexpr uint32_t kAppCommandAnsweredNode = 10102;

// The application-server command's answer, for the room visit's node report.
void RecordCommandAnswered(int32_t code) {
  AVScopePtr<AVNodeWrapper> wrapper;
  if (AVNodeWrapper::GetInstance(&wrapper)) {
    wrapper->SetNodeInternal(kPathEnterRoom, kAppCommandAnsweredNode, code);
  }
}
}  // namespace

void MultiVideoCsCmdCallbackOnMainThread::SetInner(AVScopePtr<MultiVideoCsCmdCallback> inner) {
  ScopedLock hold(lock_);
  inner_ = std::move(inner);
}

// Returns a counted copy, so the target is called without the lock held and stays alive even if
// SetInner replaces it meanwhile.
AVScopePtr<MultiVideoCsCmdCallback> MultiVideoCsCmdCallbackOnMainThread::inner() {
  ScopedLock hold(lock_);
  return inner_;
}

void MultiVideoCsCmdCallbackOnMainThread::OnSuccess(const CBIBuffer& reply) {
  // With the flag set, the outcome is first posted for later and reaches OnSuccessInternal from
  // that task; otherwise it goes there directly.
  if (defer_always_.load(std::memory_order_acquire)) {
    AVScopePtr<MultiVideoCsCmdCallbackOnMainThread> self =
        AVScopePtr<MultiVideoCsCmdCallbackOnMainThread>::Retain(this);
    // The task may outlive this call, so it holds a counted pointer to the object and its own copy
    // of the reply.
    PostToTaskThreadLater("OnSuccessInternal", [self, reply] { self->OnSuccessInternal(reply); });
    return;
  }
  OnSuccessInternal(reply);
}

void MultiVideoCsCmdCallbackOnMainThread::OnError(int32_t code, const std::string& text) {
  if (defer_always_.load(std::memory_order_acquire)) {
    AVScopePtr<MultiVideoCsCmdCallbackOnMainThread> self =
        AVScopePtr<MultiVideoCsCmdCallbackOnMainThread>::Retain(this);
    PostToTaskThreadLater("OnErrorInternal",
                          [self, code, text] { self->OnErrorInternal(code, text); });
    return;
  }
  OnErrorInternal(code, text);
}

void MultiVideoCsCmdCallbackOnMainThread::OnSuccessInternal(const CBIBuffer& reply) {
  AVScopePtr<MultiVideoCsCmdCallbackOnMainThread> self =
      AVScopePtr<MultiVideoCsCmdCallbackOnMainThread>::Retain(this);
  RunOnTaskThread("OnSuccessInternal", [self, reply] {
    // The target is read here, not when the outcome arrived: a target cleared in between gets
    // nothing.
    if (AVScopePtr<MultiVideoCsCmdCallback> target = self->inner()) target->OnSuccess(reply);
  });
}

void MultiVideoCsCmdCallbackOnMainThread::OnErrorInternal(int32_t code, const std::string& text) {
  AVScopePtr<MultiVideoCsCmdCallbackOnMainThread> self =
      AVScopePtr<MultiVideoCsCmdCallbackOnMainThread>::Retain(this);
  RunOnTaskThread("OnErrorInternal", [self, code, text] {
    if (AVScopePtr<MultiVideoCsCmdCallback> target = self->inner()) target->OnError(code, text);
  });
}

// The caller may be null, as the adapter below passes it; the delivery steps then do nothing.
IMultiVideoCsCmdCallback::IMultiVideoCsCmdCallback(MultiVideoCsCmdCallback* caller, uint32_t kind)
    : caller_(AVScopePtr<MultiVideoCsCmdCallback>::Retain(caller)), kind_(kind) {}

IMultiVideoCsCmdCallback::~IMultiVideoCsCmdCallback() {
  LogWriter::GetInstance()->Log(kLogLevelDebug, kLogTag, __FILE__, __LINE__,
                                "IMultiVideoCsCmdCallback::~IMultiVideoCsCmdCallback", 0,
                                "IMultiVideoCsCmdCallback::~IMultiVideoCsCmdCallback");
}

void IMultiVideoCsCmdCallback::OnSuccess(uint32_t reserved, const CBIBuffer& reply) {
  // Only commands of this kind are reported: 0 for success here, the error's code in OnError.
  if (kind_ == kKindCommand) RecordCommandAnswered(0);
  // Stored in the object because the task captures only this.
  reply_ = reply;
  OnSuccessSafe();
}

void IMultiVideoCsCmdCallback::OnError(uint32_t reserved, int32_t code, const std::string& text) {
  if (kind_ == kKindCommand) RecordCommandAnswered(code);
  text_ = text;
  OnErrorSafe(code);
}

// The object must come from new and receive one outcome only. Nobody may touch it after this call,
// since the task deletes it.
void IMultiVideoCsCmdCallback::OnSuccessSafe() {
  RunOnTaskThread("OnSuccessSafe", [this] {
    DeliverSuccess();
    delete this;
  });
}

void IMultiVideoCsCmdCallback::OnErrorSafe(int32_t code) {
  RunOnTaskThread("OnErrorSafe", [this, code] {
    DeliverError(code);
    delete this;
  });
}

void IMultiVideoCsCmdCallback::DeliverSuccess() {
  if (caller_) caller_->OnSuccess(reply_);
}

void IMultiVideoCsCmdCallback::DeliverError(int32_t code) {
  if (caller_) caller_->OnError(code, text_);
}

// The null caller and kKindOther mean that no command answer is recorded and the completion is the
// only receiver.
AVCallBackAdapter2::AVCallBackAdapter2(AVReportCompletion* completion)
    : IMultiVideoCsCmdCallback(nullptr, kKindOther),
      completion_(AVScopePtr<AVReportCompletion>::Retain(completion)) {}

void AVCallBackAdapter2::OnSuccess(uint32_t reserved, const CBIBuffer& reply) { OnSuccessSafe(); }

void AVCallBackAdapter2::OnError(uint32_t reserved, int32_t code, const std::string& text) {
  OnErrorSafe(code);
}

void AVCallBackAdapter2::DeliverSuccess() {
  if (completion_) completion_->OnResult(kReportSucceeded, {});
}

// The code is dropped: errors 5 and 70001 both arrive as 1.
void AVCallBackAdapter2::DeliverError(int32_t code) {
  if (completion_) completion_->OnResult(kReportFailed, {});
}

}  // namespace nsvyra::av
