#include "services/logs/posix/key_file_protection.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/crypto/tea.h"
#include "platform/os/user_folders.h"

namespace {

constexpr char kMagic[4] = {'V', 'Z', 'K', '1'};
constexpr mode_t kKeyFileMode = 0600;
constexpr mode_t kKeyFolderMode = 0700;

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

bool ReadAll(int fd, uint8_t* out, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t got = read(fd, out + done, size - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<size_t>(got);
  }
  // The key file holds the key and nothing more.
  uint8_t extra;
  return read(fd, &extra, 1) == 0;
}

bool WriteAll(int fd, const uint8_t* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t put = write(fd, data + done, size - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    done += static_cast<size_t>(put);
  }
  return true;
}

bool RandomBytes(uint8_t* out, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t got = getrandom(out + done, size - done, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<size_t>(got);
  }
  return true;
}

// The folder of the key, created private when missing.
void MakeFolder(const std::string& key_path) {
  const size_t slash = key_path.rfind('/');
  if (slash == std::string::npos || slash == 0) return;
  const std::string folder = key_path.substr(0, slash);
  // Each missing level is made in turn; existing ones are left as they are.
  for (size_t at = 1; at <= folder.size(); ++at) {
    if (at == folder.size() || folder[at] == '/') {
      mkdir(folder.substr(0, at).c_str(), kKeyFolderMode);
    }
  }
}

}  // namespace

std::string KeyFileProtection::DefaultKeyPath() {
  const std::string data = UserAppDataFolder();
  if (data.empty()) return {};
  return data + "/VYRA/push_config.key";
}

std::optional<KeyFileProtection::Key> KeyFileProtection::LoadOrCreateKey() {
  const ScopedLock hold(lock_);
  if (key_) return key_;
  if (key_path_.empty()) return std::nullopt;
  for (int attempt = 0; attempt < 2; ++attempt) {
    Descriptor existing(open(key_path_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (existing.get() >= 0) {
      struct stat st;
      Key key;
      // Only a key that nobody else can have read protects anything.
      if (fstat(existing.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() ||
          (st.st_mode & 077) != 0 || !ReadAll(existing.get(), key.data(), key.size())) {
        return std::nullopt;
      }
      key_ = key;
      return key_;
    }
    if (errno != ENOENT) return std::nullopt;
    MakeFolder(key_path_);
    Descriptor created(open(key_path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                            kKeyFileMode));
    if (created.get() < 0) {
      if (errno == EEXIST) continue;  // made by someone else meanwhile: read theirs
      return std::nullopt;
    }
    Key key;
    if (!RandomBytes(key.data(), key.size()) || !WriteAll(created.get(), key.data(), key.size()) ||
        fsync(created.get()) != 0) {
      unlink(key_path_.c_str());
      return std::nullopt;
    }
    key_ = key;
    return key_;
  }
  return std::nullopt;
}

std::optional<std::vector<uint8_t>> KeyFileProtection::Protect(std::string_view clear) {
  const std::optional<Key> key = LoadOrCreateKey();
  if (!key) return std::nullopt;
  std::vector<uint8_t> sealed(sizeof kMagic + TeaPaddedLength(clear.size()));
  std::memcpy(sealed.data(), kMagic, sizeof kMagic);
  const size_t written =
      TeaEncryptPadded2(std::span(reinterpret_cast<const uint8_t*>(clear.data()), clear.size()),
                        TeaKey(*key), std::span(sealed).subspan(sizeof kMagic));
  if (written == 0) return std::nullopt;
  return sealed;
}

std::optional<std::string> KeyFileProtection::Unprotect(std::span<const uint8_t> sealed) {
  if (sealed.size() < sizeof kMagic || std::memcmp(sealed.data(), kMagic, sizeof kMagic) != 0) {
    return std::nullopt;
  }
  const std::optional<Key> key = LoadOrCreateKey();
  if (!key) return std::nullopt;
  const std::span<const uint8_t> cipher = sealed.subspan(sizeof kMagic);
  std::string clear(cipher.size(), '\0');
  const std::optional<size_t> length = TeaDecryptPadded2(
      cipher, TeaKey(*key), std::span(reinterpret_cast<uint8_t*>(clear.data()), clear.size()));
  if (!length) return std::nullopt;
  clear.resize(*length);
  return clear;
}

CredentialProtection& UserCredentialProtection() {
  static KeyFileProtection* const protection =
      new KeyFileProtection(KeyFileProtection::DefaultKeyPath());
  return *protection;
}
