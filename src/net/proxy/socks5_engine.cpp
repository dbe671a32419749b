#include "net/proxy/socks5_engine.h"

#include <algorithm>

#include "platform/log/kyblog.h"

namespace {
constexpr const char* kTag = "kybsocks_proxy";

IClock& ClockOf(const CKYBFESocket& socket) {
  return socket.task() ? socket.task()->clock() : SystemClock();
}
}  // namespace

CKYBSock5ProxyTCP::CKYBSock5ProxyTCP() { socket_.SetSink(this); }

CKYBSock5ProxyTCP::~CKYBSock5ProxyTCP() = default;

bool CKYBSock5ProxyTCP::HasUser() const {
  return params_.proxy.user && !params_.proxy.user->empty();
}

bool CKYBSock5ProxyTCP::Start(uint8_t command) {
  if (command != kSocksCommandConnect && command != kSocksCommandUdpAssociate) return false;
  if (HasUser() && (params_.proxy.user->size() > kMaxSocksField ||
                    params_.proxy.password.value_or("").size() > kMaxSocksField)) {
    kyblog(1, kTag, __LINE__, "socks5 user name or password longer than %u bytes",
           static_cast<uint32_t>(kMaxSocksField));
    return false;
  }
  if (command == kSocksCommandConnect &&
      !Socks5ConnectRequest(params_.target_host.value_or(""), params_.target_port)) {
    return false;
  }
  command_ = command;
  state_ = kConnecting;
  socket_.Close();
  const SocketHandle handle = kybsocket_create(true);
  if (handle == kNoSocket ||
      !kybsocket_connect(handle, params_.proxy.host.c_str(), params_.proxy.port)) {
    kybsocket_close(handle);
    state_ = kFailed;
    return false;
  }
  socket_.SetHandle(handle);
  if (!socket_.SelectOnce(kFEventRead | kFEventWrite, timeout_ms_)) {
    socket_.Close();
    state_ = kFailed;
    return false;
  }
  return true;
}

bool CKYBSock5ProxyTCP::SendAll(const std::vector<uint8_t>& bytes) {
  return kybsocket_send(socket_.handle(), bytes.data(), static_cast<uint32_t>(bytes.size())) ==
         static_cast<int32_t>(bytes.size());
}

bool CKYBSock5ProxyTCP::SendStep(const std::vector<uint8_t>& bytes, Socks5ReplyReader::Kind reply,
                                 uint8_t offered_method) {
  reader_.Reset(reply, offered_method);
  // The step's time starts before its message leaves, so that a reply can't beat it.
  step_deadline_ms_ = ClockOf(socket_).NowMs() + timeout_ms_;
  return socket_.SelectOnce(kFEventRead, timeout_ms_) && SendAll(bytes);
}

void CKYBSock5ProxyTCP::OnWrite() {
  if (state_ != kConnecting) return;
  state_ = kGreeted;
  if (!kybsocket_getsockname(socket_.handle(), &local_address_, &local_port_)) {
    Finish(false);
    return;
  }
  method_ = HasUser() ? kSocksMethodPassword : kSocksMethodNone;
  if (!SendStep(Socks5Greeting(method_), Socks5ReplyReader::Kind::kMethod, method_)) {
    Finish(false);
  }
}

bool CKYBSock5ProxyTCP::ReadReply() {
  uint8_t bytes[kSocksUdpIPv4Header];
  const uint32_t n = std::min(kybsocket_pending(socket_.handle()), reader_.wanted());
  const int32_t got = kybsocket_recv(socket_.handle(), bytes, n);
  if (got <= 0) {
    Fail();
    return false;
  }
  reader_.Feed({bytes, static_cast<size_t>(got)});
  switch (reader_.state()) {
    case Socks5ReplyReader::State::kIncomplete: {
      // More of this reply is on its way, within the step's deadline.
      const uint64_t now_ms = ClockOf(socket_).NowMs();
      if (now_ms >= step_deadline_ms_ ||
          !socket_.SelectOnce(kFEventRead, static_cast<uint32_t>(step_deadline_ms_ - now_ms))) {
        Fail();
      }
      return false;
    }
    case Socks5ReplyReader::State::kRefused:
      Finish(false);
      return false;
    case Socks5ReplyReader::State::kAccepted:
      return true;
  }
  return false;
}

void CKYBSock5ProxyTCP::OnRead() {
  switch (state_) {
    case kGreeted:
      if (!ReadReply()) return;
      if (method_ == kSocksMethodNone) {
        SendRequest();
        return;
      }
      state_ = kPasswordSent;
      if (auto request =
              Socks5PasswordRequest(*params_.proxy.user, params_.proxy.password.value_or(""));
          !request || !SendStep(*request, Socks5ReplyReader::Kind::kAuth)) {
        Finish(false);
      }
      return;
    case kPasswordSent:
    case kReadingPasswordReply:
      state_ = kReadingPasswordReply;
      if (ReadReply()) SendRequest();
      return;
    case kRequestSent:
    case kReadingReply:
      state_ = kReadingReply;
      if (!ReadReply()) return;
      if (command_ == kSocksCommandUdpAssociate) {
        relay_address_ = reader_.address();
        relay_port_ = reader_.port();
      } else {
        bound_address_ = reader_.address();
        bound_port_ = reader_.port();
      }
      Finish(true);
      return;
    default:
      return;
  }
}

void CKYBSock5ProxyTCP::SendRequest() {
  state_ = kRequestSent;
  std::optional<std::vector<uint8_t>> request =
      command_ == kSocksCommandConnect
          ? Socks5ConnectRequest(params_.target_host.value_or(""), params_.target_port)
          : Socks5AssociateRequest(params_.target_port);
  if (!request || !SendStep(*request, Socks5ReplyReader::Kind::kCommand)) Finish(false);
}

void CKYBSock5ProxyTCP::Fail() {
  if (state_ == kEstablished) return;
  Finish(false);
}

void CKYBSock5ProxyTCP::Finish(bool success) {
  socket_.Select(kFEventRead | kFEventWrite, true);
  if (success) {
    state_ = kEstablished;
  } else {
    socket_.Close();
    state_ = kFailed;
  }
  // The sink may destroy the engine's owner: nothing may follow the call.
  if (!sink_) return;
  if (command_ == kSocksCommandConnect) {
    sink_->OnConnectResult(success);
  } else {
    sink_->OnUdpAssociateResult(success, relay_address_, relay_port_);
  }
}
