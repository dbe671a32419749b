// The packet coder of one room network: wraps command bodies, media and push replies into
// signalling frames with the room's header values (own uin from the SDK environment; room id,
// context word and room key from the room parameters; the tick from the clock), and unwraps
// received frames, accepting only those addressed to this client and this room.
//
// Every operation answers true on success and false otherwise (no frame, no record); encoders
// write the finished frame into the caller's buffer. Decoders of frames from the server
// refresh the room's last-receive time: the stream, push and UDT decoders and the PB reply
// decoder on entry whatever the outcome, the PB frame reader after a successful read, and the
// 0x02 reply decoder after a successful read whose RetCode is 0.
//
// Threads: any. The coder keeps no state between calls besides the room parameters, which
// are safe to read while the room logic changes them; the network thread decodes and encodes
// commands while the media sender encodes stream and UDT frames.
#pragma once

#include <cstdint>
#include <span>

#include "platform/object/object.h"
#include "platform/os/clock.h"
#include "platform/pack/byte_buffer.h"
#include "room/wire/cmd_records.h"
#include "room/wire/frames.h"
#include "room/wire/room_info.h"

class IPacketCoder : public AVObject {
 public:
  // The sequence number and sub-command of a 0x02 frame, for routing before decoding. False
  // below 22 bytes.
  virtual bool PeekCsHead(std::span<const uint8_t> frame, uint16_t* sub_command,
                          uint32_t* sequence) = 0;

  // A request frame around the command codec's body of the send record.
  virtual bool EncodeCsRequest(uint32_t sequence, tagCsCmdDataSend* send, ICsCmdCodec* codec,
                               CBIBuffer& out) = 0;
  // A reply frame to the own uin: the body into a new reply record, with the frame's RetCode
  // and RetMsg text.
  virtual bool DecodeCsResponse(std::span<const uint8_t> frame, ICsCmdCodec* codec,
                                tagCsCmdDataSend* send, AVScopePtr<tagCsCmdDataReply>* reply) = 0;

  // A stream frame of the own room (any uin: the member whose media it is).
  virtual bool DecodeStreamIn(std::span<const uint8_t> frame, AVScopePtr<tagStreamPacket>* out) = 0;
  // A stream frame 0x17 around the media bytes, stamped with the current tick.
  virtual bool EncodeStreamOut(uint32_t sequence, std::span<const uint8_t> data,
                               CBIBuffer& out) = 0;

  // A push frame to the own uin in the own room.
  virtual bool DecodeScPush(std::span<const uint8_t> frame,
                            AVScopePtr<tagScPushPacketRecv>* out) = 0;
  // The reply to a push: the push's sequence, the reply's sub-command and value, and the body
  // that the codec writes from the reply record, or the record's own body without a codec.
  virtual bool EncodeScPushReply(const tagScPushPacketRecv* push, tagScPushDataReply* reply,
                                 IScPushReplyCodec* codec, CBIBuffer& out) = 0;

  // UDT version 1 (32-bit user-number mode).
  virtual bool EncodeUDTData(uint16_t sub_command, uint32_t sequence, std::span<const uint8_t> data,
                             CBIBuffer& out) = 0;
  virtual bool EncodeUDTCsRequest(uint32_t sequence, tagCsCmdDataSend* send, ICsCmdCodec* codec,
                                  CBIBuffer& out) = 0;
  virtual bool DecodeUDTCsResponse(std::span<const uint8_t> frame, ICsCmdCodec* codec,
                                   tagCsCmdDataSend* send,
                                   AVScopePtr<tagCsCmdDataReply>* reply) = 0;

  // PB frames. The send record's body extension goes into the head.
  virtual bool EncodePBCsRequest(uint32_t sequence, tagCsCmdDataSend* send, ICsCmdCodec* codec,
                                 CBIBuffer& out) = 0;
  // The reply carried by a read PB frame; fails unless its head carries a result, which
  // becomes the RetCode, with the head's text (converted to UTF-8) as RetMsg.
  virtual bool DecodePBCsResponse(const tagPBCmdPacket* packet, ICsCmdCodec* codec,
                                  tagCsCmdDataSend* send, AVScopePtr<tagCsCmdDataReply>* reply) = 0;
  // A PB frame answering a PB push: its sequence, the reply's sub-command, the reply's value
  // as the result.
  virtual bool EncodePBScPushReply(const tagPBCmdPacket* push, tagScPushDataReply* reply,
                                   IScPushReplyCodec* codec, CBIBuffer& out) = 0;
  // Reads a PB frame (at least 12 bytes) and parses its head.
  virtual bool DecodePBPacket(std::span<const uint8_t> frame, AVScopePtr<tagPBCmdPacket>* out) = 0;

