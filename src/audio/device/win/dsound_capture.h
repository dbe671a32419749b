// The microphone through DirectSound 8, where WASAPI is not available: mono 16-bit PCM into a
// looping one-second capture buffer with a notify position per 20 ms frame; each notification
// wakes the capture base's thread, which reads one frame. Numbering, names and selection go
// through the device enumerator; the DirectSound device is found by its DirectSound GUID.
//
// FillBuffer runs on the capture thread, the rest on the graph's control calls.
#pragma once

#include <windows.h>

#include <mmsystem.h>

#include <mmreg.h>

#include <dsound.h>

#include <memory>

#include "audio/device/win/win_capture_base.h"

class CWinDeviceEnumerator;

class CDSIn final : public CWinInCap {
 public:
  static std::unique_ptr<CAudCapBase> Create() { return std::make_unique<CDSIn>(); }

  CDSIn();
  ~CDSIn() override;

  int32_t GetOutputType(uint32_t pin, uint32_t index, AVScopePtr<CParStrmType>* out) override;
  int32_t SetOutputFormat(uint32_t rate, uint32_t channels) override;
  int32_t SetDeviceEnumerator(CWinDeviceEnumerator* enumerator) override;
  int32_t InitCapture() override;
  int32_t UninitCapture() override;
  int32_t StartCapture() override;
  int32_t StopCapture() override;
  int32_t FillBuffer(uint8_t* data, uint32_t bytes, uint32_t* word, uint32_t* buffered,
                     uint64_t* position) override;
  int32_t CheckType(CParStrmType* type) override;
  int32_t SelDevInternal(int32_t* index) override;

  int32_t GetDevCnt(uint32_t* count) override;
  int32_t GetDevName(int32_t index, char* name, uint32_t nameSize, char* id,
                     uint32_t idSize) override;
  int32_t GetSelDev(uint32_t* index) override;
  int32_t GetCurrentDeviceInfo(char* name, uint32_t nameSize, char* id, uint32_t idSize) override;
  int32_t SetDeviceList(const DeviceListEntry* entries, int32_t count) override;

  int32_t OpenMixer(HMIXER* mixer, MIXERCAPSW* caps) override;
  int32_t GetCurrentDeviceId(std::wstring* id) override;
  int32_t GetAllDeviceIds(std::vector<std::wstring>* ids) override;

  uint32_t Rate() const { return rate_; }
  uint32_t BufferBytes() const { return bufferBytes_; }

 private:
  AVScopePtr<IDirectSoundCapture8> capture_;
  AVScopePtr<IDirectSoundCaptureBuffer8> buffer_;
  uint32_t readOffset_ = 0;
  GUID guid_{};
  uint32_t bufferBytes_ = 0;
  uint32_t notifyCount_ = 0;
  CWinDeviceEnumerator* enumerator_ = nullptr;
  uint32_t rate_ = 48000;
  int32_t dsIndex_ = -1;
};
