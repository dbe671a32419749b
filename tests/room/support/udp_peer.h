// The server side of a room connection over loopback UDP: plain blocking sockets of the test
// support, written apart from the library.
#pragma once

#include <cstdint>
#include <vector>

#include "net/support/raw_socket.h"

namespace room_test {

class UdpPeer {
 public:
  UdpPeer() : socket_(net_test::RawUdp(&port_)) {}
  ~UdpPeer() { net_test::RawClose(socket_); }
  UdpPeer(const UdpPeer&) = delete;
  UdpPeer& operator=(const UdpPeer&) = delete;

  bool ok() const { return socket_ != net_test::kNoRaw; }
  uint16_t port() const { return port_; }
  // The next datagram; empty when none came within the wait.
  std::vector<uint8_t> Receive(int wait_ms = 10000) {
    std::vector<uint8_t> bytes;
    if (!net_test::RawWaitReadable(socket_, wait_ms)) return bytes;
    uint8_t buffer[8192];
    const int n = net_test::RawRecvFrom(socket_, buffer, sizeof buffer, &client_port_);
    if (n > 0) bytes.assign(buffer, buffer + n);
    return bytes;
  }
  bool Send(const std::vector<uint8_t>& frame) {
    return net_test::RawSendTo(socket_, client_port_, frame.data(), frame.size()) ==
           static_cast<int>(frame.size());
  }

 private:
  uint16_t port_ = 0;
  net_test::RawSocket socket_ = net_test::kNoRaw;
  uint16_t client_port_ = 0;
};

}  // namespace room_test
