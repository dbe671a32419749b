/*
 * Makes, starts and tears down the process's audio engine, and answers device changes by returning
 * to the default device. GetEngineInterface is the path that creates an engine, and it applies the
 * creation settings before it answers the id. The first InitAudEngine adds the start settings, and
 * the UninitAudEngine that brings the count back to 0 stops and destroys. Calls that must not
 * create an engine go through GetInterfaceIfInited or Methods. The scene and the bluetooth flag
 * outlive an engine and are given to the next one, while ptt_capture_ is cleared with each
 * destruction.
 */
#include "session/engine/engine_instance.h"

#include <cstring>
#include <string>
#include <string_view>

#include "audio/device/device_base.h"
#include "audio/graph/log.h"
#include "audio/monitor/engine_stat.h"
#include "platform/log/log_writer.h"
#include "platform/text/text_convert.h"
#include "session/config/config_push.h"
#include "session/session_log.h"

namespace {

constexpr const char* kDeviceTag = "Device";
constexpr uint32_t kMiddlewareOn = 1;
constexpr const char* kDspBlock = "DSP1.0";
// The engine's info kind that carries the log folder.
constexpr uint32_t kInfoLogFolder = 4;
// What an engine call answers when there is no running engine to make it.
constexpr uint32_t kNoEngineAnswer = 0xFFFFFFFF;

// The engine's lines keep their module tag and level; only the engine's own prefix goes.
void OnEngineLog(const KeldLogLine& line) {
  // The text goes in as an argument to "%s", so a percent sign in an engine line is not read as a
  // format. prefixLength must lie within the text.
  LogWriter::GetInstance()->Log(static_cast<int>(line.level), line.module, line.file, line.line,
                                line.function, 0, "%s", line.text + line.prefixLength);
}

}  // namespace

CKELDInstanceWrapper& CKELDInstanceWrapper::GetInstance() {
  // Made once under the language's guard; never destroyed, so nothing waits at process exit.
  static CKELDInstanceWrapper* instance = [] {
    // Installed before the wrapper exists, so the lines of the very first engine creation already
    // reach the log.
    KeldLogInstallReceiver(&OnEngineLog);
    return new CKELDInstanceWrapper(RoomTask(), EngineEntryPoints{});
  }();
  return *instance;
}

// Makes no engine. The receiver keeps a plain pointer back to this wrapper, so the wrapper must
// outlive every reselect the receiver has queued.
CKELDInstanceWrapper::CKELDInstanceWrapper(const RoomTask& task, EngineEntryPoints entry)
    : entry_(entry), notify_(MakeRef<CDeviceNotifyImp>(task, this)) {}

CKELDInstanceWrapper::~CKELDInstanceWrapper() {
  ScopedLock hold(lock_);
  if (engine_) entry_.destroy(engine_);
}

// Can be true with an init count of 0, because a plain lookup makes an engine without starting it.
bool CKELDInstanceWrapper::HasEngine() {
  ScopedLock hold(lock_);
  return engine_ != nullptr;
}

bool CKELDInstanceWrapper::GetEngineInterface(const char* id, void** out) {
  // Held through creation and settings, so two threads cannot each make an engine.
  // GetInterfaceIfInited and UseIfInited call in with the lock already held, so it must be one the
  // same thread can take again.
  ScopedLock hold(lock_);
  if (!engine_) {
    VZ_SESSION_LOG(kLogLevelInfo, "KELDCreateInstance SetScene scene %u",
                   static_cast<unsigned>(scene_));
    engine_ = entry_.create(scene_);
    // engine_ stays null, so the next lookup tries again.
    if (!engine_) return false;
    ApplyCreationSettings();
    void* methods = nullptr;
    if (engine_->GetInterface("keld_methods", &methods) == 0 && methods) {
      auto* calls = static_cast<CKELDMethods*>(methods);
      // Method calls by name take a pointer and a size, so the constant needs a variable of its
      // own.
      uint32_t on = kMiddlewareOn;
      calls->call_method_name("ENABLE_Middleware", &on, sizeof on);
      // A fresh engine starts without the bluetooth capture path the host asked for.
      if (bluetooth_) {
        uint8_t flag = 1;
        calls->call_method_name("SetBluetoothCap", &flag, sizeof flag);
      }
    }
  }
  engine_->GetInterface(id, out);
  return true;
}

