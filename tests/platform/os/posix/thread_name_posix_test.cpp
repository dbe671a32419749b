#include <pthread.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "platform/os/thread.h"

namespace {

std::string NameAfterSetting(const char* name) {
  std::string seen;
  std::thread([&] {
    kybthread_setname(name);
    char buffer[64] = {};
    pthread_getname_np(pthread_self(), buffer, sizeof(buffer));
    seen = buffer;
  }).join();
  return seen;
}

TEST(ThreadNameTest, NamesTheCallingThreadCutToFifteenCharacters) {
  EXPECT_EQ(NameAfterSetting("sdk_task_default"), "sdk_task_defaul");
  EXPECT_EQ(NameAfterSetting("CNetSrc"), "CNetSrc");
}

}  // namespace
