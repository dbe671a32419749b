#include "net/socket/tcp_socket.h"

CKYBTCPSocket::CKYBTCPSocket() { socket_.SetSink(this); }

CKYBTCPSocket::~CKYBTCPSocket() = default;

bool CKYBTCPSocket::Attach(SocketHandle handle) {
  Close();
  socket_.SetHandle(handle);
  handle_ = handle;
  return socket_.Select(kFEventRead | kFEventWrite, false);
}

SocketHandle CKYBTCPSocket::Detach() {
  handle_ = kNoSocket;
  return socket_.Detach();
}

int32_t CKYBTCPSocket::Send(const uint8_t* data, uint32_t len) {
  // Whatever happens, the owner hears once more when the stream can take bytes.
  socket_.Select(kFEventRead | kFEventWrite, false);
  if (!data || len == 0 || handle_ == kNoSocket) return -1;
  return kybsocket_send(handle_, data, len);
}

int32_t CKYBTCPSocket::Recv(uint8_t* buffer, uint32_t len) {
  if (!buffer || len == 0 || handle_ == kNoSocket) return -1;
  return kybsocket_recv(handle_, buffer, len);
}

bool CKYBTCPSocket::Close() {
  handle_ = kNoSocket;
  return socket_.Close();
}

void CKYBTCPSocket::OnRead() {
  if (sink_) sink_->OnRecv(this);
}

void CKYBTCPSocket::OnWrite() {
  if (sink_) sink_->OnSend(this);
}

void CKYBTCPSocket::OnClose() {
  handle_ = kNoSocket;
  if (sink_) sink_->OnClose(this);
}
