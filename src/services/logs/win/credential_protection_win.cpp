#include <windows.h>

// After windows.h, which it needs.
#include <wincrypt.h>

#include <memory>

#include "services/logs/credential_protection.h"

namespace {

// Ties the sealed bytes to this use, so that another program of the user's does not take them
// for its own by chance. Not a secret.
constexpr char kEntropy[] = "vavezur push configuration";

struct LocalFreeDeleter {
  void operator()(BYTE* p) const { LocalFree(p); }
};
using LocalBytes = std::unique_ptr<BYTE, LocalFreeDeleter>;

DATA_BLOB BlobOf(const void* data, size_t size) {
  DATA_BLOB blob;
  blob.cbData = static_cast<DWORD>(size);
  blob.pbData = static_cast<BYTE*>(const_cast<void*>(data));
  return blob;
}

class SystemProtection final : public CredentialProtection {
 public:
  std::optional<std::vector<uint8_t>> Protect(std::string_view clear) override {
    DATA_BLOB in = BlobOf(clear.data(), clear.size());
    DATA_BLOB entropy = BlobOf(kEntropy, sizeof kEntropy - 1);
    DATA_BLOB out{};
    if (!CryptProtectData(&in, nullptr, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                          &out)) {
      return std::nullopt;
    }
    const LocalBytes owned(out.pbData);
    return std::vector<uint8_t>(out.pbData, out.pbData + out.cbData);
  }

  std::optional<std::string> Unprotect(std::span<const uint8_t> sealed) override {
    DATA_BLOB in = BlobOf(sealed.data(), sealed.size());
    DATA_BLOB entropy = BlobOf(kEntropy, sizeof kEntropy - 1);
    DATA_BLOB out{};
    if (!CryptUnprotectData(&in, nullptr, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                            &out)) {
      return std::nullopt;
    }
    const LocalBytes owned(out.pbData);
    return std::string(reinterpret_cast<const char*>(out.pbData), out.cbData);
  }
};

}  // namespace

CredentialProtection& UserCredentialProtection() {
  static SystemProtection* const protection = new SystemProtection();
  return *protection;
}
