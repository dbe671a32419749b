// The life-cycle and settings exports, the credentials, entering and leaving the room, and the
// send and receive switches with their reference counts.
#include "api/api_state.h"
#include "app/app_accompany.h"
#include "app/app_device.h"
#include "app/app_room.h"
#include "app/credentials.h"
#include "app/device_refs.h"
#include "app/host_message_queue.h"
#include "app/voice_message_links.h"
#include "platform/os/clock.h"
#include "services/http/http_worker.h"
#include "services/logs/log_reporter_flavours.h"
#include "services/reports/host_app_version.h"
#include "services/settings/region_hosts.h"
#include "services/settings/service_settings.h"
#include "vavezur/vavezur.h"

using nsvyra::av::AppAccompany;
using nsvyra::av::AppCredentials;
using nsvyra::av::AppDevice;
using nsvyra::av::AppDeviceRefs;
using nsvyra::av::AppRoom;
using nsvyra::av::api::Guarded;
using nsvyra::av::api::GuardedVoid;
using nsvyra::av::api::InitializedFlag;
using nsvyra::av::api::IsInitialized;
using nsvyra::av::api::LifeCycleLock;

namespace {

constexpr int kOk = VYRA_OK;
constexpr int kNotInitialised = VYRA_ERR_NOT_INITIALISED;

template <class Body>
int Setter(const char* label, Body&& body) {
  if (!IsInitialized()) return kNotInitialised;
  return Guarded(label, kNotInitialised, [&] {
    body();
    return kOk;
  });
}

// Credentials are stored whether or not the library is initialised.
template <class Body>
int Credential(const char* label, Body&& body) {
  return Guarded(label, kOk, [&] {
    body(AppCredentials::Instance(), IsInitialized());
    return kOk;
  });
}

}  // namespace

