// The one owner of the audio engine in the process. Everything above the engine reaches it
// only by asking this wrapper for an interface by id: the engine is made on the first lookup,
// started by the first InitAudEngine with the settings every fresh engine needs, and destroyed
// by the UninitAudEngine that matches the last one. The engine's log lines go into the
// library log, and device changes are handled on the task thread.
//
// Threads: lookups come from any thread (host threads reach the device controllers, the
// engine's network-sink thread the media engine); the lock makes creation, destruction and
// lookups whole. An interface pointer stays valid after the engine has gone (its calls then
// fail), and a call in progress keeps the engine alive, so a host thread that holds one while
// the task thread stops the engine is safe. Init and Uninit, the scene and the flags are
// written on the task thread; nothing here waits on another thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

#include "audio/device/device_notification.h"
#include "audio/engine/engine_interfaces.h"
#include "audio/monitor/data_interface.h"
#include "platform/object/object.h"
#include "platform/os/lock.h"
#include "room/room_task.h"

// Where a wrapper gets its engine: the product's is the engine's own entry points; tests give
// one of their own.
struct EngineEntryPoints {
  CKELDInstance* (*create)(uint32_t scene) = &CKELDInstance::CreateInstance;
  void (*destroy)(CKELDInstance* instance) = &CKELDInstance::DestroyInstance;
};

class CDeviceNotifyImp;
struct DeviceListEntry;

// The record that tells the engine the log folder: the folder, zero-filled, and its length.
// False, and an empty record, for an empty folder or one that does not fit with a terminator.
bool MakeLogFolderRecord(std::string_view folder, DeviceListEntry* record);

class CKELDInstanceWrapper {
 public:
  static constexpr uint32_t kDefaultScene = 7;
  // How many received streams the engine mixes (the engine keeps its own when it refuses).
  static constexpr int32_t kRecvMixStreams = 20;
  // The device index that asks the engine to return to the default device after a change.
  static constexpr int32_t kReselectDefaultDevice = -2;

  // The process's wrapper, on "sdk_task_default" and the engine's own entry points.
  static CKELDInstanceWrapper& GetInstance();

  CKELDInstanceWrapper(const RoomTask& task, EngineEntryPoints entry);
  ~CKELDInstanceWrapper();
  CKELDInstanceWrapper(const CKELDInstanceWrapper&) = delete;
  CKELDInstanceWrapper& operator=(const CKELDInstanceWrapper&) = delete;

  // Makes the engine when none exists. False only when none can be made; otherwise true with
  // whatever the engine answered in `out` (callers clear it first and test it after).
  bool GetEngineInterface(const char* id, void** out);
  // The same, but only while the engine runs (an InitAudEngine not yet matched); never makes
  // an engine. Clears `out`.
  bool GetInterfaceIfInited(const char* id, void** out);
  template <class T>
  T* Find(const char* id) {
    void* out = nullptr;
    return GetInterfaceIfInited(id, &out) ? static_cast<T*>(out) : nullptr;
  }

  // Calls use(T&) with the interface while the engine runs, holding the engine against its
  // destruction until use returns. For the interfaces that live inside the engine (statistics,
  // data observer, players) and are called from host threads. False, without calling, when no
  // engine runs or it does not offer the id. use must not wait for the task thread.
  template <class T, class F>
  bool UseIfInited(const char* id, F&& use) {
    ScopedLock hold(lock_);
    T* found = Find<T>(id);
    if (!found) return false;
    use(*found);
    return true;
  }

  void InitAudEngine(const char* reason);
  // An UninitAudEngine without a matching InitAudEngine is logged and changes nothing.
  void UninitAudEngine(const char* reason);
  void SetScene(uint32_t scene);
  uint32_t EnableBluetoothCapture(bool enable);
  // The engine's data observer, while the engine runs: registers a frame callback for one
  // source (no fade-in), and sets the format a source delivers. 0xFFFFFFFF without a callback
  // or without a running engine; else the observer's answer.
  uint32_t RegAudioDataCb(int32_t source, CKELDDataInterface::data_callback callback, void* user);
  uint32_t DoCommand(int32_t source, uint32_t rate, uint32_t channels, uint32_t bits);
  void SetPttCaptureMode(bool on) { ptt_capture_ = on; }
  // Makes the application layer's device object; every engine start runs it, so that the
  // device object exists from the first start on. The application layer installs it.
  using DeviceObjectHook = void (*)();
  void SetDeviceObjectHook(DeviceObjectHook hook) { device_hook_ = hook; }
  DeviceObjectHook device_object_hook() const { return device_hook_; }

  uint32_t init_count() const { return init_count_; }
  bool HasEngine();
  // Device changes, on the task thread: the changed side returns to its default device.
  void ReselectDevice(int32_t type);
  CDeviceNotifyImp* device_notify() const { return notify_.get(); }

 private:
  // The settings of a new engine, under the lock: the voice-message capture flag, the log
  // folder.
  void ApplyCreationSettings();
  void ApplyStartSettings();
  void DestroyEngine();
  CKELDMethods* Methods();

  const EngineEntryPoints entry_;
  std::atomic<uint32_t> init_count_{0};
  std::atomic<uint32_t> scene_{kDefaultScene};
  std::atomic<bool> bluetooth_{false};
  std::atomic<bool> ptt_capture_{false};
  CKYBLock lock_;
  CKELDInstance* engine_ = nullptr;  // under lock_
  std::atomic<DeviceObjectHook> device_hook_{nullptr};
  AVScopePtr<CDeviceNotifyImp> notify_;
};

// Device-change receiver: the engine's notification thread calls it with the endpoint's data
// flow and its wide name and id; the handling moves to the task thread and never waits there.
class CDeviceNotifyImp final : public AVObject, public RoomTaskBinding, public IDeviceNotification {
 public:
  // Device types.
  static constexpr int32_t kRender = kDataFlowRender;
  static constexpr int32_t kCapture = kDataFlowCapture;

  CDeviceNotifyImp(const RoomTask& task, CKELDInstanceWrapper* wrapper)
      : RoomTaskBinding(task), wrapper_(wrapper) {}

  int32_t OnNewDeviceAdded(int32_t type, const wchar_t* name, const wchar_t* id) override;
  int32_t OnCurrentDeviceUnuseable(int32_t type, const wchar_t* name, const wchar_t* id) override;
  int32_t OnDefaultDeviceChanged(int32_t type, const wchar_t* name, const wchar_t* id) override;
  int32_t OnPropertyValueChanged(int32_t type, const wchar_t* name, const wchar_t* id,
                                 int32_t code) override;

 private:
  void Changed(const char* what, int32_t type, const wchar_t* name, const wchar_t* id);
  void AsyncReselect(const char* name, int32_t type);
  CKELDInstanceWrapper* wrapper_;
};
