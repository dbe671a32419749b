#include "services/logs/posix/key_file_protection.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/temp_folder.h"

namespace {

using testsupport::TempFolder;

std::span<const uint8_t> Bytes(const std::vector<uint8_t>& v) { return v; }

TEST(KeyFileProtection, SealsWithAPrivateKeyThatOnlyItOpens) {
  TempFolder temp;
  const std::string key_path = temp.Child("user/VYRA/push_config.key");
  KeyFileProtection protection(key_path);
  const std::optional<std::vector<uint8_t>> sealed =
      protection.Protect(std::string_view("tok\0en", 6));
  ASSERT_TRUE(sealed);
  struct stat st;
  ASSERT_EQ(stat(key_path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(temp.Child("user/VYRA").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // The same key file, read afresh, opens it; another key, or damaged bytes, do not.
  EXPECT_EQ(KeyFileProtection(key_path).Unprotect(Bytes(*sealed)), std::string("tok\0en", 6));
  EXPECT_FALSE(KeyFileProtection(temp.Child("other.key")).Unprotect(Bytes(*sealed)));
  std::vector<uint8_t> damaged = *sealed;
  damaged.back() ^= 1;
  EXPECT_FALSE(protection.Unprotect(Bytes(damaged)));
  EXPECT_FALSE(protection.Unprotect(Bytes(std::vector<uint8_t>{'V', 'Z', 'K'})));
  EXPECT_EQ(protection.Unprotect(Bytes(*protection.Protect(""))), "");
}

TEST(KeyFileProtection, RefusesAKeyThatOthersMayRead) {
  TempFolder temp;
  const std::string key_path = temp.Child("open.key");
  testsupport::WriteWholeFile(key_path, std::string(16, 'k'));
  chmod(key_path.c_str(), 0644);
  EXPECT_FALSE(KeyFileProtection(key_path).Protect("x"));
  chmod(key_path.c_str(), 0600);
  EXPECT_TRUE(KeyFileProtection(key_path).Protect("x"));
  testsupport::WriteWholeFile(key_path, std::string(17, 'k'));  // not a key
  EXPECT_FALSE(KeyFileProtection(key_path).Protect("x"));
}

}  // namespace
