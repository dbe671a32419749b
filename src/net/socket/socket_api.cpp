#include "net/socket/socket_api.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <vector>

#include "net/socket/socket_system.h"
#include "platform/log/kyblog.h"

namespace {
constexpr const char* kTag = "kybnet";
constexpr uint32_t kHostNameSize = 256;
constexpr uint32_t kBroadcastAddress = 0xFFFFFFFF;

// Winsock refuses every call until the host has started it; say so plainly, since the
// library is not allowed to start it itself.
void NoteIfNotStarted(int error) {
  if (netsys::Kind(error) == SocketErrorKind::kNotStarted) {
    kyblog(1, kTag, __LINE__,
           "Winsock is not started: the host must call WSAStartup before using the library");
  }
}

bool HasPrefix(const std::string& text, const char* prefix) {
  return text.compare(0, std::strlen(prefix), prefix) == 0;
}

bool NameText(bool peer, SocketHandle handle, char* text, uint16_t* port) {
  if (handle == kNoSocket || !text || !port) return false;
  uint32_t address = 0;
  const bool ok =
      peer ? netsys::PeerName(handle, &address, port) : netsys::LocalName(handle, &address, port);
  return ok && kybnet_addrtostring(AddressFamily::kIPv4, &address, text) != nullptr;
}

// Raises the buffer when the system's value is smaller; the value read back afterwards.
int32_t Raise(SocketHandle handle, netsys::Option option, uint32_t size) {
  int32_t now = 0;
  if (!netsys::GetOption(handle, option, &now)) return 0;
  if (now >= 0 && static_cast<uint32_t>(now) < size) {
    netsys::SetOption(handle, option, static_cast<int32_t>(size));
    if (!netsys::GetOption(handle, option, &now)) return 0;
  }
  return now;
}
}  // namespace

uint32_t ChooseLocalAddress(std::span<const uint32_t> addresses) {
  for (uint32_t address : addresses) {
    const std::string text = DottedText(address);
    if (HasPrefix(text, "0") || HasPrefix(text, "169") || HasPrefix(text, "127")) continue;
    return address;
  }
  return addresses.empty() ? 0 : addresses.front();
}

uint32_t kybnet_getlocalip() {
  char name[kHostNameSize] = {};
  if (!netsys::HostName(name, sizeof name)) {
    NoteIfNotStarted(netsys::LastError());
    return 0;
  }
  std::vector<uint32_t> addresses;
  if (!netsys::Resolve(name, false, &addresses)) return 0;
  return ChooseLocalAddress(addresses);
}

const char* kybnet_addrtostring(AddressFamily family, const void* raw, char* out) {
  if (!raw || !out) return nullptr;
  if (!netsys::AddressText(family, raw, out, kAddressTextSize)) return nullptr;
  return out;
}

uint32_t kybnet_getaddrinfo(const char* host) {
  // Winsock reads an empty name as this computer; it names nothing here.
  if (!host || !*host) return 0;
  std::vector<uint32_t> addresses;
  if (!netsys::Resolve(host, true, &addresses)) {
    NoteIfNotStarted(netsys::LastError());
    return 0;
  }
  return addresses.empty() ? 0 : addresses.front();
}

bool ParseDottedQuad(const char* text, uint32_t* address) {
  if (!text || !address) return false;
  uint8_t parts[4];
  const char* at = text;
  for (int i = 0; i < 4; ++i) {
    if (i > 0 && *at++ != '.') return false;
    uint32_t value = 0;
    int digits = 0;
    while (*at >= '0' && *at <= '9' && digits < 4) {
      value = value * 10 + static_cast<uint32_t>(*at++ - '0');
      ++digits;
    }
    if (digits == 0 || digits > 3 || value > 255) return false;
    parts[i] = static_cast<uint8_t>(value);
  }
  if (*at != '\0') return false;
  // Network order: the first part is the first byte in memory.
  std::memcpy(address, parts, sizeof parts);
  return true;
}

std::string DottedText(uint32_t address) {
  uint8_t parts[4];
  std::memcpy(parts, &address, sizeof parts);
  char text[16];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", parts[0], parts[1], parts[2], parts[3]);
  return text;
}

uint32_t kybnet_gethostbyname(const char* host) {
  if (!host) return 0;
  uint32_t address = 0;
  if (ParseDottedQuad(host, &address) && address != 0 && address != kBroadcastAddress) {
    return address;
  }
  address = kybnet_getaddrinfo(host);
  if (address != 0)
    kyblog(4, kTag, __LINE__, "kybnet_gethostbyname  %s", DottedText(address).c_str());
  return address;
}

namespace {
// Sockets made by kybsocket_create and not yet closed by kybsocket_close.
std::atomic<int64_t> g_open_sockets{0};
}  // namespace

SocketHandle kybsocket_create(bool tcp) {
  const SocketHandle handle = netsys::Open(tcp);
  if (handle == kNoSocket) {
    const int error = netsys::LastError();
    kyblog(1, kTag, __LINE__, "kybsocket_create error: kybsocket_isInvalid ");
    NoteIfNotStarted(error);
    return kNoSocket;
  }
  if (!netsys::SetNonBlocking(handle)) {
    kyblog(1, kTag, __LINE__, "kybsocket_create error: !setnonblock invalid ");
    netsys::Close(handle);
    return kNoSocket;
  }
  g_open_sockets.fetch_add(1, std::memory_order_relaxed);
  if (!tcp) netsys::SetOption(handle, netsys::Option::kBroadcast, 1);
  if (handle > kHighestSelectableHandle) {
    kyblog(1, kTag, __LINE__,
           "============= kybsocket_create error: kybsocket is overFlow :%lld ==================",
           static_cast<long long>(handle));
  }
  return handle;
}

