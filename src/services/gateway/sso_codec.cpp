#include "services/gateway/sso_codec.h"

#include <array>
#include <optional>
#include <vector>

#include "platform/crypto/tea.h"
#include "services/settings/service_settings.h"

namespace {

constexpr uint32_t kU32BlockPrefix = 4;
constexpr uint16_t kU16BlockPrefix = 2;
constexpr size_t kAppIdPaddingBytes = 12;
// The fixed part of the inner head: every field but the data of its blocks.
constexpr uint32_t kInnerHeadFixedBytes = 34;
// The outer frame's fixed part: every field but the data of its blocks and the cipher text.
constexpr uint32_t kOuterFixedBytes = 18;
// Room that the deciphered reply is given beyond the cipher text's own length.
constexpr size_t kDecipherSpareBytes = 128;
constexpr size_t kMinCipherBytes = 16;

void PutBlock32(CBIPack& writer, const tag_bi_buf& block) {
  writer.PutUInt32(block.length() + kU32BlockPrefix);
  writer.PutBytes(block.bytes());
}

void PutBlock16(CBIPack& writer, const tag_bi_buf& block) {
  writer.PutUInt16Raw(ToNetworkOrder16(static_cast<uint16_t>(block.length() + kU16BlockPrefix)));
  writer.PutBytes(block.bytes());
}

// False for a prefix below its own size or data beyond the end.
bool GetBlock32(CBIPack& reader, tag_bi_buf& block) {
  uint32_t prefix = 0;
  if (!reader.GetUInt32(prefix) || prefix < kU32BlockPrefix) return false;
  const uint32_t length = prefix - kU32BlockPrefix;
  if (length > reader.GetRemaining()) return false;
  std::span<const uint8_t> data;
  if (!reader.GetBytesPtr(data, length)) return false;
  if (length > 0 && !block.Assign(data)) return false;
  return true;
}

// The key as 16 bytes; nothing, with the reason, when the setting lacks or misshapes it.
std::optional<std::array<uint8_t, kTeaKeyBytes>> ReadKey(std::string* why) {
  const auto settings = ServiceSettings::Current();
  const std::optional<std::string> text = settings->Key(kSsoKeyName);
  auto fail = [&](std::string reason) -> std::optional<std::array<uint8_t, kTeaKeyBytes>> {
    ReportServiceSettingsFault(reason);
    if (why) *why = std::move(reason);
    return std::nullopt;
  };
  if (!text) return fail(settings->MissingKeyText(kSsoKeyName));
  if (text->size() != 2 * kTeaKeyBytes) {
    return fail(settings->MalformedKeyText(kSsoKeyName, "32 hexadecimal digits"));
  }
  std::array<uint8_t, kTeaKeyBytes> key{};
  for (size_t i = 0; i < text->size(); ++i) {
    const char c = (*text)[i];
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) return fail(settings->MalformedKeyText(kSsoKeyName, "32 hexadecimal digits"));
    key[i / 2] = static_cast<uint8_t>(key[i / 2] << 4 | digit);
  }
  return key;
}

// Wipes the key when the call is done with it.
struct KeyScope {
  std::array<uint8_t, kTeaKeyBytes>& key;
  ~KeyScope() {
    volatile uint8_t* bytes = key.data();
    for (size_t i = 0; i < key.size(); ++i) bytes[i] = 0;
  }
};

}  // namespace

void SSoEncodec::EncodeBody() {
  const SSoEncode& frame = request();
  const uint32_t total = kOuterFixedBytes + frame.empty_block.length() + frame.identifier.length() +
                         frame.cipher_body.length();
  writer().PutUInt32(total);
  writer().PutUInt32(frame.fixed2000);
  writer().PutUInt8(frame.fixed2);
  PutBlock32(writer(), frame.empty_block);
  writer().PutUInt8(frame.fixed30);
  PutBlock32(writer(), frame.identifier);
  writer().PutBytes(frame.cipher_body.bytes());
}

void SSoEncodec::DecodeBody(uintptr_t) {
  SSoDecode& frame = response();
  if (!reader().GetUInt32(frame.total_length) || !reader().GetUInt32(frame.fixed2000) ||
      !reader().GetUInt8(frame.fixed2) || !reader().GetUInt8(frame.fixed30) ||
      !GetBlock32(reader(), frame.identifier)) {
    Fail();
    return;
  }
  const uint32_t rest = reader().GetRemaining();
  std::span<const uint8_t> cipher;
  if (rest > 0 && (!reader().GetBytesPtr(cipher, rest) || !frame.cipher_body.Assign(cipher))) {
    Fail();
  }
}

