// Reply frames written by hand, byte by byte from the frame's description, for the tests of the
// decoder and of the IM channel.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/crypto/tea.h"

namespace sso_test {

inline constexpr const char* kKeyHex = "0f1e2d3c4b5a69788796a5b4c3d2e1f0";
inline constexpr std::array<uint8_t, 16> kKey = {0x0f, 0x1e, 0x2d, 0x3c, 0x4b, 0x5a, 0x69, 0x78,
                                                 0x87, 0x96, 0xa5, 0xb4, 0xc3, 0xd2, 0xe1, 0xf0};

inline void Be32(std::string& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(value >> shift));
}
inline void Block32(std::string& out, const std::string& data) {
  Be32(out, static_cast<uint32_t>(data.size() + 4));
  out += data;
}

// The inner reply: head length, reserved, reply word, reply text, command, cookie, second word,
// body.
inline std::string InnerReply(const std::string& body, const std::string& command = "cmd") {
  std::string inner;
  Be32(inner, 0);
  Be32(inner, 0);
  Be32(inner, 0);
  Block32(inner, "");
  Block32(inner, command);
  Block32(inner, "");
  Be32(inner, 0);
  Block32(inner, body);
  return inner;
}

inline std::string Encipher(const std::string& plain) {
  std::vector<uint8_t> out(TeaPaddedLength(plain.size()));
  const size_t n =
      TeaEncryptPadded2({reinterpret_cast<const uint8_t*>(plain.data()), plain.size()}, kKey, out);
  return std::string(reinterpret_cast<const char*>(out.data()), n);
}

// The outer reply: total length, 2000, 2, 30, the identifier block and the cipher text.
inline std::string OuterReply(const std::string& cipher, const std::string& identifier = "42") {
  std::string frame;
  Be32(frame, static_cast<uint32_t>(14 + identifier.size() + cipher.size()));
  Be32(frame, 2000);
  frame.push_back(2);
  frame.push_back(30);
  Block32(frame, identifier);
  frame += cipher;
  return frame;
}

inline std::string ReplyFrame(const std::string& body) {
  return OuterReply(Encipher(InnerReply(body)));
}

inline std::string SettingsWithKey(const std::string& hosts_json = "{}") {
  return std::string(R"({"keys": {"sso": ")") + kKeyHex + R"("}, "hosts": )" + hosts_json + "}";
}

}  // namespace sso_test