bool kybsocket_close(SocketHandle handle) {
  if (handle == kNoSocket || !netsys::Close(handle)) return false;
  g_open_sockets.fetch_sub(1, std::memory_order_relaxed);
  return true;
}

int64_t kybsocket_opencount() { return g_open_sockets.load(std::memory_order_relaxed); }

bool kybsocket_getsndbuf(SocketHandle handle, int32_t* size) {
  return handle != kNoSocket && size &&
         netsys::GetOption(handle, netsys::Option::kSendBuffer, size);
}

bool kybsocket_getrcvbuf(SocketHandle handle, int32_t* size) {
  return handle != kNoSocket && size &&
         netsys::GetOption(handle, netsys::Option::kRecvBuffer, size);
}

bool kybsocket_setsndbuf(SocketHandle handle, uint32_t size) {
  return handle != kNoSocket &&
         netsys::SetOption(handle, netsys::Option::kSendBuffer, static_cast<int32_t>(size));
}

bool kybsocket_setrcvbuf(SocketHandle handle, uint32_t size) {
  return handle != kNoSocket &&
         netsys::SetOption(handle, netsys::Option::kRecvBuffer, static_cast<int32_t>(size));
}

int32_t kybsocket_raisesndbuf(SocketHandle handle, uint32_t size) {
  return handle == kNoSocket ? 0 : Raise(handle, netsys::Option::kSendBuffer, size);
}

int32_t kybsocket_raisercvbuf(SocketHandle handle, uint32_t size) {
  return handle == kNoSocket ? 0 : Raise(handle, netsys::Option::kRecvBuffer, size);
}

bool kybsocket_setnodelay(SocketHandle handle, bool on) {
  return handle != kNoSocket && netsys::SetOption(handle, netsys::Option::kNoDelay, on ? 1 : 0);
}

bool kybsocket_connect(SocketHandle handle, const char* host, uint16_t port) {
  const uint32_t address = kybnet_gethostbyname(host);
  if (address == 0) {
    kyblog(1, kTag, __LINE__, "kybsocket_connect dns[%s] fail", host ? host : "(null)");
    return false;
  }
  const std::string dotted = DottedText(address);
  if (dotted != host) {
    kyblog(3, kTag, __LINE__, "kybsocket_connect dns[%s->%s] ", host, dotted.c_str());
  }
  if (handle == kNoSocket) return false;
  const int error = netsys::Connect(handle, address, port);
  return error == 0 || netsys::Kind(error) == SocketErrorKind::kWouldBlock;
}

bool kybsocket_connecterror(SocketHandle handle, int* error) {
  int32_t value = 0;
  if (handle == kNoSocket || !error ||
      !netsys::GetOption(handle, netsys::Option::kPendingError, &value)) {
    return false;
  }
  *error = value;
  return true;
}

bool kybsocket_bind(SocketHandle handle, uint32_t address, uint16_t port) {
  return handle != kNoSocket && netsys::Bind(handle, address, port);
}

bool kybsocket_getpeernamestr(SocketHandle handle, char* text, uint16_t* port) {
  return NameText(true, handle, text, port);
}

bool kybsocket_getsocknamestr(SocketHandle handle, char* text, uint16_t* port) {
  return NameText(false, handle, text, port);
}

bool kybsocket_getsockname(SocketHandle handle, uint32_t* address, uint16_t* port) {
  return handle != kNoSocket && address && port && netsys::LocalName(handle, address, port);
}

bool kybsocket_getpeername(SocketHandle handle, uint32_t* address, uint16_t* port) {
  return handle != kNoSocket && address && port && netsys::PeerName(handle, address, port);
}

int32_t kybsocket_send(SocketHandle handle, const uint8_t* data, uint32_t len) {
  if (handle == kNoSocket || !data || len == 0) return -1;
  return netsys::Send(handle, data, len);
}

int32_t kybsocket_recv(SocketHandle handle, uint8_t* buffer, uint32_t len) {
  if (handle == kNoSocket || !buffer || len == 0) return -1;
  return netsys::Receive(handle, buffer, len, false);
}

int32_t kybsocket_peek(SocketHandle handle, uint8_t* buffer, uint32_t len) {
  if (handle == kNoSocket || !buffer || len == 0) return -1;
  return netsys::Receive(handle, buffer, len, true);
}

uint32_t kybsocket_pending(SocketHandle handle) {
  uint32_t bytes = 0;
  if (handle == kNoSocket || !netsys::Pending(handle, &bytes)) return 0;
  return bytes;
}

int32_t kybsocket_sendto(SocketHandle handle, const uint8_t* data, uint32_t len,
                         const char* address, uint16_t port) {
  if (!address) return 0;
  return kybsocket_sendtoip(handle, data, len, kybnet_gethostbyname(address), port);
}

int32_t kybsocket_sendtoip(SocketHandle handle, const uint8_t* data, uint32_t len, uint32_t address,
                           uint16_t port) {
  if (handle == kNoSocket || !data || len == 0 || address == 0 || port == 0) return 0;
  return netsys::SendTo(handle, data, len, address, port);
}

int32_t kybsocket_recvfrom(SocketHandle handle, uint8_t* buffer, uint32_t len, uint32_t* address,
                           uint16_t* port) {
  if (handle == kNoSocket || !buffer || len == 0) return 0;
  uint32_t from = 0;
  uint16_t from_port = 0;
  const int32_t n = netsys::ReceiveFrom(handle, buffer, len, &from, &from_port);
  if (n > 0) {
    if (address) *address = from;
    if (port) *port = from_port;
  }
  return n;
}

int kybsocket_lasterror() { return netsys::LastError(); }

SocketErrorKind kybsocket_errorkind(int error) { return netsys::Kind(error); }
