#include "audio/device/win/core_audio_system.h"

#include <atomic>

namespace {

class SystemCoreAudio final : public ICoreAudioSystem {
 public:
  HRESULT CreateEnumerator(IMMDeviceEnumerator** out) override {
    HRESULT hr = CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_INPROC_SERVER,
                                  __uuidof(IMMDeviceEnumerator), reinterpret_cast<void**>(out));
    if (hr == CO_E_NOTINITIALIZED) {
      // The caller's thread has no apartment yet: give it one, as the devices expect.
      CoInitialize(nullptr);
      hr = CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_INPROC_SERVER,
                            __uuidof(IMMDeviceEnumerator), reinterpret_cast<void**>(out));
    }
    return hr;
  }
  WindowsVersion Version() override {
    OSVERSIONINFOEXW info{};
    info.dwOSVersionInfoSize = sizeof(info);
    WindowsVersion v;
    if (GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&info))) {
      v.major = info.dwMajorVersion;
      v.minor = info.dwMinorVersion;
      v.servicePackMajor = info.wServicePackMajor;
      v.servicePackMinor = info.wServicePackMinor;
      v.workstation = info.wProductType == VER_NT_WORKSTATION;
    }
    return v;
  }
};

SystemCoreAudio g_system;
std::atomic<ICoreAudioSystem*> g_installed{nullptr};

}  // namespace

ICoreAudioSystem& CoreAudioSystem() {
  ICoreAudioSystem* installed = g_installed.load();
  return installed ? *installed : g_system;
}

void SetCoreAudioSystemForTest(ICoreAudioSystem* system) { g_installed.store(system); }

bool WasapiAvailable(const WindowsVersion& version) {
  return version.major > 6 || (version.major == 6 && version.minor >= 1);
}
