// Keeps the upload credentials that the push-configuration file stores out of the clear: they
// are sealed with a key that belongs to the user, so that another user, or a copy of the file on
// another machine, cannot read them. On Windows the system's per-user data protection does it
// (win/); the native build, which is not shipped, seals them with a key of its own kept in a
// file that only the user may read (posix/).
//
// Thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class CredentialProtection {
 public:
  // The sealed form of the text; nothing when it cannot be sealed.
  virtual std::optional<std::vector<uint8_t>> Protect(std::string_view clear) = 0;
  // The text of a sealed form; nothing for bytes that this user's key did not seal.
  virtual std::optional<std::string> Unprotect(std::span<const uint8_t> sealed) = 0;

 protected:
  ~CredentialProtection() = default;
};

// The protection of the current user, made on first use and never destroyed.
CredentialProtection& UserCredentialProtection();
