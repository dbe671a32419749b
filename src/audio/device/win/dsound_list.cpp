/*
 * Collects DirectSound's devices through an enumeration callback and searches the resulting list
 * from the front. A failed enumeration is not reported; the caller sees an empty or shorter list.
 */
#include "audio/device/win/dsound_list.h"

#include <windows.h>

#include <mmsystem.h>

#include <mmreg.h>

#include <dsound.h>

namespace {

BOOL CALLBACK Collect(LPGUID guid, LPCWSTR description, LPCWSTR module, LPVOID context) {
  // The entry without a GUID is the primary driver, which stands for the default device.
  if (guid) {
    auto* list = static_cast<std::vector<DsDevice>*>(context);
    // A missing text becomes an empty string, and the GUID is copied because its pointer is only
    // lent for the callback.
    list->push_back({description ? description : L"", module ? module : L"", *guid});
  }
  // TRUE asks for the next device; FALSE would end the enumeration.
  return TRUE;
}

}  // namespace

std::vector<DsDevice> EnumerateDsDevices(bool capture) {
  std::vector<DsDevice> list;
  if (capture) {
    DirectSoundCaptureEnumerateW(&Collect, &list);
  } else {
    DirectSoundEnumerateW(&Collect, &list);
  }
  return list;
}

int32_t FindDsDevice(const std::vector<DsDevice>& list, const GUID& guid) {
  for (size_t i = 0; i < list.size(); ++i) {
    if (IsEqualGUID(list[i].guid, guid)) return static_cast<int32_t>(i);
  }
  return -1;
}

int32_t MatchDsDevice(const std::vector<DsDevice>& list, bool byDescription,
                      const std::wstring& description, const GUID& guid) {
  // The first match wins, so of two devices with the same description the earlier is taken.
  for (size_t i = 0; i < list.size(); ++i) {
    if (byDescription ? list[i].description == description : IsEqualGUID(list[i].guid, guid)) {
      return static_cast<int32_t>(i);
    }
  }
  return -1;
}
