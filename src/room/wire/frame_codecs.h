// The codecs of the signalling frames (frames.h) and the framing rule of the room's TCP
// stream.
//
//   codec                  writes                 reads
//   CsCmdPacketCodec       CsRequestPacket        CsResponsePacket
//   CZUNStreamPacketCodec  tagStreamPacket        tagStreamPacket
//   CZUNScPushPacketCodec  tagScPushPacketReply   tagScPushPacketRecv
//   CPBCmdPacketCodec      tagPBCmdPacket         tagPBCmdPacket (its head parsed)
//
// Writers compute the length fields from the parts and refuse a frame that its length field
// cannot describe (and a request key longer than its one-byte length). Readers take the fields
// in frame order and the bytes between the last header field and the final byte as the body;
// they check neither the start and end bytes nor a 0x02 frame's length field against the
// buffer, and fail when the bytes run out. Lengths that a reader uses to cut the frame (a
// reply's text length, a PB frame's head and body lengths) must fit in what is left.
// A codec serves one call at a time: it belongs to its caller's thread.
#pragma once

#include <cstdint>

#include "platform/pack/cmd_codec.h"
#include "room/wire/frames.h"

namespace nsvyra::av::multi::room {

class CsCmdPacketCodec : public CBICmdCodecBase<CsRequestPacket, CsResponsePacket> {
 protected:
  void EncodeBody() override;
  void DecodeBody(uintptr_t context) override;
};

}  // namespace nsvyra::av::multi::room

class CZUNStreamPacketCodec : public CBICmdCodecBase<tagStreamPacket, tagStreamPacket> {
 protected:
  void EncodeBody() override;
  void DecodeBody(uintptr_t context) override;
};

class CZUNScPushPacketCodec : public CBICmdCodecBase<tagScPushPacketReply, tagScPushPacketRecv> {
 protected:
  void EncodeBody() override;
  void DecodeBody(uintptr_t context) override;
};

class CPBCmdPacketCodec : public CBICmdCodecBase<tagPBCmdPacket, tagPBCmdPacket> {
 protected:
  void EncodeBody() override;
  void DecodeBody(uintptr_t context) override;
};

// The length of the frame that starts at `head`: for 0x02 the 16-bit length at offset 1, for
// '(' 10 plus the head and body lengths at offsets 1 and 5. False below 9 available bytes and
// for any other first byte. The shape of the TCP channel's packet-length callback.
bool GetRoomFrameLength(const uint8_t* head, uint32_t available, uint64_t* length);

// The minimum head that GetRoomFrameLength needs.
inline constexpr uint32_t kRoomFrameHeadBytes = 9;
