/*
 * Writes and reads the frames of both versions field by field and parses the bodies that have a
 * structure. Encoding takes the body from BodyOverride if the codec supplies one, otherwise from
 * the request record, and checks the total size before the first byte is written. Decoding reads
 * the header, takes what is left as body and end byte, and then calls the codec's ParseBody on the
 * record's body. A short read at either stage ends in Fail.
 */
#include "net/udt/wire/udt_codecs.h"

#include <span>
#include <type_traits>

namespace {

// The swap comes before the raw write, so a length of 300 (0x012C) goes out as 01 2C.
bool PutU16(CBIPack& pack, uint16_t value) { return pack.PutUInt16Raw(ToNetworkOrder16(value)); }

// Reads `n` bytes in place into `out`; false when too few remain or no copy can be had.
bool ReadRun(CBIPack& pack, uint32_t n, tag_bi_buf& out) {
  std::span<const uint8_t> run;
  if (!pack.GetBytesPtr(run, n)) return false;
  return out.Assign(run);
}

// The body (everything before the last byte) and the end byte.
bool ReadBodyAndEnd(CBIPack& pack, tag_bi_buf& body, uint8_t& end_byte) {
  const uint32_t remaining = pack.GetRemaining();
  // With 5 bytes left, 4 go to the body and 1 is the end byte. With 1 left the body is not
  // touched, and with none the read below fails.
  if (remaining > 1 && !ReadRun(pack, remaining - 1, body)) return false;
  return pack.GetUInt8(end_byte);
}

}  // namespace

void UDTCodecBase::EncodeBody() {
  const UDTCodecBaseEncode& r = request();
  const CBIBuffer* override_body = BodyOverride();
  const std::span<const uint8_t> body = override_body ? override_body->bytes() : r.body.bytes();
  // The 64-bit sum cannot wrap before the check. With 32 bytes of overhead, a body of 65503 bytes
  // just fits and one of 65504 fails.
  const uint64_t total = uint64_t{kUdtV1FrameOverhead} + body.size();
  if (total > kUdtMaxFrameBytes) {
    Fail();
    return;
  }
  CBIPack& w = writer();
  w.PutUInt8(r.start_byte);
  PutU16(w, static_cast<uint16_t>(total));
  w.PutUInt32(r.sequence);
  PutU16(w, r.sub_command);
  w.PutUInt32(r.sequence);  // version 1 repeats the sequence
  w.PutUInt32(r.uin);
  w.PutUInt32(r.room_id);
  w.PutUInt32(r.context);
  PutU16(w, r.short_tick);
  w.PutUInt32(r.tick);
  w.PutBytes(body);
  w.PutUInt8(r.end_byte);
}

void UDTCodecBase::DecodeBody(uintptr_t) {
  UDTCodecBaseDecode& r = response();
  CBIPack& p = reader();
  // The chain must follow the wire order. It stops at the first short read, and fields read up to
  // then stay in the record.
  if (!p.GetUInt8(r.start_byte) || !p.GetUInt16(r.length) || !p.GetUInt32(r.sequence) ||
      !p.GetUInt16(r.sub_command) || !p.GetUInt32(r.sequence_copy) || !p.GetUInt32(r.uin) ||
      !p.GetUInt32(r.room_id) || !p.GetUInt32(r.context) || !p.GetUInt16(r.short_tick) ||
      !p.GetUInt32(r.tick) || !ReadBodyAndEnd(p, r.body, r.end_byte)) {
    Fail();
    return;
  }
  CBIPack body;
  // The pack only borrows these bytes, so r.body must stay unchanged while ParseBody runs.
  body.SetUnpackBuffer(r.body.bytes(), /*borrow=*/true);
  ParseBody(body);
}

