// The device, gain, level, effect and accompaniment exports: each checks the library's state,
// writes its entry line and hands the setting to the device object, the device counts or the
// accompaniment, which apply it on the task thread; the readers ask the running engine at once.
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "api/api_state.h"
#include "app/app_accompany.h"
#include "app/app_device.h"
#include "app/device_refs.h"
#include "vavezur/vavezur.h"

using nsvyra::av::AppAccompany;
using nsvyra::av::AppDevice;
using nsvyra::av::AppDeviceRefs;
using nsvyra::av::api::Guarded;
using nsvyra::av::api::IsInitialized;

static_assert(sizeof(DeviceInfo) == sizeof(DeviceInfoRecord));

namespace {

constexpr int kOk = VYRA_OK;
constexpr int kNotInitialised = VYRA_ERR_NOT_INITIALISED;
constexpr int kInvalid = VYRA_ERR_INVALID_ARGUMENT;

// The initialised check and the guard of a setter: 1001 before initialisation, and an
// exception inside becomes 1001 too (nothing was done).
template <class Body>
int Setter(const char* label, Body&& body) {
  if (!IsInitialized()) return kNotInitialised;
  return Guarded(label, kNotInitialised, body);
}

// A reader's neutral answer before initialisation.
template <class Body>
int Reader(const char* label, int neutral, Body&& body) {
  if (!IsInitialized()) return neutral;
  return Guarded(label, neutral, body);
}

// Copies the name and id texts of `count` records, each cut and terminated in its field.
void CopyDeviceRecords(const DeviceInfoRecord* from, DeviceInfo* to, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    std::memset(&to[i], 0, sizeof to[i]);
    std::memcpy(to[i].name, from[i].name, strnlen(from[i].name, sizeof to[i].name - 1));
    std::memcpy(to[i].id, from[i].id, strnlen(from[i].id, sizeof to[i].id - 1));
  }
}

// Fills the host's `count` records: the devices first (a longer list is cut to count), then
// empty records, so that no record the host handed in is left as it was. The scratch area is
// only as large as the devices need, whatever count the host gives.
template <class Devices, class Fill>
int DeviceList(const char* label, DeviceInfo* list, int count, Devices devices, Fill fill) {
  return Setter(label, [&] {
    if (count <= 0) return kOk;
    if (list == nullptr) return kInvalid;
    const int32_t room = std::clamp<int32_t>(devices(), 0, count);
    std::vector<DeviceInfoRecord> scratch(static_cast<size_t>(room));
    const int32_t written = room > 0 ? std::clamp<int32_t>(fill(scratch.data(), room), 0, room) : 0;
    CopyDeviceRecords(scratch.data(), list, written);
    std::memset(list + written, 0, sizeof *list * static_cast<size_t>(count - written));
    return kOk;
  });
}

template <class Query>
int CurrentDevice(const char* label, DeviceInfo* out, Query query) {
  return Setter(label, [&] {
    if (out == nullptr) return kInvalid;
    DeviceInfoRecord record;
    query(&record);
    CopyDeviceRecords(&record, out, 1);
    return kOk;
  });
}

}  // namespace