// Uses engine_ directly, so the caller must hold the lock and have an engine.
void CKELDInstanceWrapper::ApplyCreationSettings() {
  void* stat = nullptr;
  if (engine_->GetInterface("keld_engine_stat_interface_id", &stat) == 0 && stat) {
    // SetPttCaptureMode only stores the flag and this is where it reaches an engine, so it has to
    // be set before the engine is made.
    static_cast<CKELDEngieStatInterface*>(stat)->SetPttCaptureMode(ptt_capture_ ? 1 : 0);
  }
  void* info = nullptr;
  if (engine_->GetInterface("keld_InfoRecv", &info) != 0 || !info) return;
  const std::string folder = LogWriter::GetInstance()->GetLogDir();
  DeviceListEntry record;
  if (MakeLogFolderRecord(folder, &record)) {
    static_cast<CKELDInfoRecv*>(info)->InfoRecv(kInfoLogFolder, &record, 1);
  } else if (!folder.empty()) {
    // Only a folder that is too long is reported; an empty one is skipped silently.
    VZ_SESSION_LOG(kLogLevelError, "log folder of %u bytes not given to the engine",
                   static_cast<unsigned>(folder.size()));
  }
}

bool MakeLogFolderRecord(std::string_view folder, DeviceListEntry* record) {
  *record = DeviceListEntry{};
  // A folder that does not fit with its terminator is not sent cut short.
  if (folder.empty() || folder.size() >= sizeof record->name) return false;
  std::memcpy(record->name, folder.data(), folder.size());
  record->length = static_cast<int32_t>(folder.size());
  return true;
}

bool CKELDInstanceWrapper::GetInterfaceIfInited(const char* id, void** out) {
  if (!out) return false;
  *out = nullptr;
  ScopedLock hold(lock_);
  // Both tests matter: without the first, GetEngineInterface would create an engine, and without
  // the second, one that was made but never started would be handed out.
  if (!engine_ || init_count_ == 0) return false;
  return GetEngineInterface(id, out);
}

// Ignores the init count, so it also reaches an engine that is not started yet. Null when there is
// none; it never makes one.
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
    // Matters for an engine that an earlier lookup already made. If none exists, this only stores
    // the scene, and ApplyStartSettings then creates the engine with it.
    SetScene(scene_);
    ApplyStartSettings();
  }
  // Raised after the start settings, so Find and UseIfInited answer nothing until those are done.
  // It rises even if no engine could be made, so every Init needs its Uninit. Init, Init, Uninit
  // leaves 1 and the engine running.
  ++init_count_;
}

void CKELDInstanceWrapper::ApplyStartSettings() {
  LogWriter::GetInstance()->Log(kLogLevelInfo, kDeviceTag, __FILE__, __LINE__, __func__, 0,
                                "InitAudEngineInternal");
  void* mox_out = nullptr;
  // The lookups here use GetEngineInterface because init_count_ is still 0 on the first start,
  // when Find would return null. If there is no engine, the rest is skipped, including the device
  // hook.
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
  mox->RegisterDeviceNotify(notify_.get());
  // The server's configuration: howling suppression and the network noise suppression.
  const ConfigSysSt* config = ConfigPBProtocol::GetInstance()->GetConfig();
  // A missing configuration makes this false, and the tests below rely on that to avoid reading
  // through a null config. Without a server configuration neither suppression call is made, so the
  // engine keeps its own settings.
  const bool configured = config && config->bIsBeConfig;
  const bool howling = configured && config->HowlingSuppressionOn();
  VZ_SESSION_LOG(kLogLevelInfo,
                 "[DSP]CMultiMediaEngine:DSPparameter bIsBeConfig:%d, m_isHowlingEnable:%d",
                 configured ? 1 : 0, howling ? 1 : 0);
  void* dsp = nullptr;
  GetEngineInterface("keld_DSPctrl", &dsp);
  if (configured && dsp) {
    static_cast<CKELDDSPCtrl*>(dsp)->SetDspParam(kDspBlock, "howlingOn", howling ? 1.0f : 0.0f, 0);
  }
  const bool rnn = configured && config->NoiseSuppressionNetworkOn();
  VZ_SESSION_LOG(kLogLevelInfo,
                 "[DSP]CMultiMediaEngine:DSPparameter bIsBeConfig: %d, m_isRNNEnable:%d",
                 configured ? 1 : 0, rnn ? 1 : 0);
  if (configured && stat) stat->EnableRnn(rnn);
  // Loaded once into a local, so the pointer tested is the pointer called even if the hook is
  // replaced meanwhile.
  if (DeviceObjectHook hook = device_hook_) hook();
}