  // UDT version 2 (64-bit user-number mode). Media frames carry the low 32 bits of the tick,
  // command frames all 64.
  virtual bool EncodeUDTData_V2(uint16_t sub_command, uint32_t sequence,
                                std::span<const uint8_t> data, std::span<const uint8_t> extension,
                                CBIBuffer& out, uint8_t sub_type, uint32_t counter) = 0;
  virtual bool EncodeUDTCsRequest_V2(uint32_t sequence, tagCsCmdDataSend* send, ICsCmdCodec* codec,
                                     CBIBuffer& out) = 0;
  virtual bool DecodeUDTCsResponse_V2(std::span<const uint8_t> frame, ICsCmdCodec* codec,
                                      tagCsCmdDataSend* send,
                                      AVScopePtr<tagCsCmdDataReply>* reply) = 0;

 protected:
  ~IPacketCoder() override = default;
};

class CPacketCoder final : public IPacketCoder {
 public:
  // A coder over the room's parameters (held counted; none makes every operation fail). The
  // clock stamps the frames and the last-receive time and must outlive the coder.
  explicit CPacketCoder(AVScopePtr<tagRoomInfo> room, IClock& clock = SystemClock());

  bool PeekCsHead(std::span<const uint8_t> frame, uint16_t* sub_command,
                  uint32_t* sequence) override;
  bool EncodeCsRequest(uint32_t sequence, tagCsCmdDataSend* send, ICsCmdCodec* codec,
                       CBIBuffer& out) override;
  bool DecodeCsResponse(std::span<const uint8_t> frame, ICsCmdCodec* codec, tagCsCmdDataSend* send,
                        AVScopePtr<tagCsCmdDataReply>* reply) override;
  bool DecodeStreamIn(std::span<const uint8_t> frame, AVScopePtr<tagStreamPacket>* out) override;
  bool EncodeStreamOut(uint32_t sequence, std::span<const uint8_t> data, CBIBuffer& out) override;
  bool DecodeScPush(std::span<const uint8_t> frame, AVScopePtr<tagScPushPacketRecv>* out) override;
  bool EncodeScPushReply(const tagScPushPacketRecv* push, tagScPushDataReply* reply,
                         IScPushReplyCodec* codec, CBIBuffer& out) override;
  bool EncodeUDTData(uint16_t sub_command, uint32_t sequence, std::span<const uint8_t> data,
                     CBIBuffer& out) override;
  bool EncodeUDTCsRequest(uint32_t sequence, tagCsCmdDataSend* send, ICsCmdCodec* codec,
                          CBIBuffer& out) override;
  bool DecodeUDTCsResponse(std::span<const uint8_t> frame, ICsCmdCodec* codec,
                           tagCsCmdDataSend* send, AVScopePtr<tagCsCmdDataReply>* reply) override;
  bool EncodePBCsRequest(uint32_t sequence, tagCsCmdDataSend* send, ICsCmdCodec* codec,
                         CBIBuffer& out) override;
  bool DecodePBCsResponse(const tagPBCmdPacket* packet, ICsCmdCodec* codec, tagCsCmdDataSend* send,
                          AVScopePtr<tagCsCmdDataReply>* reply) override;
  bool EncodePBScPushReply(const tagPBCmdPacket* push, tagScPushDataReply* reply,
                           IScPushReplyCodec* codec, CBIBuffer& out) override;
  bool DecodePBPacket(std::span<const uint8_t> frame, AVScopePtr<tagPBCmdPacket>* out) override;
  bool EncodeUDTData_V2(uint16_t sub_command, uint32_t sequence, std::span<const uint8_t> data,
                        std::span<const uint8_t> extension, CBIBuffer& out, uint8_t sub_type,
                        uint32_t counter) override;
  bool EncodeUDTCsRequest_V2(uint32_t sequence, tagCsCmdDataSend* send, ICsCmdCodec* codec,
                             CBIBuffer& out) override;
  bool DecodeUDTCsResponse_V2(std::span<const uint8_t> frame, ICsCmdCodec* codec,
                              tagCsCmdDataSend* send,
                              AVScopePtr<tagCsCmdDataReply>* reply) override;

 private:
  ~CPacketCoder() override = default;

  void RefreshLastReceive();
  // The body that a command codec writes for the send record.
  static bool EncodeCommandBody(tagCsCmdDataSend* send, ICsCmdCodec* codec, CBIBuffer& body);
  static bool EncodeReplyBody(tagScPushDataReply* reply, IScPushReplyCodec* codec, CBIBuffer& body);
  bool EncodeUDTv1(uint16_t sub_command, uint32_t sequence, std::span<const uint8_t> body,
                   CBIBuffer& out);
  bool EncodeUDTv2(uint16_t sub_command, uint32_t sequence, std::span<const uint8_t> body,
                   std::span<const uint8_t> extension, uint64_t tick, uint8_t sub_type,
                   uint32_t counter, CBIBuffer& out);

  AVScopePtr<tagRoomInfo> room_;
  IClock& clock_;
};
