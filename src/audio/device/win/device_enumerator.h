// The device list of the DirectSound devices, which do not enumerate devices themselves. One
// per topology: it counts, names and selects playout and recording devices through Core Audio
// (Windows 7 and later) or the wave devices (before), and tells what the selected device is called
// in the other audio interfaces (its DirectSound GUID, its wave-device index, its endpoint id) and
// opens its mixer. A list of preferred device names, handed in through the devices' SetDeviceList,
// can override the index that a selection asks for.
//
// The playout lock serialises playout selection and the queries of the selected playout
// device, the recording lock the same for recording; counts, names by index and the preferred
// list take no lock (the list is only appended to).
#pragma once

#include <mmdeviceapi.h>
#include <mmsystem.h>
#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/device/device_base.h"
#include "platform/object/object.h"
#include "platform/os/lock.h"

// The kinds of device id (GetCurrent*DeviceId).
inline constexpr uint32_t kDeviceIdWave = 1;         // wave device index, 4 bytes
inline constexpr uint32_t kDeviceIdCoreAudio = 2;    // endpoint id, UTF-16 with terminator
inline constexpr uint32_t kDeviceIdDirectSound = 3;  // DirectSound GUID, 16 bytes

class CWinDeviceEnumerator {
 public:
  // The Core Audio layer from Windows 7 on, the wave layer before; null when memory runs out.
  static std::unique_ptr<CWinDeviceEnumerator> CreateEnumerator();
  bool UsesWaveLayer() const { return wave_; }
  ~CWinDeviceEnumerator();

  uint32_t GetPlayoutDeviceNum() { return Count(eRender); }
  uint32_t GetRecordingDeviceNum() { return Count(eCapture); }
  // A negative index selects the system's default device.
  int32_t SelectPlayoutDevice(int32_t index) { return Select(eRender, index); }
  int32_t SelectRecordingDevice(int32_t index) { return Select(eCapture, index); }
  int32_t GetPlayoutDeviceName(int32_t index, char* name, uint32_t nameSize, char* id,
                               uint32_t idSize) {
    return Name(eRender, index, name, nameSize, id, idSize);
  }
  int32_t GetRecordingDeviceName(int32_t index, char* name, uint32_t nameSize, char* id,
                                 uint32_t idSize) {
    return Name(eCapture, index, name, nameSize, id, idSize);
  }
  int32_t GetCurrentPlayoutDeviceName(char* name, uint32_t nameSize, char* id, uint32_t idSize) {
    return CurrentName(eRender, name, nameSize, id, idSize);
  }
  int32_t GetCurrentRecordingDeviceName(char* name, uint32_t nameSize, char* id, uint32_t idSize) {
    return CurrentName(eCapture, name, nameSize, id, idSize);
  }
  // `size` in: the buffer's bytes (0 asks for the size only); out: the id's bytes.
  int32_t GetCurrentPlayoutDeviceId(uint32_t kind, void* out, uint32_t* size) {
    return CurrentId(eRender, kind, out, size);
  }
  int32_t GetCurrentRecordingDeviceId(uint32_t kind, void* out, uint32_t* size) {
    return CurrentId(eCapture, kind, out, size);
  }
  int32_t OpenMixer(uint32_t dataFlow, HMIXER* mixer, MIXERCAPSW* caps);
  // The index of the first preferred name that a device of the flow has, else -1.
  int32_t MapDeviceListIndex(uint32_t dataFlow);
  int32_t SetDeviceList(const DeviceListEntry* entries, int32_t count);

 private:
  struct Flow {
    bool useDefault = true;
    int32_t index = -1;
    std::string name;
    std::string id;
    CKYBLock lock;
  };
  CWinDeviceEnumerator() = default;
  Flow& Of(uint32_t dataFlow) { return dataFlow == eRender ? playout_ : recording_; }
  // The layer's name in its log lines.
  const char* LayerText() const {
    return wave_ ? "WinDeviceEnumeratorWave" : "WinDeviceEnumeratorCore";
  }
  uint32_t Count(uint32_t dataFlow);
  int32_t Select(uint32_t dataFlow, int32_t index);
  int32_t Name(uint32_t dataFlow, int32_t index, char* name, uint32_t nameSize, char* id,
               uint32_t idSize);
  int32_t CurrentName(uint32_t dataFlow, char* name, uint32_t nameSize, char* id, uint32_t idSize);
  int32_t CurrentId(uint32_t dataFlow, uint32_t kind, void* out, uint32_t* size);
  // The position of the selected device: the stored index, or the default's position now.
  int32_t CurrentPosition(uint32_t dataFlow);
  int32_t Endpoint(uint32_t dataFlow, int32_t position, AVScopePtr<IMMDevice>* out);
  // The wave (or mixer) device whose function instance is the endpoint.
  int32_t WaveIndex(uint32_t dataFlow, const std::wstring& endpointId, bool mixer);
  // The wave layer.
  uint32_t WaveCount(uint32_t dataFlow);
  bool WaveName(uint32_t dataFlow, int32_t index, std::wstring* name);
  // The mixer of a wave device; 0xFFFFFFFF is the wave mapper's.
  int32_t WaveMixer(uint32_t dataFlow, uint32_t index, UINT* mixer);
  int32_t WaveDefaultIndex(uint32_t dataFlow);
  int32_t WaveDirectSoundGuid(uint32_t dataFlow, int32_t index, GUID* guid);

  AVScopePtr<IMMDeviceEnumerator> enumerator_;
  bool wave_ = false;
  Flow playout_;
  Flow recording_;
  std::vector<std::string> preferred_;
  CKYBLock listLock_;
};
