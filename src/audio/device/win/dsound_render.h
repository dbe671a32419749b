// The speaker through DirectSound 8, where WASAPI is not available: one looping secondary
// buffer of two seconds with a write offset of its own, notification positions at every frame
// boundary that signal the render base's wake event, and the play cursor to tell how much is
// still queued. Numbering, names and selection come from the device enumerator that the
// topology hands in; the DirectSound device is found by the enumerator's DirectSound GUID.
//
// The device lock guards opening, closing and the cursor reads; writes run on the render
// thread.
#pragma once

#include <windows.h>

#include <mmsystem.h>

#include <mmreg.h>

#include <dsound.h>
#include <endpointvolume.h>

#include <memory>

#include "audio/device/win/win_render_base.h"

class CWinDeviceEnumerator;

class CDSOut final : public CWinOut {
 public:
  // A node when a DirectSound object can be made for the default device, else null.
  static std::unique_ptr<CAudRndBase> Create();

  CDSOut();
  ~CDSOut() override;

  // Device interface.
  int32_t GetDevCnt(uint32_t* count) override;
  int32_t GetDevName(int32_t index, char* name, uint32_t nameSize, char* id,
                     uint32_t idSize) override;
  int32_t SelDev(int32_t index) override;
  int32_t GetSelDev(uint32_t* index) override;
  int32_t GetCurrentDeviceInfo(char* name, uint32_t nameSize, char* id, uint32_t idSize) override;
  int32_t SetDeviceList(const DeviceListEntry* entries, int32_t count) override;
  int32_t SetVolumeDB(float db) override;
  int32_t GetVolumeDB(float* db) override;

  // Render base.
  int32_t GetInputType(uint32_t pin, uint32_t index, AVScopePtr<CParStrmType>* out) override;
  int32_t SetDeviceEnumerator(CWinDeviceEnumerator* enumerator) override;
  int32_t GetAudioEndpointVolume(float* volume) override;
  int32_t SetAudioEndpointVolume(float volume) override;
  uint32_t GetDeviceBufferBytes() override;
  int32_t InitDevice() override;
  int32_t UninitDevice() override;
  int32_t StartDevice() override;
  int32_t StopDevice() override;
  int32_t WriteToDevice(const uint8_t* data, uint32_t bytes, uint32_t* written) override;
  bool CanWriteFrame() override;
  uint32_t DSOSyncPositions() override;

  // Windows device identity.
  int32_t OpenMixer(HMIXER* mixer, MIXERCAPSW* caps) override;
  int32_t GetCurrentDeviceId(std::wstring* id) override;
  int32_t GetAllDeviceIds(std::vector<std::wstring>* ids) override;

  // Sizes for the current input format.
  uint32_t BufferBytes() const { return bufferBytes_; }
  uint32_t QueueLimit() const { return queueLimit_; }
  uint32_t WriteThreshold() const { return writeThreshold_; }

  // Tests: plays into this buffer (of BufferBytes for the current input format) as if
  // InitDevice had opened it, with the write offset at the start.
  void UseBufferForTest(IDirectSoundBuffer8* buffer);

 private:
  void ComputeSizes();
  int32_t EndpointVolume(AVScopePtr<IAudioEndpointVolume>* out);
  int32_t Queued();

  AVScopePtr<IDirectSound8> ds_;
  AVScopePtr<IDirectSoundBuffer8> buffer_;
  int32_t dsIndex_ = -1;
  float volumeDb_ = 0.0f;
  CKYBLock lock_;
  uint32_t bufferBytes_ = 0;
  uint32_t queueLimit_ = 0;
  uint32_t writeThreshold_ = 0;
  uint32_t writeOffset_ = 0;
  DWORD playCursor_ = 0;
  DWORD writeCursor_ = 0;
  GUID guid_{};
  CWinDeviceEnumerator* enumerator_ = nullptr;
};
