#include "net/proxy/http_proxy_socket.h"

#include <algorithm>
#include <utility>

#include "platform/log/kyblog.h"

namespace {
constexpr const char* kTag = "kybtcpsocket";
constexpr int kStatusOk = 200;
constexpr int kStatusUnauthorized = 401;
constexpr int kStatusProxyAuthRequired = 407;

bool HasUser(const ProxyEndpoint& proxy) { return proxy.user && !proxy.user->empty(); }

IClock& ClockOf(const CKYBFESocket& socket) {
  return socket.task() ? socket.task()->clock() : SystemClock();
}
}  // namespace

CKYBHttpProxyTCPCnnSocket::CKYBHttpProxyTCPCnnSocket(ProxyEndpoint proxy)
    : proxy_(std::move(proxy)) {
  socket_.SetSink(this);
}

CKYBHttpProxyTCPCnnSocket::~CKYBHttpProxyTCPCnnSocket() = default;

bool CKYBHttpProxyTCPCnnSocket::Connect(const char* host, uint16_t port, uint32_t timeout_ms) {
  if (!host || port == 0 || timeout_ms == 0 || !IsSendableHost(host)) return false;
  target_host_ = host;
  target_port_ = port;
  timeout_ms_ = timeout_ms;
  state_ = kStart;
  return ConnectToProxy();
}

bool CKYBHttpProxyTCPCnnSocket::ConnectToProxy() {
  socket_.Close();
  const SocketHandle handle = kybsocket_create(true);
  if (handle == kNoSocket) return false;
  if (!kybsocket_connect(handle, proxy_.host.c_str(), proxy_.port)) {
    kybsocket_close(handle);
    return false;
  }
  socket_.SetHandle(handle);
  return socket_.SelectOnce(kFEventRead | kFEventWrite, timeout_ms_);
}

bool CKYBHttpProxyTCPCnnSocket::SendAll(const std::string& request) {
  const int32_t sent =
      kybsocket_send(socket_.handle(), reinterpret_cast<const uint8_t*>(request.data()),
                     static_cast<uint32_t>(request.size()));
  return sent == static_cast<int32_t>(request.size());
}

std::optional<std::string> CKYBHttpProxyTCPCnnSocket::CredentialRequest() const {
  return BuildConnectRequestWithCredentials(target_host_, target_port_, *proxy_.user,
                                            proxy_.password);
}

void CKYBHttpProxyTCPCnnSocket::OnWrite() {
  // The connection to the proxy is up: wait for the reply with a fresh deadline.
  socket_.SelectOnce(kFEventRead, timeout_ms_);
  reply_deadline_ms_ = ClockOf(socket_).NowMs() + timeout_ms_;
  reply_ = HttpConnectReply();
  std::optional<std::string> request;
  State next = kStart;
  if (state_ == kStart) {
    request = BuildConnectRequest(target_host_, target_port_);
    next = kPlainSent;
  } else if (state_ == kPlainSent && HasUser(proxy_)) {
    request = CredentialRequest();
    next = kCredentialsSent;
  }
  if (!request || !SendAll(*request)) {
    Finish(false);
    return;
  }
  state_ = next;
}

void CKYBHttpProxyTCPCnnSocket::OnRead() {
  if (state_ != kPlainSent && state_ != kCredentialsSent) return;
  // Look first, then take exactly the reply's bytes: what follows belongs to the tunnel.
  uint8_t bytes[kMaxConnectReplyHead];
  const uint32_t pending = kybsocket_pending(socket_.handle());
  const int32_t seen =
      kybsocket_peek(socket_.handle(), bytes, std::min<uint32_t>(pending, sizeof bytes));
  if (seen <= 0) {
    Finish(false);
    return;
  }
  const size_t used = reply_.Feed({bytes, static_cast<size_t>(seen)});
  if (used > 0 && kybsocket_recv(socket_.handle(), bytes, static_cast<uint32_t>(used)) !=
                      static_cast<int32_t>(used)) {
    Finish(false);
    return;
  }
  switch (reply_.state()) {
    case HttpConnectReply::State::kIncomplete:
      AwaitReply();
      return;
    case HttpConnectReply::State::kMalformed:
      Finish(false);
      return;
    case HttpConnectReply::State::kComplete:
      OnReplyHead();
      return;
  }
}

void CKYBHttpProxyTCPCnnSocket::AwaitReply() {
  const uint64_t now_ms = ClockOf(socket_).NowMs();
  if (now_ms >= reply_deadline_ms_) {
    Finish(false);
    return;
  }
  if (!socket_.SelectOnce(kFEventRead, static_cast<uint32_t>(reply_deadline_ms_ - now_ms))) {
    Finish(false);
  }
}

void CKYBHttpProxyTCPCnnSocket::OnReplyHead() {
  const int status = reply_.status();
  if (status == kStatusOk) {
    state_ = kStart;
    Finish(true);
    return;
  }
  const bool challenge = status == kStatusProxyAuthRequired || status == kStatusUnauthorized;
  if (challenge && state_ == kPlainSent && HasUser(proxy_)) {
    if (!CredentialRequest()) {
      kyblog(1, kTag, __LINE__, "proxy credentials too long for the request");
      Finish(false);
      return;
    }
    // A new connection carries the request with credentials once it is writable.
    if (!ConnectToProxy()) Finish(false);
    return;
  }
  kyblog(1, kTag, __LINE__, "http proxy refused the tunnel, status %d", status);
  Finish(false);
}

void CKYBHttpProxyTCPCnnSocket::Finish(bool success) {
  if (success) {
    // The handle waits, unwatched, for Detach.
    socket_.Select(kFEventRead | kFEventWrite, true);
  } else {
    socket_.Close();
  }
  // The sink may destroy this socket: nothing may follow the call.
  if (sink_) sink_->OnConnect(success, this, false);
}
