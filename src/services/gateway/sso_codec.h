// The SSO frame that carries every IM-channel request to the signalling gateway and every reply
// back, in the body of an HTTPS POST.
//
// A request frame is an outer layer in clear (fixed values and the user's identifier) around
// an inner layer enciphered as a whole with the double-chained padded TEA of the platform: a
// head naming the service command and the application, then the caller's body. A reply frame
// is laid out alike, with a reply head of its own. All integers are big-endian; a u32 block is
// a length prefix (data length + 4) and the data, a u16 block the same with a 2-byte prefix.
//
// The 16-byte key is a deployment setting ("keys.sso", 32 hexadecimal digits); it is read for
// each call into a local buffer and kept nowhere else. Without it, or with a malformed one,
// both directions fail with a text that says so.
//
// Stateless and thread-safe.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/object/record.h"
#include "platform/pack/bi_records.h"
#include "platform/pack/byte_buffer.h"
#include "platform/pack/cmd_codec.h"

inline constexpr uint32_t kSsoFixed2000 = 2000;
inline constexpr uint8_t kSsoFixed2 = 2;
inline constexpr uint8_t kSsoFixed30 = 30;
inline constexpr const char* kSsoKeyName = "sso";

// What a request names.
struct SsoRequest {
  uint32_t app_id = 0;
  std::string command;
  std::string identifier;
};

// The outer request frame; the reply reads into the same record in its own order.
class SSoEncode : public tag_pt_obj {
 public:
  uint32_t total_length = 0;
  uint32_t fixed2000 = kSsoFixed2000;
  uint8_t fixed2 = kSsoFixed2;
  tag_bi_buf empty_block;
  uint8_t fixed30 = kSsoFixed30;
  tag_bi_buf identifier;
  tag_bi_buf cipher_body;  // no prefix: runs to the end of the frame
};
class SSoDecode final : public SSoEncode {};

// The inner request: the head and the caller's body.
class SSoReqEncode : public tag_pt_obj {
 public:
  uint32_t head_length = 0;
  uint32_t reserved1 = 0;
  uint32_t reserved2 = 0;
  uint32_t app_id = 0;  // followed by 12 zero bytes on the wire
  tag_bi_buf block2;
  tag_bi_buf command;
  tag_bi_buf cookie;
  tag_bi_buf block5;
  tag_bi_buf block6;
  tag_bi_buf block7;  // a u16 block
  tag_bi_buf body;
};
// The inner reply; only its body is used.
class SSoReqDecode final : public SSoReqEncode {
 public:
  uint32_t reply_word = 0;
  tag_bi_buf reply_text;
  uint32_t reply_word2 = 0;
};

class SSoEncodec final : public CBICmdCodecBase<SSoEncode, SSoDecode> {
 protected:
  void EncodeBody() override;
  void DecodeBody(uintptr_t context) override;
};

class SSoReqCodec final : public CBICmdCodecBase<SSoReqEncode, SSoReqDecode> {
 protected:
  void EncodeBody() override;
  void DecodeBody(uintptr_t context) override;
};

// The frame to post for a request. False, with the reason in `why` when given, when the key
// is missing or malformed or the cipher gives nothing.
bool EncodeSsoRequest(const CBIBuffer& cookie, const SsoRequest& request,
                      std::span<const uint8_t> body, CBIBuffer* out, std::string* why = nullptr);

// The body of a reply frame. False for a short or malformed frame at either layer, a cipher
// text that is empty, short, misaligned or does not decipher, an empty inner body, or a
// missing key (the reason then in `why`).
bool DecodeSsoReply(std::span<const uint8_t> frame, CBIBuffer* out, std::string* why = nullptr);
