// The receiver of audio endpoint changes: an endpoint became usable (plugged in, enabled) or
// unusable, the default endpoint of a data flow changed, or an endpoint's engine format
// changed. The device-change notification calls it from the system's notification thread,
// with the endpoint's data flow (0 render, 1 capture), friendly name and id; the texts live only
// for the call. Implementations return at once (the session layer re-posts, the devices set a
// flag); results are ignored.
#pragma once

#include <cstdint>
#include <memory>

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

// One receiver's registration for the system's endpoint changes, as the voice-room graph holds
// it for the session layer. On Windows it is the system's endpoint notification (win/); the
// native build has no system audio devices, so a registration there is kept and never called.
// Not thread-safe: the owner starts and stops it on one thread; the receiver is called on the
// system's notification thread and must outlive Stop.
class DeviceChangeWatch {
 public:
  DeviceChangeWatch();
  ~DeviceChangeWatch();
  DeviceChangeWatch(const DeviceChangeWatch&) = delete;
  DeviceChangeWatch& operator=(const DeviceChangeWatch&) = delete;

  // Replaces an earlier registration. -1 for a null receiver, else the system's answer to the
  // registration (kept also when it failed, so that Stop cleans it up).
  int32_t Start(IDeviceNotification* receiver);
  // -1 when nothing is registered; else the system's answer to the unregistration. No handler
  // reaches the receiver once this has returned.
  int32_t Stop();
  bool active() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};
