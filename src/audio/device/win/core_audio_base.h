// The Windows Core Audio endpoint base of the WASAPI devices: one endpoint enumerator, the
// selected endpoint of the device's data flow (by position among the active endpoints, or the
// system's default console endpoint), its friendly name and endpoint id as UTF-8, and the
// endpoint's engine format forced to 16-bit integer PCM.
//
// No lock: its users serialise the calls that touch the selected endpoint under their own
// device lock. COM must be initialised on the calling thread.
#pragma once

#include <windows.h>

#include <audioclient.h>
#include <audiopolicy.h>
#include <endpointvolume.h>
#include <mmdeviceapi.h>

#include <cstdint>
#include <string>
#include <vector>

#include "audio/device/device_base.h"
#include "audio/device/win/com_util.h"

class CWindwosCoreAudioBase {
 public:
  // `role` is "Capture" or "Render", for the log lines; `dataFlow` eRender or eCapture.
  CWindwosCoreAudioBase(const char* role, uint32_t dataFlow);
  virtual ~CWindwosCoreAudioBase() = default;

  // Selects by position among the active endpoints, or the default endpoint for a negative
  // index (the use-default choice is stored before any check).
  virtual int32_t SelectDevice(uint32_t dataFlow, int32_t index);
  int32_t GetSelectedMMDevice(uint32_t dataFlow, AVScopePtr<IMMDevice>* out);
  int32_t GetDefaultMMDevice(uint32_t dataFlow, AVScopePtr<IMMDevice>* out);
  int32_t GetMMDevice(uint32_t dataFlow, int32_t index, AVScopePtr<IMMDevice>* out);
  int32_t GetDeviceCount(uint32_t dataFlow, uint32_t* count);
  int32_t GetDeviceName(uint32_t dataFlow, int32_t index, char* name, uint32_t nameSize, char* id,
                        uint32_t idSize);
  int32_t GetSelectedDeviceId(uint32_t dataFlow, std::wstring* id);
  int32_t EnumDeviceIds(uint32_t dataFlow, std::vector<std::wstring>* ids);
  int32_t FindDeviceIndexById(uint32_t dataFlow, const std::wstring& id);
  // The engine format as 16-bit PCM, in memory of CoTaskMemAlloc.
  int32_t LoadFormat(IMMDevice* device, CoTaskPtr<WAVEFORMATEX>* out);
  // Tries plain 16-bit PCM at the format's own rate, 48000, 44100, 16000 and 8000 Hz, stereo
  // then mono; 1 when one was accepted (the format is changed to it), else 0 (unchanged).
  int32_t IsSupportMonoOrStereoWhenDeviceIsMultiChannel(IMMDevice* device, WAVEFORMATEX* format);
  int32_t GetEndpointVolume(uint32_t dataFlow, AVScopePtr<IAudioEndpointVolume>* out);
  int32_t GetRenderSimpleAudioVolume(AVScopePtr<ISimpleAudioVolume>* out);

  int32_t SelectedIndex() const { return selectedIndex_; }
  bool UseDefault() const { return useDefault_; }
  const std::string& SelectedName() const { return name_; }
  const std::string& SelectedId() const { return id_; }
  IMMDeviceEnumerator* Enumerator() const { return enumerator_.get(); }

 private:
  const char* role_;
  uint32_t dataFlow_;
  int32_t selectedIndex_ = -1;
  bool useDefault_ = true;
  std::string name_;
  std::string id_;
  AVScopePtr<IMMDeviceEnumerator> enumerator_;
  HRESULT creationResult_ = S_OK;
};
