// The receiver of audio endpoint changes: an endpoint became usable (plugged in, enabled) or
// unusable, the default endpoint of a data flow changed, or an endpoint's engine format
// changed. The device-change notification calls it from the system's notification thread,
// with the endpoint's data flow (0 render, 1 capture), friendly name and id; the texts live only
// for the call. Implementations return at once (the session layer re-posts, the devices set a
// flag); results are ignored.
#pragma once

#include <cstdint>

inline constexpr int32_t kDataFlowRender = 0;
inline constexpr int32_t kDataFlowCapture = 1;
// Event codes of a format change.
inline constexpr int32_t kFormatChangedCapture = 6;
inline constexpr int32_t kFormatChangedRender = 7;

class IDeviceNotification {
 public:
  virtual int32_t OnNewDeviceAdded(int32_t dataFlow, const wchar_t* name, const wchar_t* id) = 0;
  virtual int32_t OnCurrentDeviceUnuseable(int32_t dataFlow, const wchar_t* name,
                                           const wchar_t* id) = 0;
  virtual int32_t OnDefaultDeviceChanged(int32_t dataFlow, const wchar_t* name,
                                         const wchar_t* id) = 0;
  virtual int32_t OnPropertyValueChanged(int32_t dataFlow, const wchar_t* name, const wchar_t* id,
                                         int32_t code) = 0;

 protected:
  ~IDeviceNotification() = default;
};
