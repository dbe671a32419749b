// A folder of its own for one test, removed with everything in it when the test ends, and the
// small file helpers that tests of file-writing code share. Paths are UTF-8 as in the library.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

namespace testsupport {

inline std::filesystem::path FsPath(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

inline std::string Utf8Of(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// The whole content of a file; empty when it cannot be read.
inline std::string ReadWholeFile(const std::string& utf8_path) {
  std::ifstream in(FsPath(utf8_path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The content of a file from a byte offset on.
inline std::string ReadFileFrom(const std::string& utf8_path, uint64_t offset) {
  std::ifstream in(FsPath(utf8_path), std::ios::binary);
  in.seekg(static_cast<std::streamoff>(offset));
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteWholeFile(const std::string& utf8_path, const std::string& bytes) {
  std::ofstream out(FsPath(utf8_path), std::ios::binary | std::ios::trunc);
  out << bytes;
}

inline bool PathExists(const std::string& utf8_path) {
  std::error_code error;
  return std::filesystem::exists(FsPath(utf8_path), error);
}

class TempFolder {
 public:
  TempFolder() {
    static std::atomic<unsigned> counter{0};
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    path_ = std::filesystem::temp_directory_path() /
            ("vz_test_" + std::to_string(stamp) + "_" + std::to_string(counter++));
    std::filesystem::create_directories(path_);
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  // The folder itself, UTF-8, without a trailing separator.
  std::string path() const { return Utf8Of(path_); }
  // A path inside it, `relative` written with '/' between its parts.
  std::string Child(const std::string& relative) const {
    return Utf8Of((path_ / FsPath(relative)).make_preferred());
  }

 private:
  std::filesystem::path path_;
};

}  // namespace testsupport
