// A host that never started Winsock learns so from the log.
#include <gtest/gtest.h>
#include <winsock2.h>

#include <mutex>
#include <string>
#include <vector>

#include "net/socket/socket_api.h"
#include "platform/log/kyblog.h"

namespace {
std::mutex g_lines_mutex;
std::vector<std::string> g_lines;

void Collect(int, const char*, int, const char* text, size_t) {
  std::lock_guard<std::mutex> hold(g_lines_mutex);
  g_lines.push_back(text);
}

TEST(WinsockNotStartedTest, TheLogSaysTheHostMustStartWinsock) {
  ASSERT_TRUE(kyblog_install_hook(&Collect));
  // The test program started Winsock once; for a moment it is as if it never had.
  WSACleanup();
  const SocketHandle handle = kybsocket_create(true);
  WSADATA data;
  const int restarted = WSAStartup(MAKEWORD(2, 2), &data);
  kyblog_remove_hook();
  ASSERT_EQ(restarted, 0);
  EXPECT_EQ(handle, kNoSocket);
  std::lock_guard<std::mutex> hold(g_lines_mutex);
  bool said = false;
  for (const std::string& line : g_lines) {
    said = said || line.find("the host must call WSAStartup") != std::string::npos;
  }
  EXPECT_TRUE(said);
}

}  // namespace
