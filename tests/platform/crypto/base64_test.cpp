/*
 * Checks encoding and decoding against fixed texts and against each other, then the decoder's
 * refusals and the encoder that writes into a caller's buffer. Failure comes back as nullopt,
 * which keeps it distinct from an empty result.
 */
#include "platform/crypto/base64.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

TEST(Base64Test, MatchesTheRfc4648VectorsBothWays) {
  const struct {
    const char* bytes;
    const char* text;
  } cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Base64Encode(std::string_view(c.bytes)), c.text);
    EXPECT_EQ(Base64Decode(c.text), Bytes(c.bytes));
  }

  // Every byte value, and no line breaks however long the text.
  std::vector<uint8_t> all(256 * 3);
  // The 768 bytes run through 0 to 255 three times. The length divides by 3, so the 1024
  // characters end without '=' and the alphabet searched below can leave it out.
  for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<uint8_t>(i);
  const std::string text = Base64Encode(all);
  EXPECT_EQ(text.size(), Base64EncodedLength(all.size()));
  EXPECT_EQ(
      text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"),
      std::string::npos);
  EXPECT_EQ(text.substr(0, 8), "AAECAwQF");
  EXPECT_EQ(Base64Decode(text), all);
  EXPECT_EQ(Base64Encode(Bytes("\xfb\xff")), "+/8=");
}

TEST(Base64Test, DecodingRejectsOtherTexts) {
  // "Zh==" has the right shape, but h is 33, binary 100001, and its low four bits belong to no
  // byte, so they must be zero. "Zm9=" fails likewise on its low two bits.
  for (const char* text : {"Zg=", "Zg", "Z===", "====", "Zg==Zg==", "Zm9v\n", "Zm 9", "Zm9-",
                           "Zh==", "Zm9=", "=Zm9"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(Base64Decode(text), std::nullopt);
  }
}

TEST(Base64Test, EncodingIntoABufferNeedsRoomForTheTerminator) {
  const std::vector<uint8_t> bytes = Bytes("foob");
  // Eight characters and the terminator need nine bytes; with room for eight, nothing at all is
  // written.
  std::vector<char> out(9, 'x');
  EXPECT_EQ(Base64EncodeTo(bytes, std::span(out.data(), 8)), std::nullopt);
  EXPECT_EQ(std::string(out.begin(), out.end()), "xxxxxxxxx");
  EXPECT_EQ(Base64EncodeTo(bytes, out), 8u);
  EXPECT_STREQ(out.data(), "Zm9vYg==");

  char one = 'x';
  EXPECT_EQ(Base64EncodeTo({}, std::span(&one, 1)), 0u);
  EXPECT_EQ(one, '\0');
}

}  // namespace
