// The test side of every loopback exchange: plain blocking sockets written apart from the
// library, so that a mistake in the library's socket layer cannot cancel itself out.
// Everything binds to 127.0.0.1 with a port the system chooses.
#pragma once

#include <cstddef>
#include <cstdint>

namespace net_test {

using RawSocket = int64_t;
inline constexpr RawSocket kNoRaw = -1;
// 127.0.0.1 in network order, as the library keeps addresses.
uint32_t LoopbackAddress();

// A listening socket; its port through `port`. With a backlog of 0 the first connection is
// queued and the ones after it wait, unanswered, until it is accepted.
RawSocket RawListen(uint16_t* port, int backlog = 16);
// Accepts one connection within timeout_ms; kNoRaw on time-out.
RawSocket RawAccept(RawSocket listener, int timeout_ms);
// A blocking connection to 127.0.0.1:port.
RawSocket RawConnect(uint16_t port);
// A datagram socket bound to 127.0.0.1; its port through `port`.
RawSocket RawUdp(uint16_t* port);

// True when a receive would not block (bytes, end of stream or an error) within timeout_ms.
bool RawWaitReadable(RawSocket socket, int timeout_ms);
// Blocking sends and receives; bytes moved, or -1.
int RawSend(RawSocket socket, const void* data, size_t len);
int RawRecv(RawSocket socket, void* buffer, size_t len);
int RawSendTo(RawSocket socket, uint16_t port, const void* data, size_t len);
int RawRecvFrom(RawSocket socket, void* buffer, size_t len, uint16_t* from_port);
void RawSetReceiveBuffer(RawSocket socket, int bytes);
// Closes at once with a reset instead of an orderly end.
void RawAbort(RawSocket socket);
void RawClose(RawSocket socket);

}  // namespace net_test
