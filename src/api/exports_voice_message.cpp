// The voice-message exports: each forwards to the voice-message front object and answers what
// it answers; outcomes arrive later as messages 104 to 108.
#include <cstdio>
#include <cstring>
#include <string>

#include "api/api_state.h"
#include "app/app_device.h"
#include "vavezur/vavezur.h"
#include "voice_message/file_cache.h"
#include "voice_message/ptt_proxy.h"

using nsvyra::av::api::Guarded;
using nsvyra::av::api::IsInitialized;

namespace {

constexpr int kOk = VYRA_OK;
constexpr int kNotInitialised = VYRA_ERR_NOT_INITIALISED;
constexpr int kVoiceTypeOfExports = 0;
constexpr int kStateRecording = 0;
constexpr int kStatePlaying = 1;

// Joined to the application layer at initialisation.
AVPTTProxy& Front() { return AVPTTProxy::GetInstance(); }

// An export that answers 1001 before initialisation.
template <class Body>
int Checked(const char* label, Body&& body) {
  if (!IsInitialized()) return kNotInitialised;
  return Guarded(label, kNotInitialised, [&] {
    VZ_EXPORT_LOG_PLAIN(label);
    return body(Front());
  });
}

// An export that works before initialisation too.
template <class Body>
int Unchecked(const char* label, int failure, Body&& body) {
  return Guarded(label, failure, [&] {
    VZ_EXPORT_LOG_PLAIN(label);
    return body(Front());
  });
}

}  // namespace

extern "C" {

VAVEZUR_API int VAVEZUR_PTT_StartRecording(void) {
  return Checked("PTT_StartRecording", [](AVPTTProxy& f) { return f.StartRecording(); });
}

VAVEZUR_API int VAVEZUR_PTT_StartRecordingWithRecognition(const char* language) {
  return Checked("PTT_StartRecordingWithRecognition", [&](AVPTTProxy& f) {
    return f.StartRecordingWithStreamingRecognition(language, language);
  });
}

VAVEZUR_API int VAVEZUR_PTT_StopRecording(void) {
  return Checked("PTT_StopRecording", [](AVPTTProxy& f) { return f.StopRecording(); });
}

VAVEZUR_API int VAVEZUR_PTT_PlayRecordFile(const char* path) {
  return Checked("PTT_PlayRecordFile",
                 [&](AVPTTProxy& f) { return f.PlayRecordedFile(path, kVoiceTypeOfExports); });
}

VAVEZUR_API int VAVEZUR_PTT_StopPlayFile(void) {
  return Checked("PTT_StopPlayFile", [](AVPTTProxy& f) { return f.StopPlayFile(); });
}

VAVEZUR_API int VAVEZUR_PTT_SpeechToText(const char* fileId, const char* language,
                                         const char* translateLanguage) {
  return Checked("PTT_SpeechToText", [&](AVPTTProxy& f) {
    return f.SpeechToText(fileId, language, translateLanguage);
  });
}

VAVEZUR_API int VAVEZUR_PTT_GetFileSize(const char* path) {
  return Unchecked("PTT_GetFileSize", 0, [&](AVPTTProxy& f) { return f.GetFileSize(path); });
}

VAVEZUR_API int VAVEZUR_PTT_GetVoiceFileDuration(const char* pathOrFileId) {
  return Unchecked("PTT_GetVoiceFileDuration", 0,
                   [&](AVPTTProxy& f) { return f.GetVoiceFileDuration(pathOrFileId); });
}

VAVEZUR_API int VAVEZUR_PTT_SetMicVolume(int volume) {
  return Unchecked("PTT_SetMicVolume", 0,
                   [&](AVPTTProxy& f) { return f.SetRecordingGain(volume); });
}

VAVEZUR_API int VAVEZUR_PTT_SetSpeakerVolume(int volume) {
  return Unchecked("PTT_SetSpeakerVolume", 0,
                   [&](AVPTTProxy& f) { return f.SetPlayingGain(volume); });
}

VAVEZUR_API int VAVEZUR_PTT_ClearCache(void) {
  return Unchecked("PTT_ClearCache", kOk, [](AVPTTProxy&) {
    PTTFileCache::GetInstance().Clear();
    return kOk;
  });
}

VAVEZUR_API int VAVEZUR_PTT_GetMicLevel(void) {
  return Unchecked("PTT_GetMicLevel", 0, [](AVPTTProxy& f) { return f.GetRecordingLevel(); });
}

VAVEZUR_API int VAVEZUR_PTT_GetMicVolume(void) {
  return Unchecked("PTT_GetMicVolume", 0, [](AVPTTProxy& f) { return f.GetRecordingGain(); });
}

VAVEZUR_API int VAVEZUR_PTT_GetSpeakerLevel(void) {
  return Unchecked("PTT_GetSpeakerLevel", 0, [](AVPTTProxy& f) { return f.GetPlayingLevel(); });
}

VAVEZUR_API int VAVEZUR_PTT_GetSpeakerVolume(void) {
  return Unchecked("PTT_GetSpeakerVolume", 0, [](AVPTTProxy& f) { return f.GetPlayingGain(); });
}

VAVEZUR_API int VAVEZUR_PTT_GetPTTState(int which) {
  if (!IsInitialized()) return 1;
  return Guarded("PTT_GetPTTState", 0, [&] {
    VZ_EXPORT_LOG("PTT_GetPTTState", "which[%d]", which);
    nsvyra::av::AppDevice* device = nsvyra::av::AppDevice::GetInstance();
    if (which == kStateRecording) return device->ptt_recording.load() ? 1 : 0;
    if (which == kStatePlaying) return device->ptt_playing.load() ? 1 : 0;
    return 0;
  });
}

VAVEZUR_API int VAVEZUR_PTT_GetFileDir(char* area, int size) {
  if (!IsInitialized()) return 0;
  return Guarded("PTT_GetFileDir", 0, [&] {
    VZ_EXPORT_LOG_PLAIN("PTT_GetFileDir");
    const std::string folder = LogWriter::GetInstance()->GetLogDir();
    if (folder.empty() || !area || size <= 0) return 0;
    std::memset(area, 0, static_cast<size_t>(size));
    // A folder that does not fit is not cut: a cut path would name another folder.
    if (folder.size() >= static_cast<size_t>(size)) return 0;
    std::memcpy(area, folder.data(), folder.size());
    return static_cast<int>(folder.size());
  });
}

}  // extern "C"
