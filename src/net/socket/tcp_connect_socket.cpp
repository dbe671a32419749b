#include "net/socket/tcp_connect_socket.h"

#include "platform/log/kyblog.h"

namespace {
constexpr const char* kTag = "kybtcpsocket";
}  // namespace

CKYBTCPCnnSocket::CKYBTCPCnnSocket() { socket_.SetSink(this); }

CKYBTCPCnnSocket::~CKYBTCPCnnSocket() = default;

void CKYBTCPCnnSocket::SetLocalAddr(const char* address, uint16_t port) {
  local_address_ = address ? address : "";
  local_port_ = port;
}

bool CKYBTCPCnnSocket::Connect(const char* host, uint16_t port, uint32_t timeout_ms) {
  const SocketHandle handle = kybsocket_create(true);
  if (handle == kNoSocket) return false;
  if (!local_address_.empty()) {
    uint32_t address = 0;
    if (!ParseDottedQuad(local_address_.c_str(), &address) ||
        !kybsocket_bind(handle, address, local_port_)) {
      kyblog(1, kTag, __LINE__, "CKYBTCPCnnSocket::Connect kybsocket_bind failed.");
    }
  }
  if (!kybsocket_connect(handle, host, port)) {
    kybsocket_close(handle);
    return false;
  }
  socket_.Close();
  socket_.SetHandle(handle);
  return socket_.SelectOnce(kFEventRead | kFEventWrite, timeout_ms);
}

void CKYBTCPCnnSocket::OnWrite() {
  // A connect that failed can also show as writable; its error tells.
  int error = 0;
  if (kybsocket_connecterror(socket_.handle(), &error) && error != 0) {
    socket_.Close();
    Report(false, true);
    return;
  }
  Report(true, false);
}

void CKYBTCPCnnSocket::OnClose() { Report(false, true); }

void CKYBTCPCnnSocket::OnTimeOut() { Report(false, false); }

void CKYBTCPCnnSocket::Report(bool success, bool failed_by_error) {
  // The sink may destroy this socket: nothing may follow the call.
  if (sink_) sink_->OnConnect(success, this, failed_by_error);
}
