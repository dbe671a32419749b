// The native build's per-user protection: TEA with a 16-byte key that lives in a file only its
// owner may read (mode 0600, in a folder of mode 0700), made from the system's random source on
// first use. A key file that others may read, or that another user owns, is not used, and then
// nothing can be sealed. Sealed form: the four bytes "VZK1", then the padded, doubly chained
// cipher text, whose zero tail tells a wrong key or damaged bytes.
//
// Thread-safe; the key is read once.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "platform/os/lock.h"
#include "services/logs/credential_protection.h"

class KeyFileProtection final : public CredentialProtection {
 public:
  // `key_path` is UTF-8; its folder is created when missing.
  explicit KeyFileProtection(std::string key_path) : key_path_(std::move(key_path)) {}

  std::optional<std::vector<uint8_t>> Protect(std::string_view clear) override;
  std::optional<std::string> Unprotect(std::span<const uint8_t> sealed) override;

  // The user's key file: the application-data folder, "VYRA", "push_config.key".
  static std::string DefaultKeyPath();

 private:
  using Key = std::array<uint8_t, 16>;
  std::optional<Key> LoadOrCreateKey();

  const std::string key_path_;
  CKYBLock lock_;
  std::optional<Key> key_;  // under lock_
};
