// Protobuf bytes spelt out by hand on the test side (varints and length-delimited fields), and
// the PB frames around them; and a reader of the few fields the tests look at in the client's
// frames. Independent of the library's message code.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "room/support/frame_bytes.h"

namespace room_test {

class Pb {
 public:
  Pb& Varint(uint32_t field, uint64_t value) {
    Key(field, 0);
    Raw(value);
    return *this;
  }
  Pb& Signed(uint32_t field, int32_t value) {
    return Varint(field, static_cast<uint64_t>(static_cast<int64_t>(value)));
  }
  Pb& Bytes(uint32_t field, const std::vector<uint8_t>& bytes) {
    Key(field, 2);
    Raw(bytes.size());
    out_.insert(out_.end(), bytes.begin(), bytes.end());
    return *this;
  }
  Pb& Message(uint32_t field, const Pb& inner) { return Bytes(field, inner.out_); }
  const std::vector<uint8_t>& bytes() const { return out_; }

 private:
  void Key(uint32_t field, uint32_t type) { Raw((uint64_t{field} << 3) | type); }
  void Raw(uint64_t v) {
    while (v >= 0x80) {
      out_.push_back(static_cast<uint8_t>(v | 0x80));
      v >>= 7;
    }
    out_.push_back(static_cast<uint8_t>(v));
  }
  std::vector<uint8_t> out_;
};

// The fields of one message: varints by number, length-delimited fields by number (last wins).
struct PbFields {
  std::map<uint32_t, uint64_t> varints;
  std::map<uint32_t, std::vector<uint8_t>> bytes;
};
inline bool ParsePb(const std::vector<uint8_t>& in, PbFields* out) {
  size_t at = 0;
  auto raw = [&](uint64_t* v) {
    *v = 0;
    for (int shift = 0; shift < 64 && at < in.size(); shift += 7) {
      const uint8_t b = in[at++];
      *v |= uint64_t{static_cast<uint8_t>(b & 0x7F)} << shift;
      if (!(b & 0x80)) return true;
    }
    return false;
  };
  while (at < in.size()) {
    uint64_t key = 0, value = 0;
    if (!raw(&key)) return false;
    const auto field = static_cast<uint32_t>(key >> 3);
    switch (key & 7) {
      case 0:
        if (!raw(&value)) return false;
        out->varints[field] = value;
        break;
      case 2:
        if (!raw(&value) || at + value > in.size()) return false;
        out->bytes[field].assign(in.begin() + static_cast<long>(at),
                                 in.begin() + static_cast<long>(at + value));
        at += value;
        break;
      case 5:
        if (at + 4 > in.size()) return false;
        at += 4;
        break;
      case 1:
        if (at + 8 > in.size()) return false;
        at += 8;
        break;
      default:
        return false;
    }
  }
  return true;
}

// A PB frame the client wrote: its AccessHead fields and its body envelope.
struct PbRequest {
  PbFields head;  // the AccessHead
  PbFields body;  // the GroupVideoBodyReq
  uint32_t sequence() const { return static_cast<uint32_t>(head.varints.at(1)); }
  uint32_t sub_command() const { return static_cast<uint32_t>(head.varints.at(2)); }
};
inline bool ParsePbFrame(const std::vector<uint8_t>& f, PbRequest* out) {
  if (f.size() < 10 || f[0] != 0x28 || f.back() != 0x29) return false;
  const uint32_t h = Get32(f, 1), b = Get32(f, 5);
  if (10 + uint64_t{h} + b != f.size()) return false;
  PbFields group;
  if (!ParsePb({f.begin() + 9, f.begin() + 9 + h}, &group) || !group.bytes.count(2)) return false;
  if (!ParsePb(group.bytes[2], &out->head) || !out->head.varints.count(1) ||
      !out->head.varints.count(2)) {
    return false;
  }
  return ParsePb({f.begin() + 9 + h, f.end() - 1}, &out->body);
}

// A PB frame from the server: the head carries sequence, sub-command, uin, room and result.
inline std::vector<uint8_t> PbFrame(uint32_t sequence, uint32_t sub_command, uint64_t uin,
                                    uint32_t room_id, int32_t result, const Pb& body) {
  Pb access;
  access.Varint(1, sequence).Varint(2, sub_command).Varint(3, uin).Varint(4, room_id);
  access.Signed(11, result);
  Pb head;
  head.Varint(1, 1).Message(2, access);
  std::vector<uint8_t> f{0x28};
  Put32(f, static_cast<uint32_t>(head.bytes().size()));
  Put32(f, static_cast<uint32_t>(body.bytes().size()));
  f.insert(f.end(), head.bytes().begin(), head.bytes().end());
  f.insert(f.end(), body.bytes().begin(), body.bytes().end());
  f.push_back(0x29);
  return f;
}

}  // namespace room_test
