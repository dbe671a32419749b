// The records that a command or a push reply hands to the frame coder, and the two interfaces
// through which the coder runs the body codecs of commands and push replies.
//
// Every command's send record derives from tagCsCmdDataSend and its reply record from
// tagCsCmdDataReply, adding its own fields after the base fields. The coder reads the send
// sub-command and the body extension of a send record, and writes RetCode and RetMsg into a
// reply record. A push reply record carries its sub-command, the 32-bit value after it, and
// either its own body bytes or a codec that writes the body.
//
// Records are reference-counted (tag_pt_obj) and belong to one thread at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "platform/object/record.h"
#include "platform/pack/bi_records.h"
#include "platform/pack/byte_buffer.h"
#include "platform/pack/cmd_codec.h"

// Up to three 32-bit values that a protobuf frame carries in its head, each only when present.
struct tagSimpleBodyExt : tag_pt_obj {
  std::optional<uint32_t> first;
  std::optional<uint32_t> second;
  std::optional<uint32_t> third;
};

struct tagCsCmdDataSend : tag_pt_obj {
  uint16_t send_sub_command = 0;
  uint16_t reply_sub_command = 0;  // send + 1 for every command
  uint32_t tries = 0;              // how often the channel sends it before giving up
  uint32_t interval_ms = 0;        // between tries
  uint32_t channel_send_id = 0;    // written by the room network when it sends the record
  tag_bi_buf raw_body;             // sent as it is by the raw command
  AVScopePtr<tagSimpleBodyExt> body_extension;  // copied into a protobuf frame's head
};

struct tagCsCmdDataReply : tag_pt_obj {
  uint16_t reply_sub_command = 0;
  int32_t ret_code = 1;  // 1 until a reply fills it
  tag_bi_str ret_msg;
  tag_bi_buf raw_body;  // filled only by the raw command's codec
};

// The client's answer to a push.
struct tagScPushDataReply : tag_pt_obj {
  uint16_t reply_sub_command = 0;
  uint32_t value = 1;  // after the sub-command; the result of a protobuf push reply
  tag_bi_buf body;     // sent when no codec is given
};

// The coder's view of a command codec: writes a send record's body, reads a reply body into a
// new reply record. A codec serves one call at a time.
class ICsCmdCodec {
 public:
  virtual ~ICsCmdCodec() = default;
  // The body of the request into `body`; false when it cannot be written.
  virtual bool EncodeSend(tagCsCmdDataSend* send, CBIBuffer& body) = 0;
  // A new reply record from the body (into `*reply` only on success); the send record is
  // passed along for codecs that need it.
  virtual bool DecodeReply(std::span<const uint8_t> body, tagCsCmdDataSend* send,
                           AVScopePtr<tagCsCmdDataReply>* reply) = 0;
};

// The coder's view of a push reply codec.
class IScPushReplyCodec {
 public:
  virtual ~IScPushReplyCodec() = default;
  virtual bool EncodeReply(tagScPushDataReply* reply, CBIBuffer& body) = 0;
};

// A command codec over the platform codec template: Send and Reply are the command's records.
// The send record given to EncodeSend must be a Send; the context of DecodeBody is the send
// record (a tagCsCmdDataSend*, possibly null).
template <class Send, class Reply>
class CsCmdCodecT : public CBICmdCodecBase<Send, Reply>, public ICsCmdCodec {
 public:
  bool EncodeSend(tagCsCmdDataSend* send, CBIBuffer& body) override {
    auto* typed = dynamic_cast<Send*>(send);
    return typed != nullptr && this->Encode(typed, body);
  }
  bool DecodeReply(std::span<const uint8_t> body, tagCsCmdDataSend* send,
                   AVScopePtr<tagCsCmdDataReply>* reply) override {
    AVScopePtr<Reply> typed;
    if (!this->Decode(body, &typed, reinterpret_cast<uintptr_t>(send))) return false;
    *reply = std::move(typed);
    return true;
  }
};

// A push reply codec over the platform codec template.
template <class Reply>
class ScPushReplyCodecT : public CBICmdCodecBase<Reply, Reply>, public IScPushReplyCodec {
 public:
  bool EncodeReply(tagScPushDataReply* reply, CBIBuffer& body) override {
    auto* typed = dynamic_cast<Reply*>(reply);
    return typed != nullptr && this->Encode(typed, body);
  }

 protected:
  void DecodeBody(uintptr_t) override { this->Fail(); }
};
