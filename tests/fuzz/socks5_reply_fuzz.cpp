// The readers of a SOCKS5 proxy's replies and of relayed datagrams over fuzz bytes. The first
// byte chooses the reply kind, the offered method and the size of the chunks the rest arrives
// in. A reader must never take more than it asks for, never go beyond its reply, and accept
// only what the protocol allows; the datagram reader must accept exactly the IPv4,
// unfragmented form.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include "net/proxy/socks5_messages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::span<const uint8_t> input(data + 1, size - 1);
  const Socks5ReplyReader::Kind kind = static_cast<Socks5ReplyReader::Kind>(data[0] % 3);
  const uint8_t offered = (data[0] & 8) ? kSocksMethodPassword : kSocksMethodNone;
  const size_t chunk = 1 + (data[0] >> 4);

  Socks5ReplyReader reader;
  reader.Reset(kind, offered);
  const uint32_t length = kind == Socks5ReplyReader::Kind::kCommand ? 10 : 2;
  size_t taken = 0;
  while (taken < input.size() && reader.state() == Socks5ReplyReader::State::kIncomplete) {
    const uint32_t wanted = reader.wanted();
    if (wanted == 0 || taken + wanted > length) abort();
    const size_t n = std::min({chunk, input.size() - taken, static_cast<size_t>(wanted)});
    const size_t used = reader.Feed(input.subspan(taken, n));
    if (used == 0 || used > n) abort();
    taken += used;
  }
  if (taken > length) abort();
  if (reader.state() == Socks5ReplyReader::State::kAccepted) {
    if (taken != length) abort();
    const uint8_t* r = input.data();
    switch (kind) {
      case Socks5ReplyReader::Kind::kMethod:
        if (r[0] != kSocksVersion || r[1] != offered) abort();
        break;
      case Socks5ReplyReader::Kind::kAuth:
        if (r[1] != 0) abort();
        break;
      case Socks5ReplyReader::Kind::kCommand: {
        if (r[0] != 5 || r[1] != 0 || r[2] != 0 || r[3] != kSocksAddressIPv4) abort();
        uint32_t address = 0;
        std::memcpy(&address, r + 4, 4);
        if (reader.address() != address || reader.port() != (r[8] << 8 | r[9])) abort();
        break;
      }
    }
  }
  // A finished reply takes nothing more.
  if (reader.state() != Socks5ReplyReader::State::kIncomplete && reader.Feed(input) != 0) abort();

  const auto datagram = ParseSocks5Datagram(input);
  const bool valid = input.size() > kSocksUdpIPv4Header && input[0] == 0 && input[1] == 0 &&
                     input[2] == 0 && input[3] == kSocksAddressIPv4;
  if (datagram.has_value() != valid) abort();
  if (datagram && (datagram->payload.size() != input.size() - kSocksUdpIPv4Header ||
                   datagram->payload.data() != input.data() + kSocksUdpIPv4Header)) {
    abort();
  }
  return 0;
}
