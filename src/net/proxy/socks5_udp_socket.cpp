#include "net/proxy/socks5_udp_socket.h"

#include <cstring>
#include <new>
#include <utility>

#include "net/socket/udp_socket.h"
#include "platform/log/kyblog.h"

namespace {
constexpr const char* kTag = "kybsocks_proxy";
}  // namespace

CKYBSocks5ProxyUDPSocket::CKYBSocks5ProxyUDPSocket(ProxyEndpoint proxy) : proxy_(std::move(proxy)) {
  datagram_.SetSink(this);
  engine_.SetSink(this);
}

CKYBSocks5ProxyUDPSocket::~CKYBSocks5ProxyUDPSocket() = default;

bool CKYBSocks5ProxyUDPSocket::Create(uint32_t timeout_ms, uint32_t local_address,
                                      uint16_t local_port) {
  Close();
  relay_address_ = 0;
  relay_port_ = 0;
  const SocketHandle handle = kybsocket_create(false);
  if (handle == kNoSocket) return false;
  uint32_t bound_address = 0;
  uint16_t bound_port = 0;
  if (!kybsocket_bind(handle, local_address, local_port) ||
      !kybsocket_getsockname(handle, &bound_address, &bound_port)) {
    kybsocket_close(handle);
    return false;
  }
  handle_ = handle;
  datagram_.SetHandle(handle);
  const int32_t send_size = kybsocket_raisesndbuf(handle, kUdpBufferSize);
  const int32_t receive_size = kybsocket_raisercvbuf(handle, kUdpBufferSize);
  kyblog(3, kTag, __LINE__, "Udp Create sendbufsize[%d] recvbufsize[%d]", send_size, receive_size);
  engine_.SetParams(Socks5Params{proxy_, std::nullopt, bound_port});
  engine_.SetTimeout(timeout_ms);
  if (!engine_.Start(kSocksCommandUdpAssociate)) {
    Close();
    return false;
  }
  return true;
}

bool CKYBSocks5ProxyUDPSocket::Attach(SocketHandle handle) {
  datagram_.Close();
  handle_ = handle;
  datagram_.SetHandle(handle);
  return datagram_.Select(kFEventRead, false);
}

SocketHandle CKYBSocks5ProxyUDPSocket::Detach() {
  handle_ = kNoSocket;
  return datagram_.Detach();
}

bool CKYBSocks5ProxyUDPSocket::Close() {
  handle_ = kNoSocket;
  engine_.Close();
  return datagram_.Close();
}

void CKYBSocks5ProxyUDPSocket::OnUdpAssociateResult(bool success, uint32_t relay_address,
                                                    uint16_t relay_port) {
  if (!success) {
    if (sink_) sink_->OnBind(false, 0, 0);
    return;
  }
  relay_address_ = relay_address;
  relay_port_ = relay_port;
  relay_host_ = DottedText(relay_address);
  uint32_t local = 0;
  uint16_t local_port = 0;
  kybsocket_getsockname(handle_, &local, &local_port);
  datagram_.Select(kFEventRead, false);
  // The sink may destroy this socket: nothing may follow the call.
  if (sink_) sink_->OnBind(true, local != 0 ? local : kybnet_getlocalip(), local_port);
}

int32_t CKYBSocks5ProxyUDPSocket::SendWrapped(const std::optional<std::vector<uint8_t>>& header,
                                              const uint8_t* data, uint32_t len) {
  // The whole datagram, header included, must fit the send buffer.
  if (!header || !data || len == 0 || len > kUdpBufferSize - header->size()) return 0;
  if (!send_buffer_) {
    send_buffer_.reset(new (std::nothrow) uint8_t[kUdpBufferSize]);
    if (!send_buffer_) {
      kyblog(1, kTag, __LINE__, "SendTo malloc fail len[%u]", kUdpBufferSize);
      return 0;
    }
  }
  const uint32_t header_len = static_cast<uint32_t>(header->size());
  std::memcpy(send_buffer_.get(), header->data(), header_len);
  std::memcpy(send_buffer_.get() + header_len, data, len);
  const int32_t sent = kybsocket_sendtoip(handle_, send_buffer_.get(), header_len + len,
                                          relay_address_, relay_port_);
  return sent == static_cast<int32_t>(header_len + len) ? static_cast<int32_t>(len) : 0;
}

int32_t CKYBSocks5ProxyUDPSocket::SendTo(uint32_t address, uint16_t port, const uint8_t* data,
                                         uint32_t len) {
  if (address == 0 || port == 0) return 0;
  return SendWrapped(Socks5UdpHeader(address, std::nullopt, port), data, len);
}

int32_t CKYBSocks5ProxyUDPSocket::SendTo(const char* address, uint16_t port, const uint8_t* data,
                                         uint32_t len) {
  if (!address || port == 0) return 0;
  return SendWrapped(Socks5UdpHeader(0, std::string(address), port), data, len);
}

bool CKYBSocks5ProxyUDPSocket::FromRelay(uint32_t address, uint16_t port) const {
  return relay_port_ != 0 && address == relay_address_ && port == relay_port_;
}

int32_t CKYBSocks5ProxyUDPSocket::RecvFrom(uint8_t* buffer, uint32_t len, uint32_t* address,
                                           uint16_t* port) {
  uint32_t from = 0;
  uint16_t from_port = 0;
  const int32_t n = kybsocket_recvfrom(handle_, buffer, len, &from, &from_port);
  if (n <= 0 || !FromRelay(from, from_port)) return 0;
  const std::optional<Socks5Datagram> datagram =
      ParseSocks5Datagram({buffer, static_cast<size_t>(n)});
  if (!datagram) return 0;
  if (address) *address = datagram->address;
  if (port) *port = datagram->port;
  const uint32_t payload = static_cast<uint32_t>(datagram->payload.size());
  std::memmove(buffer, datagram->payload.data(), payload);
  return static_cast<int32_t>(payload);
}

void CKYBSocks5ProxyUDPSocket::OnRead() {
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
  // Only the relay speaks for the peers behind it.
  if (n <= 0 || !FromRelay(from, from_port)) return;
  const std::optional<Socks5Datagram> datagram =
      ParseSocks5Datagram({receive_buffer_.get(), static_cast<size_t>(n)});
  if (!datagram) return;
  sink_->OnRecv(datagram->payload.data(), static_cast<uint32_t>(datagram->payload.size()),
                datagram->address, datagram->port, this);
}