void UDTCodecBase_V2::EncodeBody() {
  const UDTCodecBaseEncode_V2& r = request();
  const CBIBuffer* override_body = BodyOverride();
  const std::span<const uint8_t> body = override_body ? override_body->bytes() : r.body.bytes();
  // This counts the extension bytes actually held, while extension_length is written as the caller
  // set it. The two must agree, because a reader uses that field to find where the body starts.
  const uint64_t total = uint64_t{kUdtV2FrameOverhead} + r.extension.length() + body.size();
  if (total > kUdtMaxFrameBytes) {
    Fail();
    return;
  }
  CBIPack& w = writer();
  w.PutUInt8(r.start_byte);
  PutU16(w, static_cast<uint16_t>(total));
  w.PutUInt32(r.sequence);
  PutU16(w, r.sub_command);
  w.PutUInt64(r.uin);
  w.PutUInt32(r.room_id);
  w.PutUInt32(r.context);
  PutU16(w, r.short_tick);
  w.PutUInt64(r.tick);
  w.PutUInt8(r.sub_type);
  w.PutUInt32(r.counter);
  PutU16(w, r.extension_length);
  w.PutBytes(r.extension.bytes());
  w.PutBytes(body);
  w.PutUInt8(r.end_byte);
}

void UDTCodecBase_V2::DecodeBody(uintptr_t) {
  UDTCodecBaseDecode_V2& r = response();
  CBIPack& p = reader();
  if (!p.GetUInt8(r.start_byte) || !p.GetUInt16(r.length) || !p.GetUInt32(r.sequence) ||
      !p.GetUInt16(r.sub_command) || !p.GetUInt64(r.uin) || !p.GetUInt32(r.room_id) ||
      !p.GetUInt32(r.context) || !p.GetUInt16(r.short_tick) || !p.GetUInt64(r.tick) ||
      !p.GetUInt8(r.sub_type) || !p.GetUInt32(r.received_counter) ||
      !p.GetUInt16(r.extension_length)) {
    Fail();
    return;
  }
  // A length of 0 skips the read and leaves the record's extension as it was.
  if (r.extension_length != 0 && !ReadRun(p, r.extension_length, r.extension)) {
    Fail();
    return;
  }
  if (!ReadBodyAndEnd(p, r.body, r.end_byte)) {
    Fail();
    return;
  }
  CBIPack body;
  body.SetUnpackBuffer(r.body.bytes(), /*borrow=*/true);
  ParseBody(body);
}

template <class Base>
void UdtAckCodec<Base>::ParseBody(CBIPack& body) {
  sequences.clear();
  if (!body.GetUInt16(resend_flag) || !body.GetUInt16(count)) {
    this->Fail();
    return;
  }
  // The count is 16 bits wide, which bounds this reservation to 65535 entries whatever the body
  // claims. Bytes after the last entry are left unread.
  sequences.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t sequence = 0;
    if (!body.GetUInt32(sequence)) {
      this->Fail();
      return;
    }
    sequences.push_back(sequence);
  }
}

template <class Base, class Entry>
void UdtRequestCodec<Base, Entry>::ParseBody(CBIPack& body) {
  entries.clear();
  if (!body.GetUInt16(count)) {
    this->Fail();
    return;
  }
  for (uint32_t i = 0; i < count; ++i) {
    Entry entry;
    bool ok;
    // Only the branch for this Entry is compiled, since the other names fields it lacks. Entries
    // are packed on the wire: 9 bytes each in version 1 and 14 in version 2, without the padding a
    // struct may have.
    if constexpr (std::is_same_v<Entry, UdtRequestEntryV1>) {
      ok = body.GetUInt32(entry.first) && body.GetUInt32(entry.second) && body.GetUInt8(entry.flag);
    } else {
      ok = body.GetUInt64(entry.uin) && body.GetUInt8(entry.sub_type) &&
           body.GetUInt32(entry.sequence) && body.GetUInt8(entry.flag);
    }
    if (!ok) {
      this->Fail();
      return;
    }
    entries.push_back(entry);
  }
}

template <class Base>
void UdtOutEmptyCodec<Base>::ParseBody(CBIPack& body) {
  if (!body.GetUInt32(first) || !body.GetUInt32(second)) this->Fail();
}

// The ParseBody templates are defined only in this source file, and the header declares these
// instantiations extern. A new combination needs a line here too, or its users will not link.
template class UdtAckCodec<UDTCodecBase>;
template class UdtAckCodec<UDTCodecBase_V2>;
template class UdtRequestCodec<UDTCodecBase, UdtRequestEntryV1>;
template class UdtRequestCodec<UDTCodecBase_V2, UdtRequestEntryV2>;
template class UdtOutEmptyCodec<UDTCodecBase>;
template class UdtOutEmptyCodec<UDTCodecBase_V2>;