extern "C" {

VAVEZUR_API int VAVEZUR_Initialize(void) {
  if (IsInitialized()) return kOk;
  return Guarded("Initialize", kOk, [] {
    ScopedLock life_cycle(LifeCycleLock());
    if (IsInitialized()) return kOk;  // another thread's start came first
    InitializedFlag() = true;
    LogWriter* log = LogWriter::GetInstance();
    log->Enable(true);
    if (log->file_level() != 0) log->Open();
    VZ_EXPORT_LOG_PLAIN("Initialize");
    // A request that fails for want of a deployment setting tells the host why, once.
    SetServiceSettingsFaultSink([](const std::string& text) {
      nsvyra::av::HostMessageQueue::Instance().PushMessage(nsvyra::av::kHostMessageError,
                                                           kServiceSettingsFaultCode, text.c_str());
    });
    AppRoom* room = AppRoom::GetInstance();
    AppDevice::LinkToEngineStarts();
    nsvyra::av::LinkVoiceMessages();
    room->PrintSDKInfo();
    return kOk;
  });
}

namespace {
// The reports of the room just left are on their way: the host may unload the library or end
// as soon as Uninitialize returns, and nothing of it may still be running a request then, nor
// a worker thread that holds state of the TLS library. Once the requests are done, their
// owners let their clients go on the task thread, which stops the workers.
void WaitForHttpWork(AppDevice& device) {
  const uint64_t start_ms = SystemClock().NowMs();
  const auto left_ms = [start_ms] {
    const uint64_t spent = SystemClock().NowMs() - start_ms;
    return spent >= kHttpExitWaitMs ? 0u : static_cast<uint32_t>(kHttpExitWaitMs - spent);
  };
  if (WaitForHttpRequests(kHttpExitWaitMs) && device.WaitForTaskRound(left_ms()) &&
      WaitForStoppedHttpWorkers(left_ms())) {
    return;
  }
  VZ_EXPORT_LOG("Uninitialize", "%d HTTP requests and %d workers still running after %u ms",
                WinHttpClient::OutstandingRequests(), WinHttpClient::StoppedThreads(),
                kHttpExitWaitMs);
}
}  // namespace

VAVEZUR_API int VAVEZUR_Uninitialize(void) {
  VAVEZUR_MuteHardwarePlayoutDevice(false);
  if (!IsInitialized()) return kOk;
  return Guarded("Uninitialize", kOk, [] {
    ScopedLock life_cycle(LifeCycleLock());
    if (!IsInitialized()) return kOk;  // another thread's stop came first
    VZ_EXPORT_LOG_PLAIN("Uninitialize");
    AppCredentials& credentials = AppCredentials::Instance();
    if (auto* account = credentials.voice_message_account()) account->Stop();
    AppDeviceRefs::Instance().Reset();
    credentials.Reset();
    AppAccompany* accompany = AppAccompany::GetInstance();
    accompany->SetPlayFileGain(AppAccompany::kDefaultGain);
    accompany->StopPlayFile();
    AppDevice* device = AppDevice::GetInstance();
    device->loopback_on = false;
    device->AsyncEnableLoopback();
    device->voice_change_type = 0;
    device->AsyncSetVoiceChangeType();
    device->karaoke_type = 0;
    device->AsyncSetKaraokeType();
    InitializedFlag() = false;
    device->WaitForExit();
    WaitForHttpWork(*device);
    SetServiceSettingsFaultSink(nullptr);
    VZ_EXPORT_LOG_PLAIN("memleakstart");
    VZ_EXPORT_LOG_PLAIN("memleakend");
    LogWriter* log = LogWriter::GetInstance();
    log->Enable(false);
    if (log->file_level() != 0) log->Close();
    return kOk;
  });
}

VAVEZUR_API bool VAVEZUR_IsInitialized(void) { return IsInitialized(); }

VAVEZUR_API int VAVEZUR_SetAppVersion(const char* version) {
  return Guarded("SetAppVersion", kOk, [&] {
    nsvyra::av::SetHostAppVersion(version ? version : "");
    return kOk;
  });
}

VAVEZUR_API int VAVEZUR_SetTestEnv(bool test) {
  return Guarded("SetTestEnv", kOk, [&] {
    SetLogServiceTestEnvironment(test);
    return kOk;
  });
}

VAVEZUR_API int VAVEZUR_SetLogLevel(int fileLevel, int consoleLevel) {
  return Guarded("SetLogLevel", kOk, [&] {
    AppRoom::GetInstance()->SetLogLevel(fileLevel, consoleLevel);
    return kOk;
  });
}

VAVEZUR_API int VAVEZUR_SetLogPath(const char* folder) {
  return Guarded("SetLogPath", kOk, [&] {
    AppRoom::GetInstance()->SetLogPath(folder ? folder : "");
    return kOk;
  });
}

VAVEZUR_API int VAVEZUR_EnableEncryptLog(bool enable) {
  if (!IsInitialized()) return kOk;
  return Guarded("EnableEncryptLog", kOk, [&] {
    VZ_EXPORT_LOG_PLAIN("EnableEncryptLog");
    LogWriter::GetInstance()->DisableEncryptLog(!enable);
    return kOk;
  });
}

VAVEZUR_API void VAVEZUR_WriteLog(int level, const char* module, const char* file, int line,
                                  const char* function, const char* message) {
  GuardedVoid("WriteLog", [&] {
    LogWriter::GetInstance()->Log(level, module ? module : "", file ? file : "", line,
                                  function ? function : "", 0, "%s", message ? message : "");
  });
}

VAVEZUR_API int VAVEZUR_Pause(void) {
  return Setter("Pause", [] {
    VZ_EXPORT_LOG_PLAIN("Pause");
    AppDevice::GetInstance()->Pause();
  });
}

VAVEZUR_API int VAVEZUR_Resume(void) {
  return Setter("Resume", [] {
    VZ_EXPORT_LOG_PLAIN("Resume");
    AppDevice::GetInstance()->Resume();
  });
}

VAVEZUR_API void VAVEZUR_SetRegion(const char* region) {
  GuardedVoid("SetRegion", [&] { SetCurrentRegion(region ? region : ""); });
}

VAVEZUR_API int VAVEZUR_HookAllocFunction(void*, void*, void*) { return kOk; }

VAVEZUR_API int VAVEZUR_DumpMemleak(void) { return kOk; }

VAVEZUR_API int VAVEZUR_SetAppID(const char* appId) {
  return Credential("SetAppID", [&](AppCredentials& c, bool on) { c.SetAppID(appId, on); });
}

VAVEZUR_API int VAVEZUR_SetAuthKey(const char* authKey) {
  return Credential("SetAuthKey", [&](AppCredentials& c, bool on) { c.SetAuthKey(authKey, on); });
}

VAVEZUR_API int VAVEZUR_SetUserID(const char* openId) {
  return Credential("SetUserID", [&](AppCredentials& c, bool on) { c.SetUserID(openId, on); });
}

VAVEZUR_API int VAVEZUR_SetRoomID(const char* roomId) {
  return Credential("SetRoomID", [&](AppCredentials& c, bool on) { c.SetRoomID(roomId, on); });
}

VAVEZUR_API int VAVEZUR_EnterRoom(const char* appId, const char* authKey, const char* openId,
                                  const char* roomId) {
  return Setter("UserEnterRoom",
                [&] { AppCredentials::Instance().EnterRoom(appId, authKey, openId, roomId); });
}

VAVEZUR_API int VAVEZUR_ExitRoom(void) {
  return Setter("UserExitRoom", [] { AppCredentials::Instance().ExitRoom(); });
}

VAVEZUR_API int VAVEZUR_GetRoomState(void) {
  if (!IsInitialized()) return VYRA_ROOM_EXITED;
  return Guarded("GetRoomState", 0,
                 [] { return static_cast<int>(AppRoom::GetInstance()->GetRoomState()); });
}

VAVEZUR_API int VAVEZUR_EnableAudioSendStream(bool enable) {
  return Setter("UserSend", [&] { AppCredentials::Instance().EnableSend(enable); });
}

VAVEZUR_API int VAVEZUR_EnableAudioRecvStream(bool enable) {
  return Setter("UserRecv", [&] { AppCredentials::Instance().EnableRecv(enable); });
}

VAVEZUR_API bool VAVEZUR_IsAudioSendStreamEnabled(void) {
  return IsInitialized() &&
         Guarded("IsSend", false, [] { return AppRoom::GetInstance()->IsSendEnabled(); });
}

VAVEZUR_API bool VAVEZUR_IsAudioRecvStreamEnabled(void) {
  return IsInitialized() &&
         Guarded("IsRecv", false, [] { return AppRoom::GetInstance()->IsRecvEnabled(); });
}

VAVEZUR_API int VAVEZUR_RefEnableSendStream(bool enable) {
  return Setter("RefSend", [&] { AppCredentials::Instance().RefSend(enable); });
}

VAVEZUR_API int VAVEZUR_RefEnableRecvStream(bool enable) {
  return Setter("RefRecv", [&] { AppCredentials::Instance().RefRecv(enable); });
}

}  // extern "C"