void CKELDInstanceWrapper::UninitAudEngine(const char* reason) {
  VZ_SESSION_LOG(kLogLevelInfo, "UninitAudEngine current = %u, reason = %s",
                 static_cast<unsigned>(init_count_), reason);
  // Decrementing an unsigned 0 would wrap to 4294967295, and the engine would then count as
  // running.
  if (init_count_ == 0) {
    VZ_SESSION_LOG(kLogLevelError, "UninitAudEngine without InitAudEngine, reason = %s", reason);
    return;
  }
  // The count reaches 0 before the teardown starts, so lookups through GetInterfaceIfInited
  // already fail while the engine is stopping.
  if (--init_count_ == 0) DestroyEngine();
}

void CKELDInstanceWrapper::DestroyEngine() {
  LogWriter::GetInstance()->Log(kLogLevelInfo, kDeviceTag, __FILE__, __LINE__, "UninitAudEngine", 0,
                                "Begin");
  void* mox = nullptr;
  {
    // Held only for the lookup, so other threads can take the lock while the engine stops.
    ScopedLock hold(lock_);
    if (engine_) engine_->GetInterface("keld_mox", &mox);
  }
  if (mox) {
    // Unregistered before the stop, so the receiver is detached by the time the engine shuts its
    // devices.
    static_cast<CSpeechEngine*>(mox)->UnregisterDeviceNotify();
    static_cast<CSpeechEngine*>(mox)->StopEngine();
  }
  LogWriter::GetInstance()->Log(kLogLevelInfo, kDeviceTag, __FILE__, __LINE__, "UninitAudEngine", 0,
                                "End");
  // Waits here for a UseIfInited call in progress, which holds the lock until its function
  // returns.
  ScopedLock hold(lock_);
  // A lookup after this point makes a fresh engine; pointers handed out earlier stay valid and
  // answer failure.
  if (engine_) entry_.destroy(engine_);
  engine_ = nullptr;
  ptt_capture_ = false;
}

void CKELDInstanceWrapper::SetScene(uint32_t scene) {
  // Stored first, so the value is kept for the next creation when there is no engine to tell now.
  scene_ = scene;
  if (CKELDMethods* methods = Methods()) {
    uint32_t value = scene;
    methods->call_method_name("SetScene", &value, sizeof value);
  }
}

// The flag goes to any existing engine, but the pause and restart happen only while the engine
// runs. Without an engine the flag is just kept, and GetEngineInterface passes it on when the next
// one is made. The answer is 0 in all cases.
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

uint32_t CKELDInstanceWrapper::RegAudioDataCb(int32_t source,
                                              CKELDDataInterface::data_callback callback,
                                              void* user) {
  constexpr int32_t kFadeInMs = 0;
  VZ_SESSION_LOG(kLogLevelDebug, "CKELDInstanceWrapper::RegAudioDataCb fadeInTime = %d", kFadeInMs);
  if (!callback) return kNoEngineAnswer;
  uint32_t result = kNoEngineAnswer;
  // The function runs before UseIfInited returns, so capturing locals by reference is sound. If it
  // is not called, result keeps the no-engine answer.
  UseIfInited<CKELDDataInterface>("keld_do", [&](CKELDDataInterface& observer) {
    result = observer.reg(source, callback, user, kFadeInMs);
  });
  return result;
}

