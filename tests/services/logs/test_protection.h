// The credential protection that tests of stored windows use: the system's own on Windows;
// natively a key file inside the test's folder, so that no test touches the user's key.
#pragma once

#include <memory>
#include <string>

#include "services/logs/credential_protection.h"

std::shared_ptr<CredentialProtection> TestCredentialProtection(const std::string& folder);
