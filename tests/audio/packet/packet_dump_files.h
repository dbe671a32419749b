// A desktop for the network nodes' packet dumps: its dump folder holds one marker file while
// the object lives, and the dump files written there can be listed and read back.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/graph/dump.h"
#include "platform/pack/byte_order.h"
#include "support/temp_folder.h"

// The 12 bytes every packet dump begins with.
inline const std::string kDumpFileHeader("RILK\x0C\0\0\0\x02\0\0\0", 12);

// One record as the dump stores it, all integers low byte first.
inline std::string DumpRecord(uint64_t time, uint32_t first, uint32_t second,
                              const std::vector<uint8_t>& packet) {
  uint8_t head[20];
  StoreLittle(head, time, 8);
  StoreLittle(head + 8, first, 4);
  StoreLittle(head + 12, second, 4);
  StoreLittle(head + 16, static_cast<uint32_t>(packet.size()), 4);
  return std::string(head, head + sizeof(head)) + std::string(packet.begin(), packet.end());
}

class DumpDesktop {
 public:
  explicit DumpDesktop(const char* marker) {
    std::filesystem::create_directories(testsupport::FsPath(Folder()));
    AddMarker(marker);
    SetDumpDesktopOverride(desktop_.path().c_str());
  }
  ~DumpDesktop() { SetDumpDesktopOverride(nullptr); }
  DumpDesktop(const DumpDesktop&) = delete;
  DumpDesktop& operator=(const DumpDesktop&) = delete;

  void AddMarker(const char* marker) {
    testsupport::WriteWholeFile(desktop_.Child(std::string(kDumpFolderName) + "/" + marker), "");
  }

  // The files of the dump folder whose names begin with `prefix`, by name.
  std::vector<std::string> Files(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator(testsupport::FsPath(Folder()))) {
      const std::string name = testsupport::Utf8Of(entry.path().filename());
      if (name.rfind(prefix, 0) == 0) out.push_back(testsupport::Utf8Of(entry.path()));
    }
    std::sort(out.begin(), out.end());
    return out;
  }

 private:
  std::string Folder() const { return desktop_.Child(kDumpFolderName); }

  testsupport::TempFolder desktop_;
};