uint32_t CKELDInstanceWrapper::DoCommand(int32_t source, uint32_t rate, uint32_t channels,
                                         uint32_t bits) {
  uint32_t result = kNoEngineAnswer;
  UseIfInited<CKELDDataInterface>("keld_do", [&](CKELDDataInterface& observer) {
    // Lives only for the duration of the call.
    const CKELDDataInterface::audio_param format{rate, channels, bits};
    result = observer.SetOutputFormat(source, &format);
  });
  return result;
}

void CKELDInstanceWrapper::ReselectDevice(int32_t type) {
  // Null once the engine has been stopped, so a device change that was queued before the stop and
  // runs after it does nothing.
  auto* mox = Find<CSpeechEngine>("keld_mox");
  if (!mox) return;
  // Any type other than capture or render is ignored.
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

namespace {

// The UTF-8 form of a wide text of the system (UTF-16 on Windows, UTF-32 elsewhere).
std::string WideToUtf8(const wchar_t* text) {
  // Null gives an empty text, so the caller always has a string to print.
  if (!text) return {};
  std::u16string units;
  for (; *text; ++text) {
    const auto c = static_cast<uint32_t>(*text);
    // Only reached with a 32-bit wchar_t; 16-bit units, surrogates included, pass through
    // unchanged below. U+1F3A7 less 0x10000 is 0xF3A7, whose upper bits 0x3C give 0xD83C and whose
    // lower ten bits 0x3A7 give 0xDFA7.
    if (c > 0xFFFF && c <= 0x10FFFF) {
      units.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      units.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      // Values above 0x10FFFF are not Unicode and become the replacement character.
      units.push_back(c > 0xFFFF ? u'\uFFFD' : static_cast<char16_t>(c));
    }
  }
  return Utf16ToUtf8(units);
}

}  // namespace

void CDeviceNotifyImp::Changed(const char* what, int32_t type, const wchar_t* name,
                               const wchar_t* id) {
  // Prints the id before the name, the reverse of the parameter order.
  VZ_SESSION_LOG(kLogLevelInfo, "%s %d, %s, %s", what, type, WideToUtf8(id).c_str(),
                 WideToUtf8(name).c_str());
}

// Like the three callbacks after it, logs the texts at once and passes only the type on, so the
// engine's name and id pointers are not needed once it returns.
int32_t CDeviceNotifyImp::OnNewDeviceAdded(int32_t type, const wchar_t* name, const wchar_t* id) {
  Changed("OnNewDeviceAdded", type, name, id);
  AsyncReselect("AsyncOnNewDeviceAdded", type);
  return 0;
}

int32_t CDeviceNotifyImp::OnCurrentDeviceUnuseable(int32_t type, const wchar_t* name,
                                                   const wchar_t* id) {
  Changed("OnCurrentDeviceUnuseable", type, name, id);
  AsyncReselect("AsyncOnCurrentDeviceUnuseable", type);
  return 0;
}

int32_t CDeviceNotifyImp::OnDefaultDeviceChanged(int32_t type, const wchar_t* name,
                                                 const wchar_t* id) {
  Changed("OnDefaultDeviceChanged", type, name, id);
  AsyncReselect("AsyncOnDefaultDeviceChanged", type);
  return 0;
}

int32_t CDeviceNotifyImp::OnPropertyValueChanged(int32_t type, const wchar_t* name,
                                                 const wchar_t* id, int32_t) {
  Changed("OnPropertyValueChanged", type, name, id);
  AsyncReselect("AsyncOnPropertyValueChanged", type);
  return 0;
}

void CDeviceNotifyImp::AsyncReselect(const char* name, int32_t type) {
  // The reference held by the task keeps the receiver alive until the task has run.
  AVScopePtr<CDeviceNotifyImp> self = AVScopePtr<CDeviceNotifyImp>::Retain(this);
  // name is captured as a bare pointer and read later on the task, so it must be a string literal,
  // as it is in all four callers.
  RunOnTask(name, [self, name, type] {
    if (std::string_view(name) == "AsyncOnDefaultDeviceChanged") {
      VZ_SESSION_LOG(kLogLevelInfo, "AsyncOnDefaultDeviceChanged %d", type);
    }
    self->wrapper_->ReselectDevice(type);
  });
}
