#include "services/logs/posix/key_file_protection.h"
#include "services/logs/test_protection.h"

std::shared_ptr<CredentialProtection> TestCredentialProtection(const std::string& folder) {
  return std::make_shared<KeyFileProtection>(folder + "/key/push_config.key");
}
