// The SSO frame: the request's exact layout, and what the reply decoder refuses.
#include "services/gateway/sso_codec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/gateway/sso_test_support.h"
#include "services/services_test_support.h"
#include "support/hex.h"

namespace {
using sso_test::Be32;

std::span<const uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

class SsoCodecTest : public ::testing::Test {
 protected:
  services_test::SettingsFile settings_{sso_test::SettingsWithKey()};
};

TEST_F(SsoCodecTest, RequestFrameHasTheDocumentedLayout) {
  const SsoRequest request{1400012345, std::string(20, 'c'), "0123456789"};
  const std::string body(100, 'b');
  CBIBuffer frame;
  ASSERT_TRUE(EncodeSsoRequest(CBIBuffer(), request, Bytes(body), &frame));
  ASSERT_EQ(frame.length(), 212u);
  EXPECT_EQ(testhex::Hex(frame.bytes().first(18)),
            "00 00 00 d4 00 00 07 d0 02 00 00 00 04 1e 00 00 00 0e");
  const std::string tail(reinterpret_cast<const char*>(frame.data()) + 18, 10);
  EXPECT_EQ(tail, "0123456789");

  // The inner layer, deciphered here with the key the test gave.
  std::vector<uint8_t> plain(frame.length());
  const auto length = TeaDecryptPadded2(frame.bytes().subspan(28), sso_test::kKey, plain);
  ASSERT_TRUE(length.has_value());
  ASSERT_EQ(*length, 174u);
  std::string expected;
  Be32(expected, 70);
  Be32(expected, 0);
  Be32(expected, 0);
  Be32(expected, 1400012345);
  expected += std::string(12, '\0');
  sso_test::Block32(expected, "");
  sso_test::Block32(expected, std::string(20, 'c'));
  sso_test::Block32(expected, "");
  sso_test::Block32(expected, "");
  sso_test::Block32(expected, "");
  expected += std::string("\x00\x02", 2);
  sso_test::Block32(expected, body);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(plain.data()), *length), expected);
}

TEST_F(SsoCodecTest, AnEmptyBodyStillWritesItsBlock) {
  CBIBuffer frame;
  ASSERT_TRUE(EncodeSsoRequest(CBIBuffer(), {7, "QualitySvc.Report", "1"}, {}, &frame));
  std::vector<uint8_t> plain(frame.length());
  const auto length = TeaDecryptPadded2(frame.bytes().subspan(19), sso_test::kKey, plain);
  ASSERT_TRUE(length.has_value());
  EXPECT_EQ(testhex::Hex(std::span(plain).subspan(*length - 4, 4)), "00 00 00 04");
}

TEST_F(SsoCodecTest, ReplyBodyIsDecoded) {
  CBIBuffer body;
  ASSERT_TRUE(DecodeSsoReply(Bytes(sso_test::ReplyFrame("reply body")), &body));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(body.data()), body.length()), "reply body");
}

TEST_F(SsoCodecTest, MalformedRepliesAreRefused) {
  const std::string good = sso_test::ReplyFrame("x");
  std::string wrong_key_cipher = sso_test::Encipher(sso_test::InnerReply("x"));
  wrong_key_cipher[3] ^= 0x40;
  std::string short_inner = sso_test::InnerReply("x");
  short_inner.resize(short_inner.size() - 2);
  std::string bad_prefix = sso_test::OuterReply(sso_test::Encipher(sso_test::InnerReply("x")));
  bad_prefix[13] = 3;  // identifier prefix below its own size
  const struct {
    const char* name;
    std::string frame;
  } cases[] = {
      {"empty", ""},
      {"cut in the head", good.substr(0, 9)},
      {"no cipher text", sso_test::OuterReply("")},
      {"short cipher text", sso_test::OuterReply(std::string(8, 'x'))},
      {"misaligned cipher text", sso_test::OuterReply(good.substr(16, 17))},
      {"corrupted cipher text", sso_test::OuterReply(wrong_key_cipher)},
      {"identifier prefix below 4", bad_prefix},
      {"identifier beyond the end", good.substr(0, 12) + std::string("\x7f\xff\xff\xff", 4)},
      {"empty inner body", sso_test::OuterReply(sso_test::Encipher(sso_test::InnerReply("")))},
      {"inner reply cut", sso_test::OuterReply(sso_test::Encipher(short_inner))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CBIBuffer body;
    EXPECT_FALSE(DecodeSsoReply(Bytes(c.frame), &body));
  }
}

TEST(SsoCodecKeyTest, WithoutAUsableKeyNothingIsFramed) {
  const struct {
    const char* json;
    const char* why;
  } cases[] = {
      {R"({"keys": {}})", "vavezur_services.json has no key \"keys.sso\""},
      {R"({"keys": {"sso": "00"}})",
       "vavezur_services.json: key \"keys.sso\" is not 32 hexadecimal digits"},
      {R"({"keys": {"sso": "zz1e2d3c4b5a69788796a5b4c3d2e1f0"}})",
       "vavezur_services.json: key \"keys.sso\" is not 32 hexadecimal digits"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    services_test::SettingsFile settings(c.json);
    CBIBuffer out;
    std::string why;
    EXPECT_FALSE(EncodeSsoRequest(CBIBuffer(), {1, "c", "i"}, {}, &out, &why));
    EXPECT_EQ(why, c.why);
    why.clear();
    EXPECT_FALSE(DecodeSsoReply(Bytes(sso_test::ReplyFrame("x")), &out, &why));
    EXPECT_EQ(why, c.why);
  }
}

}  // namespace
