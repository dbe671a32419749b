#include "net/socket/fe_socket.h"

namespace {
constexpr uint32_t kAllEvents = kFEventTimeout | kFEventRead | kFEventWrite | kFEventError;

KybSocket WaitHandle(SocketHandle handle) { return static_cast<KybSocket>(handle); }
}  // namespace

CKYBFESocket::CKYBFESocket(bool stream)
    : stream_(stream),
      task_(AVScopePtr<CKYBTaskIO>::Retain(dynamic_cast<CKYBTaskIO*>(CKYBTaskBase::Current()))),
      registry_(task_ ? task_->registry() : nullptr),
      proxy_(MakeRef<CFEventProxy>(this)) {}

CKYBFESocket::~CKYBFESocket() {
  // From here on, events still queued for this socket find no target.
  proxy_->Detach();
  Close();
  proxy_.reset();
  task_.reset();
}

bool CKYBFESocket::registered() const {
  return registry_ && handle_ != kNoSocket && fevent_find(registry_, WaitHandle(handle_));
}

bool CKYBFESocket::Select(uint32_t events, bool remove) {
  if (handle_ == kNoSocket || !registry_) return false;
  const KybSocket s = WaitHandle(handle_);
  if (remove) return fevent_disable(registry_, s, events) == 0;
  if (fevent_find(registry_, s)) return fevent_enable(registry_, s, events) == 0;
  return proxy_->Add(registry_, s, events, events & ~kFEventWrite) == 0;
}

bool CKYBFESocket::SelectOnce(uint32_t events, uint32_t timeout_ms) {
  if (handle_ == kNoSocket || !registry_) return false;
  EndRegistration();
  return proxy_->AddTimeout(registry_, WaitHandle(handle_), events, timeout_ms) == 0;
}

void CKYBFESocket::EndRegistration() {
  if (registry_ && handle_ != kNoSocket && fevent_find(registry_, WaitHandle(handle_))) {
    fevent_disable(registry_, WaitHandle(handle_), kAllEvents);
  }
}

bool CKYBFESocket::Close() {
  if (handle_ == kNoSocket) return false;
  EndRegistration();
  kybsocket_close(handle_);
  handle_ = kNoSocket;
  return registry_ != nullptr;
}

SocketHandle CKYBFESocket::Detach() {
  EndRegistration();
  const SocketHandle handle = handle_;
  handle_ = kNoSocket;
  return handle;
}

void CKYBFESocket::CloseAndNotify() {
  Close();
  if (sink_) sink_->OnClose();
}

void CKYBFESocket::OnFEventError() { CloseAndNotify(); }

void CKYBFESocket::OnFEventReadable() {
  // A stream that is readable with nothing to read has reached its end.
  if (stream_ && (handle_ == kNoSocket || kybsocket_pending(handle_) == 0)) {
    CloseAndNotify();
    return;
  }
  if (sink_) sink_->OnRead();
}

// A socket closed earlier in the same pass (its peer's end came with the writable bit, say)
// hears nothing more of that pass: a connect socket would otherwise report success after
// its failure.
void CKYBFESocket::OnFEventWritable() {
  if (handle_ == kNoSocket) return;
  if (sink_) sink_->OnWrite();
}

void CKYBFESocket::OnFEventTimeout() {
  if (handle_ == kNoSocket) return;
  if (sink_) sink_->OnTimeOut();
}
