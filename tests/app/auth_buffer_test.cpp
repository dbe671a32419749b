#include "app/auth_buffer.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "app/auth_buffer_fixture.h"
#include "app/room_info.h"
#include "platform/object/object.h"

namespace nsvyra::av {
namespace {

int FixedDraw() { return auth_fixture::kFillDraw; }

std::vector<uint8_t> FromHex(const std::string& hex) {
  std::vector<uint8_t> bytes(hex.size() / 2);
  int size = static_cast<int>(bytes.size());
  HexToBytes(hex.c_str(), static_cast<int>(hex.size()), bytes.data(), &size);
  return bytes;
}

// The simple chaining reversed, as the gateway reads a buffer: the record, or nothing when the
// padding does not check out.
std::vector<uint8_t> Decipher(std::vector<uint8_t> cipher, const char* key) {
  std::array<uint8_t, kTeaKeyBytes> k;
  std::memcpy(k.data(), key, k.size());
  std::vector<uint8_t> plain(cipher.size());
  std::array<uint8_t, 8> previous{};
  for (size_t i = 0; i < cipher.size(); i += 8) {
    std::array<uint8_t, 8> block;
    TeaDecryptBlock(std::span<const uint8_t, 8>(cipher.data() + i, 8), k, block);
    for (int j = 0; j < 8; ++j) plain[i + j] = block[j] ^ previous[j];
    std::memcpy(previous.data(), cipher.data() + i, 8);
  }
  const size_t start = 3 + (plain[0] & 7);
  return std::vector<uint8_t>(plain.begin() + start, plain.end() - 7);
}

TEST(AuthBuffer, MatchesTheIndependentFixture) {
  for (const auto& c : auth_fixture::kCases) {
    uint8_t area[kAuthBufferAreaBytes];
    const int length = BuildAuthBuffer(c.app_id, c.room_id, c.open_id, c.key, area, FixedDraw);
    const std::vector<uint8_t> want = FromHex(c.hex);
    ASSERT_EQ(length, static_cast<int>(want.size())) << c.name;
    EXPECT_EQ(std::vector<uint8_t>(area, area + length), want) << c.name;
    EXPECT_TRUE(
        std::all_of(area + length, area + kAuthBufferAreaBytes, [](uint8_t b) { return b == 0; }));

    std::vector<char> hex(2 * want.size() + 1, 'x');
    EXPECT_EQ(GenAuthBufferHex(c.app_id, c.room_id, c.open_id, c.key, hex.data(),
                               static_cast<uint32_t>(hex.size()), FixedDraw),
              static_cast<int>(2 * want.size()));
    EXPECT_STREQ(hex.data(), c.hex) << c.name;
  }
}

TEST(AuthBuffer, RandomFillStillDeciphersToTheRecord) {
  const char* key = "0123456789abcdef";
  uint8_t first[kAuthBufferAreaBytes], second[kAuthBufferAreaBytes];
  const int a = BuildAuthBuffer(99, "room", "12345", key, first);
  const int b = BuildAuthBuffer(99, "room", "12345", key, second);
  ASSERT_EQ(a, b);
  EXPECT_EQ(a % 8, 0);
  EXPECT_EQ(Decipher({first, first + a}, key), BuildAuthRecord(99, "room", "12345"));
  EXPECT_EQ(Decipher({second, second + b}, key), BuildAuthRecord(99, "room", "12345"));
}

TEST(AuthBuffer, RecordLayoutAndCuts) {
  const std::vector<uint8_t> record = BuildAuthRecord(0x01020304, "rm", "ab");
  const std::vector<uint8_t> want = {1,    0, 2, 'a',  'b',  1,    2, 3,    4,    0,
                                     0,    0, 0, 0x7D, 0x2B, 0x75, 0, 0xFF, 0xFF, 0xFF,
                                     0xFF, 0, 0, 0,    0,    0,    2, 'r',  'm'};
  EXPECT_EQ(record, want);
  const std::string long_id(200, 'z');
  EXPECT_EQ(BuildAuthRecord(1, long_id.c_str(), long_id.c_str()).size(), 25u + 127 + 127);
  EXPECT_EQ(BuildAuthRecord(1, nullptr, "").size(), 25u);
}

TEST(AuthBuffer, RefusedKeysAndSmallAreasLeaveOutputUntouched) {
  uint8_t area[kAuthBufferAreaBytes];
  std::memset(area, 0xEE, sizeof area);
  for (const char* key :
       {"0123456789abcde", "0123456789abcdef0", "", static_cast<const char*>(nullptr)}) {
    EXPECT_EQ(BuildAuthBuffer(1, "r", "u", key, area), 0);
    char out[64];
    std::memset(out, 'x', sizeof out);
    EXPECT_EQ(GenAuthBufferHex(1, "r", "u", key, out, sizeof out), 0);
    EXPECT_EQ(std::string(out, sizeof out), std::string(64, 'x'));
  }
  EXPECT_EQ(BuildAuthBuffer(1, "r", nullptr, "0123456789abcdef", area), 0);
  EXPECT_EQ(area[0], 0xEE);

  // An area of exactly 2 × E has no room for the terminator: untouched, but the size is told.
  const int needed = GenAuthBufferHex(1, "r", "u", "0123456789abcdef", nullptr, 0);
  ASSERT_GT(needed, 0);
  std::vector<char> exact(needed, 'x');
  EXPECT_EQ(GenAuthBufferHex(1, "r", "u", "0123456789abcdef", exact.data(), needed), needed);
  EXPECT_EQ(std::string(exact.begin(), exact.end()), std::string(needed, 'x'));
}

TEST(AuthBuffer, HexToBytes) {
  uint8_t area[4] = {9, 9, 9, 9};
  int size = 4;
  HexToBytes("0aFF", 4, area, &size);
  EXPECT_EQ(size, 2);
  EXPECT_EQ(area[0], 0x0A);
  EXPECT_EQ(area[1], 0xFF);
  EXPECT_EQ(area[2], 0) << "the area is zeroed first";
  size = 4;
  HexToBytes("abc", 3, area, &size);
  EXPECT_EQ(size, 1) << "an odd last character is ignored";
  EXPECT_EQ(area[0], 0xAB);
  size = 4;
  HexToBytes("ab", -2, area, &size);
  EXPECT_EQ(size, 4) << "a negative length does nothing";
}

TEST(RoomInfo, AuthBufferFromKeyOrHexText) {
  const char* key = "0123456789abcdef";  // all hex digits, but a key: never decoded
  struct Case {
    std::string auth;
    std::vector<uint8_t> want;  // empty with enciphered = false means an empty buffer
    bool enciphered;
  };
  const std::vector<Case> cases = {
      {key, {}, true},
      {"", {}, false},
      {"00A1ff", {0x00, 0xA1, 0xFF}, false},
      {"00A1f", {0x00, 0xA1}, false},
      {"00zz", {}, false},
      {std::string(2048, 'a'), std::vector<uint8_t>(1024, 0xAA), false},
      {std::string(2049, 'a'), std::vector<uint8_t>(1024, 0xAA), false},
      {std::string(2050, 'a'), {}, false},
  };
  for (const Case& c : cases) {
    AVScopePtr<AVRoomMultiInfoImpl> info = MakeRef<AVRoomMultiInfoImpl>();
    info->SetRoomInfo(5, "777", c.auth.c_str(), "room", 3);
    if (c.enciphered) {
      EXPECT_EQ(Decipher(info->GetAuthBuffer(), key), BuildAuthRecord(5, "room", "777"));
    } else {
      EXPECT_EQ(info->GetAuthBuffer(), c.want) << c.auth.substr(0, 16);
    }
  }
}

TEST(RoomInfo, SetRoomInfoKeepsServerAnswers) {
  AVScopePtr<AVRoomMultiInfoImpl> info = MakeRef<AVRoomMultiInfoImpl>();
  EXPECT_EQ(info->GetShortId(), 0u);
  const uint8_t room_key[] = {1, 2, 3};
  const RoomServerInfo servers[] = {{0x0100007F, 8000, 1, 0}, {0x0200007F, 8001, 0, 1}};
  info->SetRoomKey(room_key, 3);
  info->SetServerList(servers, 2);
  info->SetServerRoomNumber(41);
  info->SetRoomRequestResult(static_cast<uint32_t>(RoomRequestResult::kTimedOut));
  info->SetRoomInfo(9, "18446744073709551615", "", "r1", 2);
  EXPECT_EQ(info->GetShortId(), 18446744073709551615u);
  EXPECT_EQ(info->GetRoomKey(), std::vector<uint8_t>(room_key, room_key + 3));
  ASSERT_EQ(info->GetServerList().size(), 2u);
  EXPECT_EQ(info->GetServerList()[1], servers[1]);
  EXPECT_EQ(info->GetServerRoomNumber(), 41u);
  EXPECT_EQ(info->GetRoomRequestResult(), 4u);
  EXPECT_EQ(info->GetTeamId(), 2u);
  EXPECT_EQ(info->GetRoomIdText(), "r1");

  info->SetRoomInfo(9, "player-one", nullptr, nullptr, 0);
  EXPECT_EQ(info->GetShortId(), 0u) << "an open id that is not a number is user 0";
  EXPECT_EQ(info->GetRoomId(), "");
  info->SetRoomKey(nullptr, 3);
  info->SetServerList(servers, 0);
  EXPECT_TRUE(info->GetRoomKey().empty());
  EXPECT_TRUE(info->GetServerList().empty());
}

}  // namespace
}  // namespace nsvyra::av
