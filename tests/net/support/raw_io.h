// Reading from the test side's blocking sockets with a deadline.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "net/support/raw_socket.h"

namespace net_test {

// n bytes; fewer when the stream ends or nothing comes for timeout_ms.
inline std::vector<uint8_t> ReadExactly(RawSocket peer, size_t n, int timeout_ms = 10000) {
  std::vector<uint8_t> out(n);
  size_t got = 0;
  while (got < n && RawWaitReadable(peer, timeout_ms)) {
    const int r = RawRecv(peer, out.data() + got, n - got);
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  out.resize(got);
  return out;
}

// Bytes up to and including `end` (an HTTP head: "\r\n\r\n"), read one at a time so that
// nothing after it is taken; what came when the stream ended first.
inline std::string ReadThrough(RawSocket peer, const std::string& end, int timeout_ms = 10000) {
  std::string text;
  char c = 0;
  while (text.size() < end.size() || text.compare(text.size() - end.size(), end.size(), end)) {
    if (!RawWaitReadable(peer, timeout_ms) || RawRecv(peer, &c, 1) != 1) break;
    text.push_back(c);
  }
  return text;
}

inline bool SendText(RawSocket peer, const std::string& text) {
  return RawSend(peer, text.data(), text.size()) == static_cast<int>(text.size());
}

inline bool SendBytes(RawSocket peer, const std::vector<uint8_t>& bytes) {
  return RawSend(peer, bytes.data(), bytes.size()) == static_cast<int>(bytes.size());
}

// Whether the peer has closed: the stream ends within timeout_ms.
inline bool Ended(RawSocket peer, int timeout_ms = 10000) {
  char c = 0;
  return RawWaitReadable(peer, timeout_ms) && RawRecv(peer, &c, 1) <= 0;
}

}  // namespace net_test
