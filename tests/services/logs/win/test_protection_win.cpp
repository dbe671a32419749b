#include "services/logs/test_protection.h"

std::shared_ptr<CredentialProtection> TestCredentialProtection(const std::string&) {
  return std::shared_ptr<CredentialProtection>(&UserCredentialProtection(),
                                               [](CredentialProtection*) {});
}
