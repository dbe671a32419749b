// The bytes of SOCKS version 5 (RFC 1928) with the username/password sub-negotiation
// (RFC 1929): the client's messages, a reader for each of the proxy's replies, and the UDP
// request header that wraps every datagram sent through a relay.
//
// The readers take bytes only up to the end of their reply, so a reply may arrive in parts
// and the bytes after it stay in the stream. Only IPv4 bound and relay addresses are
// accepted.
//
// Plain values and functions; no threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

inline constexpr uint8_t kSocksVersion = 5;
inline constexpr uint8_t kSocksCommandConnect = 1;
inline constexpr uint8_t kSocksCommandUdpAssociate = 3;
inline constexpr uint8_t kSocksMethodNone = 0;
inline constexpr uint8_t kSocksMethodPassword = 2;
inline constexpr uint8_t kSocksAddressIPv4 = 1;
inline constexpr uint8_t kSocksAddressName = 3;
// A user name, password or host name travels with a one-byte length.
inline constexpr size_t kMaxSocksField = 255;
// The UDP header in front of an IPv4 destination.
inline constexpr size_t kSocksUdpIPv4Header = 10;

// 05 01 and the offered method.
std::vector<uint8_t> Socks5Greeting(uint8_t method);
// 01, the user name and the password with their lengths; nothing when either is too long.
std::optional<std::vector<uint8_t>> Socks5PasswordRequest(const std::string& user,
                                                          const std::string& password);
// CONNECT to a dotted quad (address type 1) or a host name (type 3); nothing for a host that
// can't be sent.
std::optional<std::vector<uint8_t>> Socks5ConnectRequest(const std::string& host, uint16_t port);
// UDP ASSOCIATE from 0.0.0.0 and the given local port.
std::vector<uint8_t> Socks5AssociateRequest(uint16_t local_port);

// Reads one reply of the proxy.
class Socks5ReplyReader {
 public:
  enum class Kind {
    kMethod,   // 05 and the offered method
    kAuth,     // two bytes, the second 0
    kCommand,  // 05 00 00 01, a 4-byte address and a big-endian port
  };
  enum class State { kIncomplete, kAccepted, kRefused };

  void Reset(Kind kind, uint8_t offered_method = kSocksMethodNone);
  // How many bytes the next read may take without going beyond the reply.
  uint32_t wanted() const;
  // Takes bytes from the front of `bytes` while the reply lasts; answers how many it took.
  size_t Feed(std::span<const uint8_t> bytes);
  State state() const { return state_; }
  // The reply's address (network order) and port, once a command reply is accepted.
  uint32_t address() const { return address_; }
  uint16_t port() const { return port_; }

 private:
  uint32_t Length() const;
  void Judge();

  Kind kind_ = Kind::kMethod;
  uint8_t offered_method_ = kSocksMethodNone;
  uint8_t bytes_[kSocksUdpIPv4Header] = {};
  uint32_t held_ = 0;
  State state_ = State::kIncomplete;
  uint32_t address_ = 0;
  uint16_t port_ = 0;
};

// The UDP request header for a destination given by address (network order) or, when
// `name` is set, by host name; the broadcast address travels as its dotted text. Nothing for
// a name that can't be sent.
std::optional<std::vector<uint8_t>> Socks5UdpHeader(uint32_t address,
                                                    const std::optional<std::string>& name,
                                                    uint16_t port);

struct Socks5Datagram {
  uint32_t address = 0;  // of the peer behind the relay, network order
  uint16_t port = 0;
  std::span<const uint8_t> payload;
};
// A datagram from the relay: more than 10 bytes, no fragment, an IPv4 address.
std::optional<Socks5Datagram> ParseSocks5Datagram(std::span<const uint8_t> datagram);
