/*
 * Checks the TEA block cipher and the two padded forms built on it, from single blocks up to whole
 * messages. Known answers pin the output, with a fixed random source standing in for kyb_rand so
 * that the padding repeats. Round trips and rejected inputs cover TeaDecryptPadded2, which undoes
 * the second form. The first form is un-chained by hand from single blocks, which also shows the
 * layout that both lengths follow.
 */
#include "platform/crypto/tea.h"

#include <gtest/gtest.h>

#include <array>
#include <numeric>
#include <string>
#include <vector>

#include "support/hex.h"

namespace {

using testhex::ByteVector;
using testhex::Hex;

std::array<uint8_t, kTeaKeyBytes> SequenceKey() {
  std::array<uint8_t, kTeaKeyBytes> key;
  std::iota(key.begin(), key.end(), uint8_t{0});
  return key;
}

// Fixed draws make the padding bytes, and with them the whole ciphertext, repeatable.
int ConstantDraw() { return 0x1234; }
int MaxDraw() { return 0x7FFF; }

std::vector<uint8_t> Text(std::string_view text) { return {text.begin(), text.end()}; }

std::vector<uint8_t> Encrypt2(std::span<const uint8_t> data, TeaKey key,
                              TeaRandom random = kyb_rand) {
  // Padding adds 10 bytes and then up to 7 to reach a multiple of 8, so 17 extra bytes are always
  // enough. The vector is then cut to the length actually written.
  std::vector<uint8_t> out(data.size() + 17);
  out.resize(TeaEncryptPadded2(data, key, out, random));
  return out;
}

// The known answers were computed from the algorithm's description by a separate program.
TEST(TeaTest, BlocksMatchKnownAnswers) {
  const struct {
    const char* key;
    const char* plain;
    const char* cipher;
  } cases[] = {
      {"00000000000000000000000000000000", "0000000000000000", "a889f798182d8083"},
      {"000102030405060708090a0b0c0d0e0f", "0102030405060708", "6ac3f66fac01d1ad"},
      {"a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5", "ffffffffffffffff", "2bcdb7b43a1ad995"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cipher);
    const std::vector<uint8_t> key = ByteVector(c.key);
    const std::vector<uint8_t> plain = ByteVector(c.plain);
    std::array<uint8_t, 8> block;
    // The fixed-size spans require vectors of exactly 8 and 16 bytes, so new table rows must keep
    // those lengths.
    TeaEncryptBlock(std::span<const uint8_t, 8>(plain), std::span<const uint8_t, 16>(key), block);
    EXPECT_EQ(Hex(block), Hex(ByteVector(c.cipher)));
    TeaDecryptBlock(block, std::span<const uint8_t, 16>(key), block);  // in place
    EXPECT_EQ(Hex(block), Hex(plain));
  }
}

TEST(TeaTest, PaddedFormsMatchKnownAnswers) {
  const auto key = SequenceKey();
  const std::vector<uint8_t> fox = Text("The quick brown fox");
  std::vector<uint8_t> out(fox.size() + 17);

  ASSERT_EQ(TeaEncryptPadded(fox, key, out, ConstantDraw), 32u);
  EXPECT_EQ(Hex({out.data(), 32}),
            Hex(ByteVector("6c04d73e9baa547951082d5026cb2daf0db1d00442f4fb5a3adaef97ac0dc6a8")));

  // The same draws give the same first cipher block as above (6c04d73e9baa5479); the two ways of
  // chaining part from the second block on.
  ASSERT_EQ(TeaEncryptPadded2(fox, key, out, ConstantDraw), 32u);
  EXPECT_EQ(Hex({out.data(), 32}),
            Hex(ByteVector("6c04d73e9baa5479623c196412ff79c7d58d56b7002ac2291b87140439c995d4")));

  EXPECT_EQ(Hex(Encrypt2({}, key, MaxDraw)), Hex(ByteVector("e02378db59ee4ae3b2371bb351652e82")));
}

TEST(TeaTest, PaddedLengthGrowsByWholeBlocks) {
  const struct {
    size_t data;
    size_t cipher;
  } cases[] = {{0, 16}, {6, 16}, {7, 24}, {14, 24}, {15, 32}, {100, 112}};
  const auto key = SequenceKey();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data);
    EXPECT_EQ(TeaPaddedLength(c.data), c.cipher);
    const std::vector<uint8_t> data(c.data, 0x5A);
    std::vector<uint8_t> out(c.cipher);
    EXPECT_EQ(TeaEncryptPadded(data, key, out), c.cipher);
    EXPECT_EQ(TeaEncryptPadded2(data, key, out), c.cipher);
    // One byte short: nothing is written.
    std::vector<uint8_t> short_out(c.cipher - 1, 0xEE);
    EXPECT_EQ(TeaEncryptPadded(data, key, short_out), 0u);
    EXPECT_EQ(TeaEncryptPadded2(data, key, short_out), 0u);
    // The 0xEE filling is intact, so the size is checked before the first byte is written.
    EXPECT_EQ(short_out, std::vector<uint8_t>(c.cipher - 1, 0xEE));
  }
}

