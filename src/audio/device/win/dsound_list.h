// DirectSound's own device lists (playback or capture): description, module text and GUID of
// each device, without the primary driver's entry. Built for each use and thrown away.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

struct DsDevice {
  std::wstring description;
  std::wstring module;
  GUID guid{};
};

std::vector<DsDevice> EnumerateDsDevices(bool capture);
// The device that a selection chose: on Windows XP by its description, later by its
// DirectSound GUID. The position, or -1 when none matches.
int32_t MatchDsDevice(const std::vector<DsDevice>& list, bool byDescription,
                      const std::wstring& description, const GUID& guid);
// The position of the device with that GUID, or -1.
int32_t FindDsDevice(const std::vector<DsDevice>& list, const GUID& guid);
