// Loopback sockets for the tests of the socket event registry, on either system.
#pragma once

#include "platform/os/socket_wait.h"

namespace task_test {

// A connected pair of stream sockets. False when the system refused.
bool MakeSocketPair(KybSocket* a, KybSocket* b);
void CloseSocket(KybSocket socket);
// Writes one byte; true when it was taken.
bool SendByte(KybSocket socket);
// Reads what is there (the socket is non-blocking); the number of bytes read.
int Drain(KybSocket socket);
// A handle value that is no open socket.
KybSocket NotASocket();

}  // namespace task_test
