// The plain socket functions under every socket of the transport: IPv4 names and addresses,
// and non-blocking stream and datagram handles. Every call returns at once.
//
// Addresses are IPv4 only. A 32-bit address is kept in network byte order, as the socket API
// stores it; a port is kept in host order and converted here. Log lines carry the tag "kybnet".
//
// On Windows the host process must have started Winsock (WSAStartup) before the library opens
// any socket; the library never starts or stops it. A call that fails because it was not
// started logs exactly that.
//
// Stateless; any thread may call these functions. A handle itself belongs to whoever made it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

// A socket handle of either system; kNoSocket when there is none.
using SocketHandle = int64_t;
inline constexpr SocketHandle kNoSocket = -1;

// Room for an address text with its terminating zero (an IPv6 text fits).
inline constexpr size_t kAddressTextSize = 65;
// Handles above this are logged as an overflow of the select loop's sets.
inline constexpr SocketHandle kHighestSelectableHandle = 1023;

enum class AddressFamily { kIPv4, kIPv6 };

// What went wrong in the last socket call, as far as the transport tells errors apart.
enum class SocketErrorKind {
  kNone,
  kWouldBlock,   // nothing to read, no room to write, or a connect under way
  kInterrupted,  // the call was interrupted; try again
  kRefused,      // refused or reset by the peer, also an earlier datagram reported refused
  kMessageSize,  // a datagram larger than the buffer or the path
  kNetUnreachable,
  kHostUnreachable,
  kBadHandle,      // the handle is closed
  kNotSocket,      // the handle is no socket
  kWrongProtocol,  // the handle is a socket of another kind
  kNotStarted,     // Winsock has not been started by the host
  kOther,
};

// The IPv4 address of this host that peers most likely reach (see ChooseLocalAddress); 0 when
// the host name or its addresses can't be had.
uint32_t kybnet_getlocalip();
// The first address whose dotted text does not begin with "0", "169" or "127"; the first of
// the list when none qualifies; 0 for an empty list.
uint32_t ChooseLocalAddress(std::span<const uint32_t> addresses);

// The text of a raw address (4 or 16 bytes), port not shown, in `out` of kAddressTextSize
// bytes. Null for a failure.
const char* kybnet_addrtostring(AddressFamily family, const void* raw, char* out);
// The first IPv4 address the system resolver gives for the host; 0 when none (also for an
// empty text).
uint32_t kybnet_getaddrinfo(const char* host);
// The dotted-quad value of the text when it is neither 0 nor 255.255.255.255, otherwise the
// resolver's answer; 0 when unresolved or null.
uint32_t kybnet_gethostbyname(const char* host);

// Strict dotted quad: four decimal parts of 0 to 255. The address in network order.
bool ParseDottedQuad(const char* text, uint32_t* address);
// "a.b.c.d" of an address in network order.
std::string DottedText(uint32_t address);

// A new non-blocking IPv4 socket (stream or datagram; datagram sockets may broadcast), or
// kNoSocket.
SocketHandle kybsocket_create(bool tcp);
bool kybsocket_close(SocketHandle handle);
// The sockets that kybsocket_create made and kybsocket_close has not closed yet, in the whole
// process: what a finished connection must leave unchanged.
int64_t kybsocket_opencount();
bool kybsocket_getsndbuf(SocketHandle handle, int32_t* size);
bool kybsocket_getrcvbuf(SocketHandle handle, int32_t* size);
bool kybsocket_setsndbuf(SocketHandle handle, uint32_t size);
bool kybsocket_setrcvbuf(SocketHandle handle, uint32_t size);
// Raises a buffer to `size` when the system's value is smaller; answers the value read back
// (0 when it can't be read).
int32_t kybsocket_raisesndbuf(SocketHandle handle, uint32_t size);
int32_t kybsocket_raisercvbuf(SocketHandle handle, uint32_t size);
bool kybsocket_setnodelay(SocketHandle handle, bool on);
// Starts a connection to kybnet_gethostbyname(host); true when it is made or under way.
bool kybsocket_connect(SocketHandle handle, const char* host, uint16_t port);
// The error of a connect that has finished (SO_ERROR): 0 when it succeeded. False when the
// option can't be read.
bool kybsocket_connecterror(SocketHandle handle, int* error);
bool kybsocket_bind(SocketHandle handle, uint32_t address, uint16_t port);
bool kybsocket_getpeernamestr(SocketHandle handle, char* text, uint16_t* port);
bool kybsocket_getsocknamestr(SocketHandle handle, char* text, uint16_t* port);
bool kybsocket_getsockname(SocketHandle handle, uint32_t* address, uint16_t* port);
bool kybsocket_getpeername(SocketHandle handle, uint32_t* address, uint16_t* port);
// One send (never raising a broken-pipe signal); bytes taken or -1.
int32_t kybsocket_send(SocketHandle handle, const uint8_t* data, uint32_t len);
// One receive; bytes received, 0 at the end of the stream, or -1.
int32_t kybsocket_recv(SocketHandle handle, uint8_t* buffer, uint32_t len);
// The same without taking the bytes off the stream.
int32_t kybsocket_peek(SocketHandle handle, uint8_t* buffer, uint32_t len);
// Bytes that a receive would get now (FIONREAD); 0 without a handle.
uint32_t kybsocket_pending(SocketHandle handle);
// One datagram; bytes sent or -1. 0 without sending when the handle is kNoSocket, the data or
// address is null or 0, or len or port is 0.
int32_t kybsocket_sendto(SocketHandle handle, const uint8_t* data, uint32_t len,
                         const char* address, uint16_t port);
int32_t kybsocket_sendtoip(SocketHandle handle, const uint8_t* data, uint32_t len, uint32_t address,
                           uint16_t port);
// One datagram; bytes received (the sender filled in when at least 1 byte came) or -1. 0 when
// the handle is kNoSocket, the buffer null or len 0.
int32_t kybsocket_recvfrom(SocketHandle handle, uint8_t* buffer, uint32_t len, uint32_t* address,
                           uint16_t* port);

// The system's error number of the calling thread's last socket call, and its kind.
int kybsocket_lasterror();
SocketErrorKind kybsocket_errorkind(int error);