extern "C" {

VAVEZUR_API int VAVEZUR_EnableAudioCaptureDevice(bool enable) {
  return Setter("UserCapture", [&] { return AppDeviceRefs::Instance().EnableCapture(enable); });
}

VAVEZUR_API int VAVEZUR_EnableAudioPlayoutDevice(bool enable) {
  return Setter("UserPlayout", [&] { return AppDeviceRefs::Instance().EnablePlayout(enable); });
}

VAVEZUR_API int VAVEZUR_RefEnableAudioCaptureDevice(bool enable) {
  return Setter("RefCapture", [&] { return AppDeviceRefs::Instance().RefCapture(enable); });
}

VAVEZUR_API int VAVEZUR_RefEnableAudioPlayoutDevice(bool enable) {
  return Setter("RefPlayout", [&] { return AppDeviceRefs::Instance().RefPlayout(enable); });
}

VAVEZUR_API int VAVEZUR_RefEnableAudioCaptureDeviceForPTT(bool enable) {
  return Setter("VAVEZUR_RefEnableAudioCaptureDeviceForPTT",
                [&] { return AppDeviceRefs::Instance().RefCaptureForPtt(enable); });
}

VAVEZUR_API bool VAVEZUR_IsAudioCaptureDeviceEnabled(void) {
  return IsInitialized() && AppDevice::GetInstance()->capture_on;
}

VAVEZUR_API bool VAVEZUR_IsAudioPlayoutDeviceEnabled(void) {
  return IsInitialized() && AppDevice::GetInstance()->playout_on;
}

VAVEZUR_API int VAVEZUR_SetAudioCaptureDeviceGain(int gain) {
  return Setter("SetCaptureGain", [&] {
    VZ_EXPORT_LOG("SetCaptureGain", "gain[%d]", gain);
    AppDevice* device = AppDevice::GetInstance();
    device->capture_gain = gain;
    device->AsyncSetGainValue();
    return kOk;
  });
}

VAVEZUR_API int VAVEZUR_SetAudioPlayoutDeviceGain(int gain) {
  return Setter("SetPlayoutGain", [&] {
    VZ_EXPORT_LOG("SetPlayoutGain", "gain[%d]", gain);
    AppDevice* device = AppDevice::GetInstance();
    device->playout_gain = gain;
    device->AsyncSetGainValue();
    return kOk;
  });
}

VAVEZUR_API int VAVEZUR_GetAudioCaptureDeviceGain(void) {
  return Reader("GetCaptureGain", nsvyra::av::kDefaultGainPercent,
                [] { return AppDevice::GetInstance()->capture_gain.load(); });
}

VAVEZUR_API int VAVEZUR_GetAudioPlayoutDeviceGain(void) {
  return Reader("GetPlayoutGain", nsvyra::av::kDefaultGainPercent,
                [] { return AppDevice::GetInstance()->playout_gain.load(); });
}

VAVEZUR_API int VAVEZUR_GetAudioCaptureDeviceLevel(void) {
  return Reader("GetCaptureLevel", 0,
                [] { return AppDevice::GetInstance()->GetMicLevelPercent(); });
}

VAVEZUR_API int VAVEZUR_GetAudioPlayoutDeviceLevel(void) {
  return Reader("GetPlayoutLevel", 0,
                [] { return AppDevice::GetInstance()->GetSpeakerLevelPercent(); });
}

VAVEZUR_API int VAVEZUR_GetAudioSendStreamLevel(void) {
  return Reader("GetSendLevel", 0,
                [] { return AppDevice::GetInstance()->GetSendStreamLevelPercent(); });
}

VAVEZUR_API int VAVEZUR_GetAudioRecvStreamLevel(const char* openId) {
  return Reader("GetRecvLevel", 0,
                [&] { return AppDevice::GetInstance()->GetRecvStreamLevel(openId); });
}

VAVEZUR_API int VAVEZUR_MuteHardwarePlayoutDevice(bool mute) {
  return Setter("MuteHardwarePlayoutDevice", [&] {
    AppDeviceRefs::Instance().MuteHardwarePlayout(mute);
    return kOk;
  });
}

VAVEZUR_API int VAVEZUR_GetMicCount(void) {
  return Setter("GetMicCount", [] { return AppDevice::GetInstance()->GetMicCount(); });
}

VAVEZUR_API int VAVEZUR_GetSpeakerCount(void) {
  return Setter("GetSpeakerCount", [] { return AppDevice::GetInstance()->GetSpeakerCount(); });
}

VAVEZUR_API int VAVEZUR_GetMicList(DeviceInfo* list, int count) {
  return DeviceList(
      "GetMicList", list, count, [] { return AppDevice::GetInstance()->GetMicCount(); },
      [](DeviceInfoRecord* records, int32_t capacity) {
        return AppDevice::GetInstance()->GetMicDeviceList(records, capacity);
      });
}

VAVEZUR_API int VAVEZUR_GetSpeakerList(DeviceInfo* list, int count) {
  return DeviceList(
      "GetSpeakerList", list, count, [] { return AppDevice::GetInstance()->GetSpeakerCount(); },
      [](DeviceInfoRecord* records, int32_t capacity) {
        return AppDevice::GetInstance()->GetSpeakerList(records, capacity);
      });
}

VAVEZUR_API int VAVEZUR_GetCurrentMicDeviceInfo(DeviceInfo* out) {
  return CurrentDevice("GetCurrentMicDeviceInfo", out, [](DeviceInfoRecord* record) {
    AppDevice::GetInstance()->GetCurrentMicDevice(record);
  });
}

VAVEZUR_API int VAVEZUR_GetCurrentSpeakerDeviceInfo(DeviceInfo* out) {
  return CurrentDevice("GetCurrentSpeakerDeviceInfo", out, [](DeviceInfoRecord* record) {
    AppDevice::GetInstance()->GetCurrentSpeakerDevice(record);
  });
}

VAVEZUR_API int VAVEZUR_SelectMicDevice(int index) {
  return Setter("SelectMicDevice",
                [&] { return AppDevice::GetInstance()->SelectMicDevice(index); });
}

VAVEZUR_API int VAVEZUR_SelectSpeakerDevice(int index) {
  return Setter("SelectSpeakerDevice",
                [&] { return AppDevice::GetInstance()->SelectSpeakerDevice(index); });
}

VAVEZUR_API int VAVEZUR_SelectMicDeviceByDevId(const char* devId) {
  return Setter("VAVEZUR_SelectMicDeviceByDevId", [&] {
    VZ_EXPORT_LOG("VAVEZUR_SelectMicDeviceByDevId", "devId[%s]", devId ? devId : "");
    return AppDevice::GetInstance()->SelectMicDeviceByDevId(devId);
  });
}

VAVEZUR_API int VAVEZUR_SetAudioDeviceProfile(int captureProfile, int playoutProfile) {
  return Setter("SetAudioDeviceProfile", [&] {
    VZ_EXPORT_LOG("SetAudioDeviceProfile", "capture[%d] playout[%d]", captureProfile,
                  playoutProfile);
    AppDevice* device = AppDevice::GetInstance();
    device->capture_profile = captureProfile;
    device->playout_profile = playoutProfile;
    return kOk;
  });
}

VAVEZUR_API int VAVEZUR_SetAudioFormat(unsigned int sampleRate, int channels, int bitsPerSample) {
  return Setter("SetAudioFormat", [&] {
    AppDevice* device = AppDevice::GetInstance();
    if (device->sample_rate != sampleRate || device->channels != channels ||
        device->bits != bitsPerSample) {
      LogWriter::GetInstance()->Log(kLogLevelError, nsvyra::av::kEntryLogTag, "app/app_device.cpp",
                                    __LINE__, "SetAudioFormat", 0, "audioFormat[%u,%u,%u]",
                                    sampleRate, static_cast<unsigned>(channels),
                                    static_cast<unsigned>(bitsPerSample));
    }
    device->sample_rate = sampleRate;
    device->channels = channels;
    device->bits = bitsPerSample;
    device->RegisterAudioDataCallbacks();
    return kOk;
  });
}

VAVEZUR_API int VAVEZUR_SetNumSamplesPerFrame(int samples) {
  return Setter("SetSamplesPerFrame", [&] {
    VZ_EXPORT_LOG("SetSamplesPerFrame", "samplesPerFrame[%u]", static_cast<unsigned>(samples));
    return static_cast<int>(VYRA_ERR_NOT_SUPPORTED);
  });
}

VAVEZUR_API int VAVEZUR_EnableBluetoothCapture(bool enable) {
  return Setter("EnableBluetoothCapture", [&] {
    VZ_EXPORT_LOG("EnableBluetoothCapture", "enable[%d]", enable ? 1 : 0);
    return static_cast<int>(CKELDInstanceWrapper::GetInstance().EnableBluetoothCapture(enable));
  });
}

VAVEZUR_API int VAVEZUR_EnableLoopBack(bool enable) {
  return Setter("EnableLoopBack", [&] {
    VZ_EXPORT_LOG("EnableLoopBack", "loopback[%d]", enable ? 1 : 0);
    AppDevice* device = AppDevice::GetInstance();
    device->loopback_on = enable;
    device->AsyncEnableLoopback();
    return kOk;
  });
}

VAVEZUR_API int VAVEZUR_SetVoiceChangeType(int type) {
  return Setter("SetVoiceChangeType", [&] {
    VZ_EXPORT_LOG("SetVoiceChangeType", "voiceChangeType[%d]", type);
    AppDevice* device = AppDevice::GetInstance();
    device->voice_change_type = type;
    device->AsyncSetVoiceChangeType();
    return kOk;
  });
}

VAVEZUR_API int VAVEZUR_SetKaraokeType(int type) {
  return Setter("SetKaraokeType", [&] {
    VZ_EXPORT_LOG("SetKaraokeType", "karaokeType[%d]", type);
    AppDevice* device = AppDevice::GetInstance();
    device->karaoke_type = type;
    device->AsyncSetKaraokeType();
    return kOk;
  });
}

VAVEZUR_API int VAVEZUR_StartPlayFile(const char* path, int loopCount) {
  return Setter("StartPlayFile", [&] {
    VZ_EXPORT_LOG("StartPlayFile", "path[%s] loopCount[%d]", path ? path : "", loopCount);
    return AppAccompany::GetInstance()->StartPlayFile(path, loopCount);
  });
}

VAVEZUR_API int VAVEZUR_StopPlayFile(void) {
  return Setter("StopPlayFile", [] {
    VZ_EXPORT_LOG_PLAIN("StopPlayFile");
    return AppAccompany::GetInstance()->StopPlayFile();
  });
}

VAVEZUR_API int VAVEZUR_PausePlayFile(void) {
  return Setter("PausePlayFile", [] {
    VZ_EXPORT_LOG_PLAIN("PausePlayFile");
    return AppAccompany::GetInstance()->PausePlayFile();
  });
}

VAVEZUR_API int VAVEZUR_ResumePlayFile(void) {
  return Setter("ResumePlayFile", [] {
    VZ_EXPORT_LOG_PLAIN("ResumePlayFile");
    return AppAccompany::GetInstance()->ResumePlayFile();
  });
}

VAVEZUR_API int VAVEZUR_SetPlayFileGain(int gain) {
  return Setter("SetPlayFileGain", [&] {
    VZ_EXPORT_LOG("SetPlayFileGain", "gain[%d]", gain);
    return AppAccompany::GetInstance()->SetPlayFileGain(gain);
  });
}

VAVEZUR_API int VAVEZUR_GetPlayFileGain(void) {
  return Guarded("GetPlayFileGain", AppAccompany::kDefaultGain,
                 [] { return AppAccompany::GetInstance()->GetPlayFileGain(); });
}

VAVEZUR_API int VAVEZUR_SetPlayFileRoute(bool local, bool remote) {
  return Setter("SetPlayFileRoute", [&] {
    VZ_EXPORT_LOG("SetPlayFileRoute", "local[%d] remote[%d]", local ? 1 : 0, remote ? 1 : 0);
    return AppAccompany::GetInstance()->SetPlayFileRoute(local, remote);
  });
}

}  // extern "C"
