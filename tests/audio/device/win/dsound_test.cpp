#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <vector>

#include "audio/device/win/com_util.h"
#include "audio/device/win/core_audio_system.h"
#include "audio/device/win/device_enumerator.h"
#include "audio/device/win/dsound_capture.h"
#include "audio/device/win/dsound_list.h"
#include "audio/device/win/dsound_render.h"
#include "audio/device/win/sweep_graphs.h"

namespace {

TEST(DirectSound, RenderBufferSizesFollowTheInputFormat) {
  CDSOut out;  // 48000 Hz stereo until told otherwise
  EXPECT_EQ(out.GetDeviceBufferBytes(), 192000u);
  EXPECT_EQ(out.BufferBytes(), 384000u);
  EXPECT_EQ(out.WriteThreshold(), 9600u);
  uint32_t count = 0;
  EXPECT_EQ(out.GetDevCnt(&count), -1);  // no enumerator yet
}

TEST(DirectSound, CaptureIsMonoAtItsOwnRate) {
  CDSIn in;
  EXPECT_EQ(in.Rate(), 48000u);
  EXPECT_EQ(in.SetOutputFormat(48000, 2), -1);
  EXPECT_EQ(in.SetOutputFormat(48000, 1), 0);
  EXPECT_EQ(in.InitCapture(), -1);  // no enumerator
}

TEST(DirectSoundThreaded, SweepReachesTheSpeakerWithoutGaps) {
  std::unique_ptr<CWinDeviceEnumerator> enumerator = CWinDeviceEnumerator::CreateEnumerator();
  ASSERT_NE(enumerator, nullptr);
  std::unique_ptr<CAudRndBase> speaker = CDSOut::Create();
  ASSERT_NE(speaker, nullptr);
  speaker->SetDeviceEnumerator(enumerator.get());
  char name[512] = "", id[512] = "";
  ASSERT_EQ(speaker->GetCurrentDeviceInfo(name, sizeof(name), id, sizeof(id)), 0);
  PlaySweepAndCheck(speaker.get());
}

TEST(DirectSoundThreaded, SweepFromTheMicrophoneArrivesWithoutGaps) {
  std::unique_ptr<CWinDeviceEnumerator> enumerator = CWinDeviceEnumerator::CreateEnumerator();
  ASSERT_NE(enumerator, nullptr);
  std::unique_ptr<CAudCapBase> mic = CDSIn::Create();
  mic->SetDeviceEnumerator(enumerator.get());
  int32_t index = -1;
  ASSERT_EQ(mic->SelDevInternal(&index), 0);
  CaptureSweepAndCheck(mic.get());
}

// A DirectSound buffer in memory: cursors that the test moves, a lock that can report the
// buffer lost until it is restored.
class FakeDsBuffer final : public IDirectSoundBuffer8 {
 public:
  explicit FakeDsBuffer(uint32_t bytes) : memory(bytes, 0) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IDirectSoundBuffer8)) {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    *out = this;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE GetCaps(LPDSBCAPS) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetCurrentPosition(LPDWORD p, LPDWORD w) override {
    if (failPosition) return DSERR_GENERIC;
    *p = play;
    *w = (play + 4 * 480) % memory.size();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetFormat(LPWAVEFORMATEX, DWORD, LPDWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetVolume(LPLONG) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetPan(LPLONG) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetFrequency(LPDWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetStatus(LPDWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Initialize(LPDIRECTSOUND, LPCDSBUFFERDESC) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Lock(DWORD offset, DWORD bytes, LPVOID* p1, LPDWORD n1, LPVOID* p2,
                                 LPDWORD n2, DWORD) override {
    if (lost) return DSERR_BUFFERLOST;
    if (offset >= memory.size() || bytes > memory.size()) return DSERR_INVALIDPARAM;
    const DWORD first = std::min<DWORD>(bytes, static_cast<DWORD>(memory.size()) - offset);
    *p1 = memory.data() + offset;
    *n1 = first;
    *p2 = first < bytes ? memory.data() : nullptr;
    *n2 = bytes - first;
    ++locks;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Play(DWORD, DWORD, DWORD) override { return ++plays, S_OK; }
  HRESULT STDMETHODCALLTYPE SetCurrentPosition(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetFormat(LPCWAVEFORMATEX) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetVolume(LONG) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetPan(LONG) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetFrequency(DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Stop() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Unlock(LPVOID, DWORD, LPVOID, DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Restore() override {
    ++restores;
    if (!restorable) return DSERR_BUFFERLOST;
    lost = false;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetFX(DWORD, LPDSEFFECTDESC, LPDWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE AcquireResources(DWORD, DWORD, LPDWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetObjectInPath(REFGUID, DWORD, REFGUID, LPVOID*) override {
    return E_NOTIMPL;
  }

  std::vector<uint8_t> memory;
  DWORD play = 0;
  bool lost = false, restorable = true, failPosition = false;
  uint32_t locks = 0, plays = 0, restores = 0;

 private:
  std::atomic<ULONG> refs{1};
};

std::vector<uint8_t> Pattern(uint32_t bytes, uint8_t seed) {
  std::vector<uint8_t> v(bytes);
  for (uint32_t i = 0; i < bytes; ++i) v[i] = static_cast<uint8_t>(seed + i * 7);
  return v;
}

// 48000 Hz stereo: a buffer of 384000 bytes, a queue limit of 192000, frames of 3840 bytes.
TEST(DirectSound, QueueIsFoldedIntoPlusMinusTheLimit) {
  CDSOut out;
  auto buffer = AVScopePtr<FakeDsBuffer>::Adopt(new FakeDsBuffer(384000));
  out.UseBufferForTest(buffer.get());
  uint32_t written = 0;
  const std::vector<uint8_t> frame = Pattern(3840, 1);
  for (int i = 0; i < 5; ++i) ASSERT_EQ(out.WriteToDevice(frame.data(), 3840, &written), 0);
  // Write offset 19200 against play cursors around the ring.
  const struct {
    DWORD play;
    uint32_t queued;
    bool canWrite;
  } cases[] = {
      {0, 19200, true},         // plainly ahead
      {19200, 0, true},         // all played
      {300000, 103200, true},   // the offset has wrapped past the end: folded by the buffer size
      {30000, 0, true},         // the cursor just past the offset (a stall): nothing queued
      {211300, 191900, false},  // folded to just below the limit: no room for a block
  };
  for (const auto& c : cases) {
    buffer->play = c.play;
    EXPECT_EQ(out.DSOSyncPositions(), c.queued) << "play cursor " << c.play;
    EXPECT_EQ(out.CanWriteFrame(), c.canWrite) << "play cursor " << c.play;
  }
  // A failed cursor read keeps the last cursors.
  buffer->failPosition = true;
  buffer->play = 0;
  EXPECT_EQ(out.DSOSyncPositions(), 191900u);
}

TEST(DirectSound, WritesWrapTheRingAndALostBufferIsRestored) {
  CDSOut out;
  auto buffer = AVScopePtr<FakeDsBuffer>::Adopt(new FakeDsBuffer(384000));
  out.UseBufferForTest(buffer.get());
  uint32_t written = 0;
  const std::vector<uint8_t> frame = Pattern(3840, 3);
  // 100 frames fill the ring exactly; the 101st starts at the beginning again, and a block
  // that crosses the end is split over both parts.
  for (int i = 0; i < 99; ++i) ASSERT_EQ(out.WriteToDevice(frame.data(), 3840, &written), 0);
  const std::vector<uint8_t> odd = Pattern(5000, 9);
  ASSERT_EQ(out.WriteToDevice(odd.data(), 5000, &written), 0);
  EXPECT_EQ(written, 5000u);
  EXPECT_TRUE(std::equal(odd.begin(), odd.begin() + 3840, buffer->memory.begin() + 99 * 3840));
  EXPECT_TRUE(std::equal(odd.begin() + 3840, odd.end(), buffer->memory.begin()));
  buffer->play = 0;
  EXPECT_EQ(out.DSOSyncPositions(), 1160u);  // 384000 + 1160 folded

  // Lost: restored, played again, and the block lands where the next one belonged.
  buffer->lost = true;
  ASSERT_EQ(out.WriteToDevice(frame.data(), 3840, &written), 0);
  EXPECT_EQ(buffer->restores, 1u);
  EXPECT_EQ(buffer->plays, 1u);
  EXPECT_EQ(written, 3840u);
  EXPECT_TRUE(std::equal(frame.begin(), frame.end(), buffer->memory.begin() + 1160));
  // Lost for good: a failure, but the block counts as written so that the render clock keeps
  // its pace, and the write offset stays.
  buffer->lost = true;
  buffer->restorable = false;
  EXPECT_EQ(out.WriteToDevice(frame.data(), 3840, &written), -1);
  EXPECT_EQ(written, 3840u);
  EXPECT_EQ(buffer->restores, 2u);
  EXPECT_EQ(out.DSOSyncPositions(), 5000u);
}

// Wine's own devices, with the Windows version said to be Vista: the wave layer.
class VistaSystem final : public ICoreAudioSystem {
 public:
  VistaSystem() { SetCoreAudioSystemForTest(this); }
  ~VistaSystem() { SetCoreAudioSystemForTest(nullptr); }
  HRESULT CreateEnumerator(IMMDeviceEnumerator** out) override {
    return CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_INPROC_SERVER,
                            __uuidof(IMMDeviceEnumerator), reinterpret_cast<void**>(out));
  }
  WindowsVersion Version() override { return WindowsVersion{6, 0, 0, 0, true}; }
};

TEST(DirectSoundThreaded, WaveLayerNamesDevicesAndFindsTheirDirectSoundGuid) {
  CoInitialize(nullptr);
  {
    VistaSystem vista;
    std::unique_ptr<CWinDeviceEnumerator> e = CWinDeviceEnumerator::CreateEnumerator();
    ASSERT_NE(e, nullptr);
    ASSERT_TRUE(e->UsesWaveLayer());
    EXPECT_EQ(e->GetPlayoutDeviceNum(), waveOutGetNumDevs());
    ASSERT_GE(e->GetPlayoutDeviceNum(), 1u);
    char name[512] = "", id[512] = "";
    ASSERT_EQ(e->GetPlayoutDeviceName(0, name, sizeof(name), id, sizeof(id)), 0);
    EXPECT_STREQ(name, id);  // in this layer a device's id is its name
    // The default device is found through the wave mapper's mixer, which Wine's PulseAudio
    // driver does not offer: the test selects the first device.
    ASSERT_EQ(e->SelectPlayoutDevice(0), 0);
    uint32_t index = 99, size = 4;
    ASSERT_EQ(e->GetCurrentPlayoutDeviceId(kDeviceIdWave, &index, &size), 0);
    EXPECT_LT(index, e->GetPlayoutDeviceNum());
    std::wstring text(64, L'\0');
    size = 128;
    EXPECT_EQ(e->GetCurrentPlayoutDeviceId(kDeviceIdCoreAudio, text.data(), &size), -1);
    // The DirectSound GUID, through DirectSound's private property set: the GUID under which
    // DirectSound lists the device of that name.
    ASSERT_EQ(e->GetCurrentPlayoutDeviceName(name, sizeof(name), id, sizeof(id)), 0);
    GUID guid{};
    size = sizeof(guid);
    ASSERT_EQ(e->GetCurrentPlayoutDeviceId(kDeviceIdDirectSound, &guid, &size), 0);
    EXPECT_EQ(size, 16u);
    const std::vector<DsDevice> list = EnumerateDsDevices(false);
    const int32_t found = FindDsDevice(list, guid);
    ASSERT_GE(found, 0);
    std::wstring wide;
    ASSERT_TRUE(Utf8ToWide(name, &wide));
    // The wave layer's name is the start of the description (it holds 31 characters).
    EXPECT_EQ(list[static_cast<size_t>(found)].description.substr(0, wide.size()), wide);
  }
  CoUninitialize();
}

}  // namespace
