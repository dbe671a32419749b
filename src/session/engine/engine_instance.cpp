#include "session/engine/engine_instance.h"

#include <string_view>

#include "audio/graph/log.h"
#include "audio/monitor/engine_stat.h"
#include "platform/log/log_writer.h"
#include "session/config/config_push.h"
#include "session/session_log.h"

namespace {

constexpr const char* kDeviceTag = "Device";
constexpr uint32_t kMiddlewareOn = 1;

// The engine's lines keep their module tag and level; only the engine's own prefix goes.
void OnEngineLog(const KeldLogLine& line) {
  LogWriter::GetInstance()->Log(static_cast<int>(line.level), line.module, line.file, line.line,
                                line.function, 0, "%s", line.text + line.prefixLength);
}

}  // namespace

CKELDInstanceWrapper& CKELDInstanceWrapper::GetInstance() {
  // Made once under the language's guard; never destroyed, so nothing waits at process exit.
  static CKELDInstanceWrapper* instance = [] {
    KeldLogInstallReceiver(&OnEngineLog);
    return new CKELDInstanceWrapper(RoomTask(), EngineEntryPoints{});
  }();
  return *instance;
}

CKELDInstanceWrapper::CKELDInstanceWrapper(const RoomTask& task, EngineEntryPoints entry)
    : entry_(entry), notify_(MakeRef<CDeviceNotifyImp>(task, this)) {}

CKELDInstanceWrapper::~CKELDInstanceWrapper() {
  ScopedLock hold(lock_);
  if (engine_) entry_.destroy(engine_);
}

bool CKELDInstanceWrapper::HasEngine() {
  ScopedLock hold(lock_);
  return engine_ != nullptr;
}

bool CKELDInstanceWrapper::GetEngineInterface(const char* id, void** out) {
  ScopedLock hold(lock_);
  if (!engine_) {
    VZ_SESSION_LOG(kLogLevelInfo, "KELDCreateInstance SetScene scene %u",
                   static_cast<unsigned>(scene_));
    engine_ = entry_.create(scene_);
    if (!engine_) return false;
    void* methods = nullptr;
    if (engine_->GetInterface("keld_methods", &methods) == 0 && methods) {
      uint32_t on = kMiddlewareOn;
      static_cast<CKELDMethods*>(methods)->call_method_name("ENABLE_Middleware", &on, sizeof on);
    }
  }
  engine_->GetInterface(id, out);
  return true;
}

bool CKELDInstanceWrapper::GetInterfaceIfInited(const char* id, void** out) {
  if (!out) return false;
  *out = nullptr;
  ScopedLock hold(lock_);
  if (!engine_ || init_count_ == 0) return false;
  return GetEngineInterface(id, out);
}

CKELDMethods* CKELDInstanceWrapper::Methods() {
  ScopedLock hold(lock_);
  void* methods = nullptr;
  if (engine_) engine_->GetInterface("keld_methods", &methods);
  return static_cast<CKELDMethods*>(methods);
}

void CKELDInstanceWrapper::InitAudEngine(const char* reason) {
  VZ_SESSION_LOG(kLogLevelInfo, "InitAudEngine current = %u, reason=%s",
                 static_cast<unsigned>(init_count_), reason);
  if (init_count_ == 0) {
    SetScene(scene_);
    ApplyStartSettings();
  }
  ++init_count_;
}

void CKELDInstanceWrapper::ApplyStartSettings() {
  LogWriter::GetInstance()->Log(kLogLevelInfo, kDeviceTag, __FILE__, __LINE__, __func__, 0,
                                "InitAudEngineInternal");
  void* mox_out = nullptr;
  if (!GetEngineInterface("keld_mox", &mox_out) || !mox_out) return;
  auto* mox = static_cast<CSpeechEngine*>(mox_out);
  mox->StartEngine();
  mox->EnableMic(false);
  mox->EnableSpeaker(true);
  mox->EnableEC(true);
  void* stat_out = nullptr;
  GetEngineInterface("keld_engine_stat_interface_id", &stat_out);
  auto* stat = static_cast<CKELDEngieStatInterface*>(stat_out);
  if (stat) {
    // Refused by an engine whose graph exists, which then keeps its own count.
    stat->setRecvMixStrmCnt(kRecvMixStreams);
    stat->EnableNetStream(false);
  }
  // The server's configuration: the network noise suppression. (This engine has no DSP
  // control for the howling switch.)
  const ConfigSysSt* config = ConfigPBProtocol::GetInstance()->GetConfig();
  const bool configured = config && config->bIsBeConfig;
  const bool rnn = configured && config->NoiseSuppressionNetworkOn();
  VZ_SESSION_LOG(kLogLevelInfo,
                 "[DSP]CMultiMediaEngine:DSPparameter bIsBeConfig: %d, m_isRNNEnable:%d",
                 configured ? 1 : 0, rnn ? 1 : 0);
  if (configured && stat) stat->EnableRnn(rnn);
  if (device_hook_) device_hook_();
}

