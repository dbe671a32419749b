/*
 * Checks MD5 and SHA-1 against published digests, feeding each text both whole and in pieces,
 * because the result must not depend on how the input is cut. The MD5 cases go through Md5Hex,
 * which runs a context from Init over Update to Final. The SHA-1 cases compare the one-call helper
 * with a context fed by hand. The file cases then use that helper as the reference for hashing
 * from disk, inside a temporary folder that the fixture makes and removes.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "platform/crypto/md5.h"
#include "platform/crypto/sha1.h"
#include "support/hex.h"

namespace {

std::span<const uint8_t> AsBytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// The digest of `text` fed in chunks of `chunk` bytes (0: all at once).
std::string Md5Hex(std::string_view text, size_t chunk = 0) {
  Md5Context context;
  Md5Init(context);
  // A chunk of 0 would never advance the loop. One more than the size takes the whole text in a
  // single step, and an empty text gets no Update call at all.
  if (chunk == 0) chunk = text.size() + 1;
  for (size_t at = 0; at < text.size(); at += chunk) {
    Md5Update(context, AsBytes(text.substr(at, chunk)));
  }
  std::array<uint8_t, kMd5DigestBytes> digest;
  Md5Final(digest, context);
  return testhex::Hex(digest);
}

// Strips the spaces from the Hex output, so that it compares with digests written without gaps.
std::string Compact(std::string hex) {
  std::erase(hex, ' ');
  return hex;
}

const std::string kDigits80 =
    "12345678901234567890123456789012345678901234567890123456789012345678901234567890";
// These are 56 bytes: with the 0x80 byte and the 8-byte length they no longer fit one 64-byte
// block, so the padding spills into a second.
const std::string kFips2 = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";

TEST(Md5Test, MatchesTheRfc1321Suite) {
  const struct {
    std::string text;
    const char* digest;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {kDigits80, "57edf4a22be3c955ac49da2e2107b67a"},
      // Lengths around the block and padding boundaries.
      {std::string(55, 'a'), "ef1772b6dff9a122358552954ad0df65"},
      {std::string(56, 'a'), "3b0c8ac703f828b04c6c197006d17218"},
      {std::string(64, 'a'), "014842d480b571495a4a0363793f7367"},
      {std::string(119, 'a'), "8a7bd0732ed6a28ce75f6dabc90e1613"},
      {std::string(120, 'a'), "5f61c0ccad4cac44c75ff505e1f1e537"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.size());
    // Chunks of 1, 7 and 63 leave a partly filled block between calls, while 64 hands over whole
    // blocks. At the boundaries, 55 + 1 + 8 = 64 bytes just fill a block and 56 need another; 119
    // and 120 repeat this one block later.
    for (size_t chunk : {0, 1, 7, 63, 64}) EXPECT_EQ(Compact(Md5Hex(c.text, chunk)), c.digest);
  }
}

TEST(Md5Test, FinalStartsTheContextAfresh) {
  Md5Context context;
  Md5Init(context);
  Md5Update(context, AsBytes("something else"));
  std::array<uint8_t, kMd5DigestBytes> digest;
  Md5Final(digest, context);
  EXPECT_EQ(context.block_bytes, 0u);
  // There is no Md5Init in between: the digest of "abc" comes out right only if Final has reset
  // the chaining state and the length as well as the buffer.
  Md5Update(context, AsBytes("abc"));
  Md5Final(digest, context);
  EXPECT_EQ(Compact(testhex::Hex(digest)), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(Sha1Test, MatchesTheFips180Vectors) {
  const struct {
    std::string text;
    const char* digest;
  } cases[] = {
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {kFips2, "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {std::string("\0\1\2", 3), "0c7a623fd2bbc05b06423be359e4021d36e721ad"},
      {std::string(55, 'a'), "c1c8bbdc22796e28c0e15163d20899b65621d65a"},
      {std::string(63, 'a'), "03f09f5b158a7a8cdad920bddc29b81c18a551f5"},
      {std::string(64, 'a'), "0098ba824b5c16427bd7a1122a5a442a25ec644d"},
      {std::string(65, 'a'), "11655326c708d70319be2610e8a57d9a5b959d3b"},
      {std::string(120, 'a'), "f34c1488385346a55709ba056ddd08280dd4c6d6"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.size());
    EXPECT_EQ(Sha1HexOfText(c.text), c.digest);

    Sha1Context context;
    Sha1Init(context);
    // 13 does not divide 64, so the fifth chunk (bytes 52 to 64) straddles the first block
    // boundary.
    for (size_t at = 0; at < c.text.size(); at += 13) {
      Sha1Update(context, AsBytes(std::string_view(c.text).substr(at, 13)));
    }
    EXPECT_EQ(Sha1Final(context), c.digest);
  }
}

class Sha1FileTest : public testing::Test {
 protected:
  void SetUp() override {
    // The random number keeps test runs that overlap from sharing a folder.
    folder_ = std::filesystem::temp_directory_path() /
              ("vz_sha1_" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override {
    // With an error code, remove_all reports a failed cleanup without throwing out of the
    // teardown.
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  std::string PathOf(const std::string& name) {
    // Returns the path as UTF-8 bytes whatever the platform's narrow encoding is. The u8string
    // temporary lives until the returned string has copied it.
    return reinterpret_cast<const char*>((folder_ / name).u8string().c_str());
  }

  std::filesystem::path folder_;
};

TEST_F(Sha1FileTest, HashesTheWholeFile) {
  // Longer than the reading chunk, with every byte value.
  std::string contents;
  // 7 is odd, so i * 7 takes all 256 byte values in every 256 steps.
  for (int i = 0; i < 300 * 1024; ++i) contents.push_back(static_cast<char>(i * 7));
  const std::string path = PathOf("d\xC3\xA9j\xC3\xA0.bin");  // a UTF-8 name
  // Going through u8string makes the path read the name as UTF-8. The stream is a temporary, so it
  // is flushed and closed at the end of this statement, before the file is hashed.
  std::ofstream(std::filesystem::path(std::u8string(path.begin(), path.end())), std::ios::binary)
      << contents;

  EXPECT_EQ(Sha1HexOfFile(path), Sha1HexOfText(contents));

  const std::string empty = PathOf("empty");
  std::ofstream(empty, std::ios::binary).close();
  EXPECT_EQ(Sha1HexOfFile(empty), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
}

TEST_F(Sha1FileTest, AFileThatCannotBeReadHasNoDigest) {
  EXPECT_EQ(Sha1HexOfFile(PathOf("missing")), std::nullopt);
  // A folder exists but has no contents to hash; it must give nullopt and not the digest of empty
  // input.
  EXPECT_EQ(Sha1HexOfFile(reinterpret_cast<const char*>(folder_.u8string().c_str())), std::nullopt);
}

}  // namespace