void SSoReqCodec::EncodeBody() {
  const SSoReqEncode& inner = request();
  const uint32_t head = kInnerHeadFixedBytes + (sizeof(uint32_t) + kAppIdPaddingBytes) +
                        inner.block2.length() + inner.command.length() + inner.cookie.length() +
                        inner.block5.length() + inner.block6.length() + inner.block7.length();
  writer().PutUInt32(head);
  writer().PutUInt32(inner.reserved1);
  writer().PutUInt32(inner.reserved2);
  writer().PutUInt32(inner.app_id);
  const std::array<uint8_t, kAppIdPaddingBytes> padding{};
  writer().PutBytes(padding);
  PutBlock32(writer(), inner.block2);
  PutBlock32(writer(), inner.command);
  PutBlock32(writer(), inner.cookie);
  PutBlock32(writer(), inner.block5);
  PutBlock32(writer(), inner.block6);
  PutBlock16(writer(), inner.block7);
  PutBlock32(writer(), inner.body);
}

void SSoReqCodec::DecodeBody(uintptr_t) {
  SSoReqDecode& inner = response();
  const bool read = reader().GetUInt32(inner.head_length) && reader().GetUInt32(inner.reserved1) &&
                    reader().GetUInt32(inner.reply_word) &&
                    GetBlock32(reader(), inner.reply_text) && GetBlock32(reader(), inner.command) &&
                    GetBlock32(reader(), inner.cookie) && reader().GetUInt32(inner.reply_word2) &&
                    GetBlock32(reader(), inner.body);
  if (!read) Fail();
}

bool EncodeSsoRequest(const CBIBuffer& cookie, const SsoRequest& request,
                      std::span<const uint8_t> body, CBIBuffer* out, std::string* why) {
  if (!out) return false;
  std::optional<std::array<uint8_t, kTeaKeyBytes>> key = ReadKey(why);
  if (!key) return false;
  KeyScope wipe{*key};

  AVScopePtr<SSoReqEncode> inner = MakeRef<SSoReqEncode>();
  inner->app_id = request.app_id;
  inner->command.Assign(request.command.data(), static_cast<uint32_t>(request.command.size()));
  if (!cookie.empty()) inner->cookie.Assign(cookie.bytes());
  inner->body.Assign(body);
  CBIBuffer plain;
  if (!SSoReqCodec().Encode(inner.get(), plain)) return false;

  std::vector<uint8_t> cipher(TeaPaddedLength(plain.length()));
  const size_t cipher_length = TeaEncryptPadded2(plain.bytes(), *key, cipher);
  if (cipher_length == 0) {
    if (why) *why = "the request could not be enciphered";
    return false;
  }
  AVScopePtr<SSoEncode> frame = MakeRef<SSoEncode>();
  frame->identifier.Assign(request.identifier.data(),
                           static_cast<uint32_t>(request.identifier.size()));
  frame->cipher_body.Assign(cipher.data(), static_cast<uint32_t>(cipher_length));
  return SSoEncodec().Encode(frame.get(), *out);
}

bool DecodeSsoReply(std::span<const uint8_t> frame, CBIBuffer* out, std::string* why) {
  if (!out) return false;
  AVScopePtr<SSoDecode> outer;
  if (!SSoEncodec().Decode(frame, &outer)) return false;
  const std::span<const uint8_t> cipher = outer->cipher_body.bytes();
  if (cipher.size() < kMinCipherBytes || cipher.size() % kTeaBlockBytes != 0) return false;

  std::optional<std::array<uint8_t, kTeaKeyBytes>> key = ReadKey(why);
  if (!key) return false;
  KeyScope wipe{*key};
  std::vector<uint8_t> plain(cipher.size() + kDecipherSpareBytes);
  const std::optional<size_t> plain_length = TeaDecryptPadded2(cipher, *key, plain);
  if (!plain_length) return false;

  AVScopePtr<SSoReqDecode> inner;
  if (!SSoReqCodec().Decode(std::span<const uint8_t>(plain.data(), *plain_length), &inner)) {
    return false;
  }
  if (inner->body.empty()) return false;
  return out->Assign(inner->body.bytes());
}