void CKELDInstanceWrapper::UninitAudEngine(const char* reason) {
  VZ_SESSION_LOG(kLogLevelInfo, "UninitAudEngine current = %u, reason = %s",
                 static_cast<unsigned>(init_count_), reason);
  if (init_count_ == 0) {
    VZ_SESSION_LOG(kLogLevelError, "UninitAudEngine without InitAudEngine, reason = %s", reason);
    return;
  }
  if (--init_count_ == 0) DestroyEngine();
}

void CKELDInstanceWrapper::DestroyEngine() {
  LogWriter::GetInstance()->Log(kLogLevelInfo, kDeviceTag, __FILE__, __LINE__, "UninitAudEngine", 0,
                                "Begin");
  void* mox = nullptr;
  {
    ScopedLock hold(lock_);
    if (engine_) engine_->GetInterface("keld_mox", &mox);
  }
  if (mox) static_cast<CSpeechEngine*>(mox)->StopEngine();
  LogWriter::GetInstance()->Log(kLogLevelInfo, kDeviceTag, __FILE__, __LINE__, "UninitAudEngine", 0,
                                "End");
  ScopedLock hold(lock_);
  // A lookup after this point makes a fresh engine; pointers handed out earlier stay valid and
  // answer failure.
  if (engine_) entry_.destroy(engine_);
  engine_ = nullptr;
  ptt_capture_ = false;
}

void CKELDInstanceWrapper::SetScene(uint32_t scene) {
  scene_ = scene;
  if (CKELDMethods* methods = Methods()) {
    uint32_t value = scene;
    methods->call_method_name("SetScene", &value, sizeof value);
  }
}

uint32_t CKELDInstanceWrapper::EnableBluetoothCapture(bool enable) {
  LogWriter::GetInstance()->Log(kLogLevelInfo, kDeviceTag, __FILE__, __LINE__, __func__, 0,
                                "enable[%d]", enable ? 1 : 0);
  bluetooth_ = enable;
  if (CKELDMethods* methods = Methods()) {
    uint8_t flag = enable ? 1 : 0;
    methods->call_method_name("SetBluetoothCap", &flag, sizeof flag);
  }
  if (auto* methods = Find<CKELDMethods>("keld_methods")) {
    methods->call_method_name("PauseEngine", nullptr, 0);
    if (auto* mox = Find<CSpeechEngine>("keld_mox")) mox->StartEngine();
  }
  return 0;
}

void CKELDInstanceWrapper::SetDeviceObjectHook(std::function<void()> hook) {
  device_hook_ = std::move(hook);
}

void CKELDInstanceWrapper::ReselectDevice(int32_t type) {
  auto* mox = Find<CSpeechEngine>("keld_mox");
  if (!mox) return;
  if (type == CDeviceNotifyImp::kCapture) {
    CMicControl* mic = nullptr;
    if (mox->GetMicControl(&mic) == 0 && mic) mic->SelectDevice(kReselectDefaultDevice);
  } else if (type == CDeviceNotifyImp::kRender) {
    CSpeakerControl* speaker = nullptr;
    if (mox->GetSpeakerControl(&speaker) == 0 && speaker) {
      speaker->SelectDevice(kReselectDefaultDevice);
    }
  }
}

int32_t CDeviceNotifyImp::OnNewDeviceAdded(int32_t type, const char* id, const char* name) {
  VZ_SESSION_LOG(kLogLevelInfo, "OnNewDeviceAdded %d, %s, %s", type, id ? id : "",
                 name ? name : "");
  AsyncReselect("AsyncOnNewDeviceAdded", type);
  return 0;
}

int32_t CDeviceNotifyImp::OnCurrentDeviceUnuseable(int32_t type, const char* id, const char* name) {
  VZ_SESSION_LOG(kLogLevelInfo, "OnCurrentDeviceUnuseable %d, %s, %s", type, id ? id : "",
                 name ? name : "");
  AsyncReselect("AsyncOnCurrentDeviceUnuseable", type);
  return 0;
}

int32_t CDeviceNotifyImp::OnDefaultDeviceChanged(int32_t type, const char* id, const char* name) {
  VZ_SESSION_LOG(kLogLevelInfo, "OnDefaultDeviceChanged %d, %s, %s", type, id ? id : "",
                 name ? name : "");
  AsyncReselect("AsyncOnDefaultDeviceChanged", type);
  return 0;
}

int32_t CDeviceNotifyImp::OnPropertyValueChanged(int32_t type, const char* id, const char* name) {
  VZ_SESSION_LOG(kLogLevelInfo, "OnPropertyValueChanged %d, %s, %s", type, id ? id : "",
                 name ? name : "");
  AsyncReselect("AsyncOnPropertyValueChanged", type);
  return 0;
}

void CDeviceNotifyImp::AsyncReselect(const char* name, int32_t type) {
  AVScopePtr<CDeviceNotifyImp> self = AVScopePtr<CDeviceNotifyImp>::Retain(this);
  RunOnTask(name, [self, name, type] {
    if (std::string_view(name) == "AsyncOnDefaultDeviceChanged") {
      VZ_SESSION_LOG(kLogLevelInfo, "AsyncOnDefaultDeviceChanged %d", type);
    }
    self->wrapper_->ReselectDevice(type);
  });
}
