#include "net/proxy/socks5_messages.h"

#include <algorithm>
#include <cstring>

#include "net/proxy/proxy_settings.h"
#include "net/socket/socket_api.h"
#include "platform/pack/byte_order.h"

namespace {
constexpr uint8_t kPasswordVersion = 1;
constexpr uint8_t kReplySucceeded = 0;
constexpr uint32_t kBroadcastAddress = 0xFFFFFFFF;

void PutPort(std::vector<uint8_t>* out, uint16_t port) {
  out->push_back(static_cast<uint8_t>(port >> 8));
  out->push_back(static_cast<uint8_t>(port));
}

void PutAddress(std::vector<uint8_t>* out, uint32_t address) {
  uint8_t raw[4];
  std::memcpy(raw, &address, sizeof raw);  // network order: as the bytes go
  out->insert(out->end(), raw, raw + sizeof raw);
}

void PutName(std::vector<uint8_t>* out, const std::string& name) {
  out->push_back(kSocksAddressName);
  out->push_back(static_cast<uint8_t>(name.size()));
  out->insert(out->end(), name.begin(), name.end());
}
}  // namespace

std::vector<uint8_t> Socks5Greeting(uint8_t method) { return {kSocksVersion, 1, method}; }

std::optional<std::vector<uint8_t>> Socks5PasswordRequest(const std::string& user,
                                                          const std::string& password) {
  if (user.size() > kMaxSocksField || password.size() > kMaxSocksField) return std::nullopt;
  std::vector<uint8_t> out{kPasswordVersion, static_cast<uint8_t>(user.size())};
  out.insert(out.end(), user.begin(), user.end());
  out.push_back(static_cast<uint8_t>(password.size()));
  out.insert(out.end(), password.begin(), password.end());
  return out;
}

std::optional<std::vector<uint8_t>> Socks5ConnectRequest(const std::string& host, uint16_t port) {
  std::vector<uint8_t> out{kSocksVersion, kSocksCommandConnect, 0};
  uint32_t address = 0;
  if (ParseDottedQuad(host.c_str(), &address)) {
    out.push_back(kSocksAddressIPv4);
    PutAddress(&out, address);
  } else {
    if (!IsSendableHost(host)) return std::nullopt;
    PutName(&out, host);
  }
  PutPort(&out, port);
  return out;
}

std::vector<uint8_t> Socks5AssociateRequest(uint16_t local_port) {
  std::vector<uint8_t> out{kSocksVersion, kSocksCommandUdpAssociate, 0, kSocksAddressIPv4};
  PutAddress(&out, 0);
  PutPort(&out, local_port);
  return out;
}

void Socks5ReplyReader::Reset(Kind kind, uint8_t offered_method) {
  *this = Socks5ReplyReader();
  kind_ = kind;
  offered_method_ = offered_method;
}

uint32_t Socks5ReplyReader::Length() const {
  return kind_ == Kind::kCommand ? static_cast<uint32_t>(kSocksUdpIPv4Header) : 2;
}

uint32_t Socks5ReplyReader::wanted() const {
  return state_ == State::kIncomplete ? Length() - held_ : 0;
}

size_t Socks5ReplyReader::Feed(std::span<const uint8_t> bytes) {
  size_t taken = 0;
  while (state_ == State::kIncomplete && taken < bytes.size()) {
    bytes_[held_++] = bytes[taken++];
    Judge();
  }
  return taken;
}

void Socks5ReplyReader::Judge() {
  switch (kind_) {
    case Kind::kMethod:
      if (held_ == 2) {
        state_ = bytes_[0] == kSocksVersion && bytes_[1] == offered_method_ ? State::kAccepted
                                                                            : State::kRefused;
      }
      return;
    case Kind::kAuth:
      if (held_ == 2) state_ = bytes_[1] == 0 ? State::kAccepted : State::kRefused;
      return;
    case Kind::kCommand: {
      // Refused as soon as a byte says so: a refusal need not be followed by the rest.
      static constexpr uint8_t kExpected[4] = {kSocksVersion, kReplySucceeded, 0,
                                               kSocksAddressIPv4};
      if (held_ <= 4 && bytes_[held_ - 1] != kExpected[held_ - 1]) {
        state_ = State::kRefused;
        return;
      }
      if (held_ == Length()) {
        std::memcpy(&address_, bytes_ + 4, sizeof address_);
        port_ = static_cast<uint16_t>(LoadBig(bytes_ + 8, 2));
        state_ = State::kAccepted;
      }
      return;
    }
  }
}

std::optional<std::vector<uint8_t>> Socks5UdpHeader(uint32_t address,
                                                    const std::optional<std::string>& name,
                                                    uint16_t port) {
  std::vector<uint8_t> out{0, 0, 0};
  if (name) {
    uint32_t parsed = 0;
    if (ParseDottedQuad(name->c_str(), &parsed) && parsed != kBroadcastAddress) {
      out.push_back(kSocksAddressIPv4);
      PutAddress(&out, parsed);
    } else {
      if (!IsSendableHost(*name)) return std::nullopt;
      PutName(&out, *name);
    }
  } else if (address != kBroadcastAddress) {
    out.push_back(kSocksAddressIPv4);
    PutAddress(&out, address);
  } else {
    PutName(&out, DottedText(address));
  }
  PutPort(&out, port);
  return out;
}

std::optional<Socks5Datagram> ParseSocks5Datagram(std::span<const uint8_t> datagram) {
  static constexpr uint8_t kPrefix[4] = {0, 0, 0, kSocksAddressIPv4};
  if (datagram.size() <= kSocksUdpIPv4Header ||
      !std::equal(kPrefix, kPrefix + 4, datagram.begin())) {
    return std::nullopt;
  }
  Socks5Datagram out;
  std::memcpy(&out.address, datagram.data() + 4, sizeof out.address);
  out.port = static_cast<uint16_t>(LoadBig(datagram.data() + 8, 2));
  out.payload = datagram.subspan(kSocksUdpIPv4Header);
  return out;
}
