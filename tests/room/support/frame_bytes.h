// Signalling frames spelt out field by field on the test side, and the fields of the request
// frames that the client writes, read the same way: a mistake in the library's coder cannot
// cancel itself out here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace room_test {

inline void Put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}
inline void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}
inline void Put64(std::vector<uint8_t>& out, uint64_t v) {
  Put32(out, static_cast<uint32_t>(v >> 32));
  Put32(out, static_cast<uint32_t>(v));
}
inline uint32_t Get32(const std::vector<uint8_t>& in, size_t at) {
  return (uint32_t{in[at]} << 24) | (uint32_t{in[at + 1]} << 16) | (uint32_t{in[at + 2]} << 8) |
         in[at + 3];
}
inline uint16_t Get16(const std::vector<uint8_t>& in, size_t at) {
  return static_cast<uint16_t>((in[at] << 8) | in[at + 1]);
}
inline uint64_t Get64(const std::vector<uint8_t>& in, size_t at) {
  return (uint64_t{Get32(in, at)} << 32) | Get32(in, at + 4);
}

// The fields of a request frame (0x02 ... 0x03) written by the client.
struct Request {
  uint32_t sequence = 0;
  uint16_t sub_command = 0;
  uint64_t uin = 0;
  uint32_t room_id = 0;
  uint32_t context = 0;
  std::vector<uint8_t> key;
  std::vector<uint8_t> body;
};
inline bool ParseRequest(const std::vector<uint8_t>& f, Request* out) {
  if (f.size() < 27 || f[0] != 0x02 || f.back() != 0x03 || Get16(f, 1) != f.size()) return false;
  out->sequence = Get32(f, 3);
  out->sub_command = Get16(f, 7);
  out->uin = Get64(f, 9);
  out->room_id = Get32(f, 17);
  out->context = Get32(f, 21);
  const size_t k = f[25];
  if (26 + k + 1 > f.size()) return false;
  out->key.assign(f.begin() + 26, f.begin() + 26 + static_cast<long>(k));
  out->body.assign(f.begin() + 26 + static_cast<long>(k), f.end() - 1);
  return true;
}

// A reply frame: start, length, sequence, sub-command, uin, RetCode, text, body, end.
inline std::vector<uint8_t> Reply(uint32_t sequence, uint16_t sub_command, uint64_t uin,
                                  int32_t ret_code, const std::vector<uint8_t>& body,
                                  const std::string& text = "") {
  std::vector<uint8_t> f{0x02, 0, 0};
  Put32(f, sequence);
  Put16(f, sub_command);
  Put64(f, uin);
  Put32(f, static_cast<uint32_t>(ret_code));
  Put16(f, static_cast<uint16_t>(text.size()));
  f.insert(f.end(), text.begin(), text.end());
  f.insert(f.end(), body.begin(), body.end());
  f.push_back(0x03);
  f[1] = static_cast<uint8_t>(f.size() >> 8);
  f[2] = static_cast<uint8_t>(f.size());
  return f;
}

// A push frame: start, length, sequence, sub-command, uin, room id, body, end.
inline std::vector<uint8_t> PushFrame(uint32_t sequence, uint16_t sub_command, uint64_t uin,
                                      uint32_t room_id, const std::vector<uint8_t>& body) {
  std::vector<uint8_t> f{0x02, 0, 0};
  Put32(f, sequence);
  Put16(f, sub_command);
  Put64(f, uin);
  Put32(f, room_id);
  f.insert(f.end(), body.begin(), body.end());
  f.push_back(0x03);
  f[1] = static_cast<uint8_t>(f.size() >> 8);
  f[2] = static_cast<uint8_t>(f.size());
  return f;
}

// A downlink stream frame 0x18 of a member.
inline std::vector<uint8_t> StreamFrame(uint32_t sequence, uint64_t member, uint32_t room_id,
                                        uint32_t context, uint32_t tick,
                                        const std::vector<uint8_t>& data) {
  std::vector<uint8_t> f{0x02, 0, 0};
  Put32(f, sequence);
  Put16(f, 0x18);
  Put64(f, member);
  Put32(f, room_id);
  Put32(f, context);
  Put32(f, tick);
  f.insert(f.end(), data.begin(), data.end());
  f.push_back(0x03);
  f[1] = static_cast<uint8_t>(f.size() >> 8);
  f[2] = static_cast<uint8_t>(f.size());
  return f;
}

// A UDT header frame of version 2 (64-bit user number, 64-bit tick, no sub type, counter or
// extension) or version 1 (the sequence repeated, 32-bit user number, 32-bit tick).
inline std::vector<uint8_t> UdtFrame(bool v2, uint32_t sequence, uint16_t sub_command, uint64_t uin,
                                     uint32_t room_id, uint32_t context,
                                     const std::vector<uint8_t>& body) {
  std::vector<uint8_t> f{0x02, 0, 0};
  Put32(f, sequence);
  Put16(f, sub_command);
  if (v2) {
    Put64(f, uin);
  } else {
    Put32(f, sequence);
    Put32(f, static_cast<uint32_t>(uin));
  }
  Put32(f, room_id);
  Put32(f, context);
  Put16(f, 0x1234);
  if (v2) {
    Put64(f, 0x1234);
    f.push_back(0);
    Put32(f, 0);
    Put16(f, 0);
  } else {
    Put32(f, 0x1234);
  }
  f.insert(f.end(), body.begin(), body.end());
  f.push_back(0x03);
  f[1] = static_cast<uint8_t>(f.size() >> 8);
  f[2] = static_cast<uint8_t>(f.size());
  return f;
}

}  // namespace room_test
