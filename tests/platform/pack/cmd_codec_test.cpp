#include <gtest/gtest.h>

#include <vector>

#include "platform/pack/cmd_codec.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct JoinRequest : tag_st_obj {
  uint32_t room_id = 0;
  uint16_t kind = 0;
  tag_bi_buf key;
};

struct JoinReply : tag_st_obj {
  uint32_t result = 0;
  tag_bi_buf text;
  uint32_t trailing = 0;  // bytes after the text
};

// A command in the usual shape: fixed fields, a run behind its 16-bit length, and a reader
// that takes the run in place and the rest of the body by its remaining count.
class JoinCodec : public CBICmdCodecBase<JoinRequest, JoinReply> {
 public:
  bool check_gets = true;  // a reader that forgets to check its gets must not pass either
  uintptr_t seen_context = 0;

 private:
  void EncodeBody() override {
    writer().PutUInt32(request().room_id);
    writer().PutUInt16Raw(ToNetworkOrder16(request().kind));
    writer().PutUInt16Raw(ToNetworkOrder16(static_cast<uint16_t>(request().key.length())));
    writer().PutBytes(request().key.bytes());
  }
  void DecodeBody(uintptr_t context) override {
    seen_context = context;
    uint16_t length = 0;
    std::span<const uint8_t> run;
    if (!check_gets) {
      reader().GetUInt32(response().result);
      reader().GetUInt16(length);
      return;
    }
    if (!reader().GetUInt32(response().result) || !reader().GetUInt16(length) ||
        !reader().GetBytesPtr(run, length)) {
      Fail();
      return;
    }
    response().text.Assign(run);
    response().trailing = reader().GetRemaining();
  }
};

// A body that asks for a run the packer refuses.
class OversizedCodec : public CBICmdCodecBase<JoinRequest, JoinReply> {
  void EncodeBody() override {
    writer().PutUInt32(1);
    writer().PutBytes(request().key.data(), CBIPack::kMaxRun);
  }
  void DecodeBody(uintptr_t) override {}
};

AVScopePtr<JoinRequest> MakeRequest() {
  auto request = MakeRef<JoinRequest>();
  request->room_id = 0x01020304;
  request->kind = 0x0506;
  const uint8_t key[] = {'k', 'e', 'y'};
  request->key.Assign(key, 3);
  return request;
}

TEST(CmdCodec, EncodesTheBodyInFieldOrder) {
  JoinCodec codec;
  auto request = MakeRequest();
  CBIBuffer out;
  ASSERT_TRUE(codec.Encode(request.get(), out));
  EXPECT_EQ(Bytes(out.bytes().begin(), out.bytes().end()),
            (Bytes{1, 2, 3, 4, 5, 6, 0, 3, 'k', 'e', 'y'}));
  EXPECT_EQ(out.capacity(), out.length());
  // The codec held the request only during the call.
  EXPECT_EQ(request->AddRef(), 2u);
  request->Release();
}

TEST(CmdCodec, ANullRequestOrAFailedPutLeavesTheOutputAlone) {
  const uint8_t old[] = {9, 9};
  CBIBuffer out;
  out.Assign(old, 2);
  JoinCodec codec;
  EXPECT_FALSE(codec.Encode(nullptr, out));
  OversizedCodec oversized;
  auto request = MakeRequest();
  EXPECT_FALSE(oversized.Encode(request.get(), out));
  EXPECT_EQ(Bytes(out.bytes().begin(), out.bytes().end()), (Bytes{9, 9}));
  // The codec is usable again afterwards.
  EXPECT_TRUE(codec.Encode(request.get(), out));
  EXPECT_EQ(out.length(), 11u);
}

TEST(CmdCodec, DecodesInPlaceAndHandsOutTheResponse) {
  const uint8_t wire[] = {0, 0, 0, 7, 0, 2, 'o', 'k', 0xEE, 0xFF};
  JoinCodec codec;
  AVScopePtr<JoinReply> reply;
  ASSERT_TRUE(codec.Decode(wire, &reply, /*context=*/42));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->result, 7u);
  EXPECT_EQ(Bytes(reply->text.bytes().begin(), reply->text.bytes().end()), (Bytes{'o', 'k'}));
  EXPECT_EQ(reply->trailing, 2u);
  EXPECT_EQ(codec.seen_context, 42u);
  // The caller holds the only reference.
  EXPECT_EQ(reply->AddRef(), 2u);
  reply->Release();

  CBIBuffer buffer;
  buffer.Assign(wire, sizeof(wire));
  AVScopePtr<JoinReply> again;
  EXPECT_TRUE(codec.DecodeFromBuffer(buffer, &again));
  EXPECT_EQ(again->result, 7u);
}

TEST(CmdCodec, ATruncatedBodyFailsButStillHandsOutTheResponse) {
  const uint8_t wire[] = {0, 0, 0, 7, 0, 9, 'o'};  // the run claims 9 bytes
  for (bool check_gets : {true, false}) {
    JoinCodec codec;
    codec.check_gets = check_gets;
    AVScopePtr<JoinReply> reply;
    const std::span<const uint8_t> body = check_gets ? std::span(wire) : std::span(wire, 5);
    EXPECT_FALSE(codec.Decode(body, &reply)) << check_gets;
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->result, 7u);
  }
  JoinCodec codec;
  EXPECT_FALSE(codec.Decode(wire, nullptr));
}

TEST(CmdCodec, DecodeIntoFillsTheCallersRecord) {
  const uint8_t wire[] = {0, 0, 1, 0, 0, 0};
  JoinCodec codec;
  EXPECT_FALSE(codec.DecodeInto(wire, nullptr));
  auto target = MakeRef<JoinReply>();
  ASSERT_TRUE(codec.DecodeInto(wire, target.get()));
  EXPECT_EQ(target->result, 256u);
  EXPECT_TRUE(target->text.empty());
  EXPECT_EQ(target->AddRef(), 2u);
  target->Release();
}

}  // namespace
