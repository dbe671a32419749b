// The system calls under the socket functions of socket_api.h, one per call, in Winsock
// (win/) and BSD sockets (posix/). Only socket_api.cpp calls them: it adds the argument
// checks and the log lines that both systems share.
//
// Failures answer false or -1 and leave the error in LastError(). Any thread.
#pragma once

#include <cstdint>
#include <vector>

#include "net/socket/socket_api.h"

namespace netsys {

enum class Option { kSendBuffer, kRecvBuffer, kNoDelay, kBroadcast, kPendingError };

SocketHandle Open(bool tcp);
bool SetNonBlocking(SocketHandle handle);
bool Close(SocketHandle handle);
bool GetOption(SocketHandle handle, Option option, int32_t* value);
bool SetOption(SocketHandle handle, Option option, int32_t value);
// 0 when connected, else the error; an error of kind kWouldBlock means under way.
int Connect(SocketHandle handle, uint32_t address, uint16_t port);
bool Bind(SocketHandle handle, uint32_t address, uint16_t port);
bool LocalName(SocketHandle handle, uint32_t* address, uint16_t* port);
bool PeerName(SocketHandle handle, uint32_t* address, uint16_t* port);
int32_t Send(SocketHandle handle, const uint8_t* data, uint32_t len);
int32_t Receive(SocketHandle handle, uint8_t* buffer, uint32_t len, bool peek);
bool Pending(SocketHandle handle, uint32_t* bytes);
int32_t SendTo(SocketHandle handle, const uint8_t* data, uint32_t len, uint32_t address,
               uint16_t port);
int32_t ReceiveFrom(SocketHandle handle, uint8_t* buffer, uint32_t len, uint32_t* address,
                    uint16_t* port);

// The host name, zero-terminated, in `out` of `size` bytes.
bool HostName(char* out, uint32_t size);
// The IPv4 addresses the resolver gives for the host, in its order. `udp_hint` asks as the
// name lookup of a datagram socket does.
bool Resolve(const char* host, bool udp_hint, std::vector<uint32_t>* addresses);
bool AddressText(AddressFamily family, const void* raw, char* out, uint32_t size);

int LastError();
SocketErrorKind Kind(int error);

}  // namespace netsys
