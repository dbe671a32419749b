// What the Windows devices ask of the system itself: a new endpoint enumerator and the version
// of Windows. Tests install their own (fake endpoints, an older Windows); the default asks
// COM and GetVersionExW. Thread-safe; the installed object must outlive its use.
#pragma once

#include <windows.h>

#include <mmdeviceapi.h>

#include <cstdint>

struct WindowsVersion {
  uint32_t major = 0;
  uint32_t minor = 0;
  uint32_t servicePackMajor = 0;
  uint32_t servicePackMinor = 0;
  bool workstation = true;
};

class ICoreAudioSystem {
 public:
  virtual HRESULT CreateEnumerator(IMMDeviceEnumerator** out) = 0;
  virtual WindowsVersion Version() = 0;

 protected:
  ~ICoreAudioSystem() = default;
};

ICoreAudioSystem& CoreAudioSystem();
// Null restores the system's own.
void SetCoreAudioSystemForTest(ICoreAudioSystem* system);

// The WASAPI devices exist from Windows 6.1 on.
bool WasapiAvailable(const WindowsVersion& version);
