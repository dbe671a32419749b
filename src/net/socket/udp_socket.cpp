#include "net/socket/udp_socket.h"

#include <new>

#include "platform/log/kyblog.h"

namespace {
constexpr const char* kTag = "kybudpsocket";
}  // namespace

CKYBUDPSocket::CKYBUDPSocket() { socket_.SetSink(this); }

CKYBUDPSocket::~CKYBUDPSocket() = default;

SocketHandle CKYBUDPSocket::Open(uint32_t address, uint16_t port) {
  const SocketHandle handle = kybsocket_create(false);
  if (handle == kNoSocket) return kNoSocket;
  uint32_t bound_address = 0;
  uint16_t bound_port = 0;
  if (!kybsocket_bind(handle, address, port) ||
      !kybsocket_getsockname(handle, &bound_address, &bound_port)) {
    kybsocket_close(handle);
    return kNoSocket;
  }
  bound_address_ = bound_address;
  bound_port_ = bound_port;
  handle_ = handle;
  socket_.SetHandle(handle);
  socket_.Select(kFEventRead, false);
  const int32_t send_size = kybsocket_raisesndbuf(handle, kUdpBufferSize);
  const int32_t receive_size = kybsocket_raisercvbuf(handle, kUdpBufferSize);
  kyblog(3, kTag, __LINE__, "Udp Create sendbufsize[%d] recvbufsize[%d] port[%d]", send_size,
         receive_size, bound_port_);
  return handle;
}

bool CKYBUDPSocket::Create(uint32_t, uint32_t local_address, uint16_t local_port) {
  Close();
  if (Open(local_address, local_port) == kNoSocket) return false;
  if (sink_) {
    sink_->OnBind(true, bound_address_ != 0 ? bound_address_ : kybnet_getlocalip(), bound_port_);
  }
  return true;
}

bool CKYBUDPSocket::Attach(SocketHandle handle) {
  Close();
  handle_ = handle;
  socket_.SetHandle(handle);
  return socket_.Select(kFEventRead, false);
}

SocketHandle CKYBUDPSocket::Detach() {
  handle_ = kNoSocket;
  return socket_.Detach();
}

bool CKYBUDPSocket::Close() {
  handle_ = kNoSocket;
  return socket_.Close();
}

int32_t CKYBUDPSocket::SendTo(uint32_t address, uint16_t port, const uint8_t* data, uint32_t len) {
  return kybsocket_sendtoip(handle_, data, len, address, port);
}

int32_t CKYBUDPSocket::SendTo(const char* address, uint16_t port, const uint8_t* data,
                              uint32_t len) {
  return kybsocket_sendto(handle_, data, len, address, port);
}

int32_t CKYBUDPSocket::RecvFrom(uint8_t* buffer, uint32_t len, uint32_t* address, uint16_t* port) {
  return kybsocket_recvfrom(handle_, buffer, len, address, port);
}

void CKYBUDPSocket::OnRead() {
  if (!sink_) return;
  if (!receive_buffer_) {
    receive_buffer_.reset(new (std::nothrow) uint8_t[kUdpBufferSize]);
    if (!receive_buffer_) {
      kyblog(1, kTag, __LINE__, "malloc recvbuf fail len[%u]", kUdpBufferSize);
      return;
    }
  }
  uint32_t from = 0;
  uint16_t from_port = 0;
  const int32_t n =
      kybsocket_recvfrom(handle_, receive_buffer_.get(), kUdpBufferSize, &from, &from_port);
  if (n > 0) {
    sink_->OnRecv(receive_buffer_.get(), static_cast<uint32_t>(n), from, from_port, this);
    return;
  }
  if (n == 0) return;  // an empty datagram: nothing to deliver
  const int error = kybsocket_lasterror();
  switch (kybsocket_errorkind(error)) {
    case SocketErrorKind::kWouldBlock:
    case SocketErrorKind::kInterrupted:
    case SocketErrorKind::kRefused:      // an earlier datagram was refused; the socket is fine
    case SocketErrorKind::kMessageSize:  // a datagram too large for the buffer was dropped
      kyblog(4, kTag, __LINE__, "Udp recv error[%d] port[%d] ignored", error, bound_port_);
      return;
    default:
      Recover();
  }
}

void CKYBUDPSocket::OnClose() {
  // The base has closed the broken handle; nothing may send on it any more.
  handle_ = kNoSocket;
  Recover();
}

void CKYBUDPSocket::Recover() {
  Close();
  const uint16_t port = bound_port_;
  if (Open(bound_address_, bound_port_) == kNoSocket) {
    kyblog(1, kTag, __LINE__, "Udp RecoverSocket fail port[%d] ?????????", port);
    return;
  }
  kyblog(3, kTag, __LINE__, "Udp RecoverSocket success port[%d] !!", port);
}
