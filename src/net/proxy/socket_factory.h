// The two socket factories of the command channels. They read the proxy settings and hand
// out a direct socket, one that tunnels through an HTTP proxy with CONNECT, or a SOCKS5 one;
// the caller sees only the socket interfaces and owns what it gets.
//
// Call them on the input/output thread that will own the socket.
#pragma once

#include <memory>

#include "net/socket/socket_interfaces.h"

// Null for an unknown proxy type, or a proxy without host or port.
std::unique_ptr<CKYBITCPCnnSocket> CreateTcpSocketByProxy();
// Direct also with an HTTP proxy, which carries no datagrams. Null as above.
std::unique_ptr<CKYBIUDPSocket> CreateUdpSocketByProxy();