TEST(TeaTest, DoubleChainingRoundTripsWithFreshRandomBytes) {
  const auto key = SequenceKey();
  for (size_t n : {0, 1, 6, 7, 8, 9, 15, 16, 17, 300}) {
    SCOPED_TRACE(n);
    std::vector<uint8_t> data(n);
    std::iota(data.begin(), data.end(), uint8_t{1});
    const std::vector<uint8_t> first = Encrypt2(data, key);
    const std::vector<uint8_t> second = Encrypt2(data, key);
    // Data and key are equal, so only the random padding can make the two ciphertexts differ. This
    // holds for empty data too.
    EXPECT_NE(first, second);

    for (const auto& cipher : {first, second}) {
      // The buffer holds exactly n bytes: room for the data alone must do, without space for the
      // padding.
      std::vector<uint8_t> plain(n);
      const std::optional<size_t> length = TeaDecryptPadded2(cipher, key, plain);
      ASSERT_TRUE(length.has_value());
      EXPECT_EQ(*length, n);
      EXPECT_EQ(plain, data);
    }
  }
}

TEST(TeaTest, DecryptionRejectsWhatIsNotAPaddedMessageUnderTheKey) {
  const auto key = SequenceKey();
  const std::vector<uint8_t> data = Text("twenty-two bytes of it");
  const std::vector<uint8_t> cipher = Encrypt2(data, key);
  // 22 + 10 is already a multiple of 8, so this message has a pad count of 0.
  ASSERT_EQ(cipher.size(), 32u);
  std::vector<uint8_t> plain(data.size());

  auto key2 = key;
  key2[15] ^= 1;
  EXPECT_FALSE(TeaDecryptPadded2(cipher, key2, plain));

  // One byte less than the data needs is refused, not filled with a shortened text.
  std::vector<uint8_t> small(data.size() - 1);
  EXPECT_FALSE(TeaDecryptPadded2(cipher, key, small));

  // 15 bytes are below the 16-byte minimum, and 31 are not whole blocks.
  EXPECT_FALSE(TeaDecryptPadded2({cipher.data(), 15}, key, plain));
  EXPECT_FALSE(TeaDecryptPadded2({cipher.data(), 31}, key, plain));
  EXPECT_FALSE(TeaDecryptPadded2({cipher.data(), 24}, key, plain));  // trailing zeros cut off

  std::vector<uint8_t> tampered = cipher;
  // The message ends in seven zero bytes that decryption checks; a changed cipher byte in the last
  // block spoils them.
  tampered.back() ^= 0x01;  // changes the last trailing byte
  EXPECT_FALSE(TeaDecryptPadded2(tampered, key, plain));

  // Sixteen bytes whose pad count says 7 hold less than no data.
  std::vector<uint8_t> seven(16, 0);
  // The low three bits of the first byte are the pad count. 16 bytes less the fixed 10 and 7 of
  // padding would leave -1 bytes of data, which must not wrap round to a huge size.
  seven[0] = 0x07;
  std::vector<uint8_t> forged(16);
  ASSERT_EQ(TeaEncryptPadded2({}, key, forged), 16u);
  std::array<uint8_t, 8> block;
  TeaEncryptBlock(std::span<const uint8_t, 8>(seven.data(), 8), key, block);
  // The first block is chained with zeros, so enciphering it alone is enough to put the chosen pad
  // count into the message.
  std::copy(block.begin(), block.end(), forged.begin());
  EXPECT_FALSE(TeaDecryptPadded2(forged, key, plain));
}

// Simple chaining has no decryption in the library; un-chaining it here checks the layout of
// the padded message: the pad count, the data, the seven zero bytes.
TEST(TeaTest, SimpleChainingEnciphersThePaddedMessage) {
  const auto key = SequenceKey();
  const std::vector<uint8_t> data = Text("abc");
  std::vector<uint8_t> cipher(data.size() + 17);
  cipher.resize(TeaEncryptPadded(data, key, cipher));
  ASSERT_EQ(cipher.size(), 16u);

  std::vector<uint8_t> padded(cipher.size());
  // Zeros stand before the first block, so its XOR changes nothing.
  std::array<uint8_t, 8> previous{};
  for (size_t at = 0; at < cipher.size(); at += 8) {
    std::array<uint8_t, 8> block;
    TeaDecryptBlock(std::span<const uint8_t, 8>(cipher.data() + at, 8), key, block);
    // Each plain block was XORed with the cipher block before it, so the same XOR after
    // deciphering brings it back.
    for (size_t i = 0; i < 8; ++i) padded[at + i] = block[i] ^ previous[i];
    std::copy(cipher.begin() + static_cast<ptrdiff_t>(at),
              cipher.begin() + static_cast<ptrdiff_t>(at + 8), previous.begin());
  }
  // Only the low three bits count; the rest of the byte is random filling. Three data bytes plus
  // 10 make 13, and 3 more reach 16.
  const size_t pad = padded[0] & 7;
  ASSERT_EQ(pad, 3u);
  // The data starts at 6, after the count byte, 3 pad bytes and 2 further filling bytes. It ends
  // at 9, which leaves exactly the seven zeros.
  EXPECT_EQ(std::vector<uint8_t>(padded.begin() + 6, padded.begin() + 9), data);
  EXPECT_EQ(std::vector<uint8_t>(padded.begin() + 9, padded.end()), std::vector<uint8_t>(7, 0));
}

}  // namespace
