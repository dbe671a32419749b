// The library never starts Winsock: like every host, the test program does, before its first
// test, and stops it after the last.
#include <gtest/gtest.h>
#include <winsock2.h>

namespace {
class WinsockEnvironment final : public testing::Environment {
 public:
  void SetUp() override {
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
  }
  void TearDown() override { WSACleanup(); }
};

[[maybe_unused]] testing::Environment* const kWinsock =
    testing::AddGlobalTestEnvironment(new WinsockEnvironment);
}  // namespace
