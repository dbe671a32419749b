// The codecs of UDT frames: the header writers and readers of both versions, and the body
// codecs of the sub-commands that carry more than opaque media (acknowledgements, request
// lists, out-empty notices, and the resend request the client writes).
//
//   sub-command              codec                               body
//   0x1A1 / 0xA1 media up    UDTCodecBase(_V2)                   the packet bytes
//   0x1A5 / 0xA5 resend      UDTDataInRequestC2SCodec(_V2)       written from body_to_send
//   0x1A2 / 0xA2 ACK         UDTDataOutCodec(_V2)                u16 flag, u16 n, n x u32
//   0x1A4, 0x1F4 media down  UDTDataInCodec(_V2)                 the packet bytes
//   0x1A8, 0x1F8 resent      UDTDataInResendCodec(_V2)           the packet bytes
//   0x1A6 / 0xA6 req. list   UDTDataInRequestC2SCodec(_V2)       u16 n, n entries
//   0x1AA / 0xAA out-empty   UDTDataOutEmptyCodec(_V2)           u32, u32
//
// Readers take the body as everything between the fixed header (and extension) and the last
// byte; start byte, end byte and length field are kept as read and checked against nothing.
// A decode fails only when the bytes run out (or a body parser finds its body short). The
// writer refuses a frame that its 16-bit length field cannot describe.
// A codec serves one call at a time: it belongs to its caller's thread.
#pragma once

#include <cstdint>
#include <vector>

#include "net/udt/wire/udt_frame.h"
#include "platform/pack/byte_buffer.h"
#include "platform/pack/cmd_codec.h"

// Version 1 frames: header, body, end byte.
class UDTCodecBase : public CBICmdCodecBase<UDTCodecBaseEncode, UDTCodecBaseDecode> {
 protected:
  void EncodeBody() override;
  void DecodeBody(uintptr_t context) override;
  // The body written in place of the record's own (the request codec's).
  virtual const CBIBuffer* BodyOverride() const { return nullptr; }
  // Parses the decoded body; calls Fail() on a short body.
  virtual void ParseBody(CBIPack& body) {}
};

// Version 2 frames: header, extension, body, end byte.
class UDTCodecBase_V2 : public CBICmdCodecBase<UDTCodecBaseEncode_V2, UDTCodecBaseDecode_V2> {
 protected:
  void EncodeBody() override;
  void DecodeBody(uintptr_t context) override;
  virtual const CBIBuffer* BodyOverride() const { return nullptr; }
  virtual void ParseBody(CBIPack& body) {}
};

// An acknowledgement: the server's resend permission and the sequences it has.
template <class Base>
class UdtAckCodec : public Base {
 public:
  uint16_t resend_flag = 0;  // non-zero: the server allows resending
  uint16_t count = 0;
  std::vector<uint32_t> sequences;  // entries read before a failure stay

 protected:
  void ParseBody(CBIPack& body) override;
};

// Request-list entries as the server sends them.
struct UdtRequestEntryV1 {
  uint32_t first = 0;
  uint32_t second = 0;
  uint8_t flag = 0;
};
struct UdtRequestEntryV2 {
  uint64_t uin = 0;
  uint8_t sub_type = 0;
  uint32_t sequence = 0;
  uint8_t flag = 0;
};

// Writes a resend request from a finished body; reads a request list.
template <class Base, class Entry>
class UdtRequestCodec : public Base {
 public:
  CBIBuffer body_to_send;  // the finished resend-request body, for Encode
  uint16_t count = 0;
  std::vector<Entry> entries;

 protected:
  const CBIBuffer* BodyOverride() const override { return &body_to_send; }
  void ParseBody(CBIPack& body) override;
};

// The out-empty notice; the client keeps its two words and does nothing with them.
template <class Base>
class UdtOutEmptyCodec : public Base {
 public:
  uint32_t first = 0;
  uint32_t second = 0;

 protected:
  void ParseBody(CBIPack& body) override;
};

using UDTDataInCodec = UDTCodecBase;
using UDTDataInCodec_V2 = UDTCodecBase_V2;
using UDTDataInResendCodec = UDTCodecBase;
using UDTDataInResendCodec_V2 = UDTCodecBase_V2;
using UDTDataOutCodec = UdtAckCodec<UDTCodecBase>;
using UDTDataOutCodec_V2 = UdtAckCodec<UDTCodecBase_V2>;
using UDTDataInRequestC2SCodec = UdtRequestCodec<UDTCodecBase, UdtRequestEntryV1>;
using UDTDataInRequestC2SCodec_V2 = UdtRequestCodec<UDTCodecBase_V2, UdtRequestEntryV2>;
using UDTDataOutEmptyCodec = UdtOutEmptyCodec<UDTCodecBase>;
using UDTDataOutEmptyCodec_V2 = UdtOutEmptyCodec<UDTCodecBase_V2>;

extern template class UdtAckCodec<UDTCodecBase>;
extern template class UdtAckCodec<UDTCodecBase_V2>;
extern template class UdtRequestCodec<UDTCodecBase, UdtRequestEntryV1>;
extern template class UdtRequestCodec<UDTCodecBase_V2, UdtRequestEntryV2>;
extern template class UdtOutEmptyCodec<UDTCodecBase>;
extern template class UdtOutEmptyCodec<UDTCodecBase_V2>;
