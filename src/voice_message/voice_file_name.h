// The names under which voice files are uploaded and streamed: a new GUID from the system's
// generator, written "%08X-%04X-%04x-%02X%02X-%02X%02X%02X%02X%02X%02X" (the third group in
// lower case, the others in upper case). Thread-safe.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

struct VoiceGuid {
  uint32_t data1;
  uint16_t data2;
  uint16_t data3;
  std::array<uint8_t, 8> data4;
};

// A new GUID, or nothing when the system's generator fails (win/ and posix/).
std::optional<VoiceGuid> NewVoiceGuid();

std::string FormatVoiceGuid(const VoiceGuid& guid);

// A new file name, or nothing (logged) when no GUID could be had.
std::optional<std::string> GenerateVoiceFileName();
