// The room-option exports (stream profile, blacklist, range audio, position, server audio
// route), the quality text, and the shared store of the audio middleware's plug-ins.
#include <atomic>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "api/api_state.h"
#include "app/app_device.h"
#include "app/app_room.h"
#include "app/credentials.h"
#include "audio/monitor/engine_stat.h"
#include "platform/os/lock.h"
#include "platform/sysinfo/epoch_time.h"
#include "platform/sysinfo/version.h"
#include "vavezur/vavezur.h"

using nsvyra::av::AppCredentials;
using nsvyra::av::AppDevice;
using nsvyra::av::AppRoom;
using nsvyra::av::api::Guarded;
using nsvyra::av::api::GuardedVoid;
using nsvyra::av::api::IsInitialized;

namespace {

constexpr int kOk = VYRA_OK;
constexpr int kNotInitialised = VYRA_ERR_NOT_INITIALISED;
constexpr int kInvalid = VYRA_ERR_INVALID_ARGUMENT;
constexpr uint64_t kPositionLogPeriodMs = 2000;
constexpr size_t kQualityStatTextBytes = 4096;
constexpr int kRouteTypeMin = 1;
constexpr int kRouteTypeMax = 4;
constexpr int kRouteTypeListed = 3;  // 3 and 4 name users

template <class Body>
int Setter(const char* label, Body&& body) {
  if (!IsInitialized()) return kNotInitialised;
  return Guarded(label, kNotInitialised, body);
}

std::atomic<uint32_t> g_team_mode{0};
std::atomic<uint32_t> g_recv_range{0};
std::atomic<uint64_t> g_last_position_log_ms{0};

// The quality text: one shared text, rebuilt by each call under its lock.
CKYBLock& QualityLock() {
  static CKYBLock* lock = new CKYBLock();
  return *lock;
}
std::string& QualityText() {
  static std::string* text = new std::string();
  return *text;
}

// The plug-ins' store.
struct PluginStore {
  CKYBLock lock;
  std::map<uint64_t, std::string> receive_bindings;
  int send_loopback = 0;
};
PluginStore& Plugins() {
  static PluginStore* store = new PluginStore();
  return *store;
}

// The first `count` entries of a route list, each read only within its own slot.
std::vector<std::string> RouteEntries(const char* list, int count) {
  std::vector<std::string> entries;
  for (int i = 0; i < count; ++i) {
    const char* slot = list + static_cast<size_t>(i) * VAVEZUR_ROUTE_ENTRY_BYTES;
    entries.emplace_back(slot, strnlen(slot, VAVEZUR_ROUTE_ENTRY_BYTES - 1));
  }
  return entries;
}

bool ValidRouteType(int type) { return type >= kRouteTypeMin && type <= kRouteTypeMax; }

void LogRouteRefusal(const char* text) { VZ_EXPORT_LOG("VAVEZUR_SetServerAudioRoute", "%s", text); }

// Every line feed becomes a carriage return and a line feed.
std::string WithCrLf(const std::string& text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (char c : text) {
    if (c == '\n') out.push_back('\r');
    out.push_back(c);
  }
  return out;
}

}  // namespace

extern "C" {

VAVEZUR_API int VAVEZUR_SetAudioStreamProfile(int roomType) {
  return Setter("SetAudioStreamProfile", [&] {
    VZ_EXPORT_LOG("SetAudioStreamProfile", "roomtype[%d]", roomType);
    AppRoom::GetInstance()->AsyncSetAudioStreamProfile(static_cast<uint32_t>(roomType));
    return kOk;
  });
}

VAVEZUR_API int VAVEZUR_AddAudioBlackList(const char* openId) {
  return Setter("AddBlackList", [&] {
    VZ_EXPORT_LOG("AddBlackList", "shortID[%s]", openId ? openId : "");
    AppRoom::GetInstance()->AddAudioBlackList(openId ? openId : "");
    return kOk;
  });
}

VAVEZUR_API int VAVEZUR_RemoveAudioBlackList(const char* openId) {
  return Setter("RemoveBlackList", [&] {
    VZ_EXPORT_LOG("RemoveBlackList", "shortID[%s]", openId ? openId : "");
    AppRoom::GetInstance()->RemoveAudioBlackList(openId ? openId : "");
    return kOk;
  });
}

VAVEZUR_API int VAVEZUR_SetRangeAudioTeamID(int teamId) {
  return Setter("SetRangeAudioTeamID", [&] {
    const auto value = static_cast<uint32_t>(teamId);
    if (AppCredentials::Instance().team_id.exchange(value) == value) return kOk;
    VZ_EXPORT_LOG("SetRangeAudioTeamID", "teamID[%d]", teamId);
    AppRoom::GetInstance()->AsyncSetRangeAudioTeamID(value);
    return kOk;
  });
}

VAVEZUR_API int VAVEZUR_SetRangeAudioTeamMode(int mode) {
  return Setter("SetRangeAudioTeamMode", [&] {
    const auto value = static_cast<uint32_t>(mode);
    if (g_team_mode.exchange(value) == value) return kOk;
    VZ_EXPORT_LOG("SetRangeAudioTeamMode", "teamMode[%d]", mode);
    AppRoom::GetInstance()->AsyncSetRangeAudioTeamMode(value);
    return kOk;
  });
}

VAVEZUR_API int VAVEZUR_SetRangeAudioRecvRange(int range) {
  return Setter("SetRangeAudioRecvRange", [&] {
    const auto value = static_cast<uint32_t>(range);
    if (g_recv_range.exchange(value) == value) return kOk;
    VZ_EXPORT_LOG("SetRangeAudioRecvRange", "recvRange[%d]", range);
    AppRoom::GetInstance()->AsyncSetRangeAudioRecvRange(value);
    return kOk;
  });
}

VAVEZUR_API int VAVEZUR_SetSelfPosition(int x, int y, int z) {
  return Setter("SetSelfPosition", [&] {
    const auto now = static_cast<uint64_t>(GetTimeMsSinceEpoch());
    uint64_t last = g_last_position_log_ms.load();
    if (now - last > kPositionLogPeriodMs &&
        g_last_position_log_ms.compare_exchange_strong(last, now)) {
      VZ_EXPORT_LOG("SetSelfPosition", "pos[%d,%d,%d]", x, y, z);
    }
    AppRoom::GetInstance()->AsyncSetSelfPosition(x, y, z);
    return kOk;
  });
}

VAVEZUR_API int VAVEZUR_SetServerAudioRoute(int sendType, const char* sendList, int sendCount,
                                            int recvType, const char* recvList, int recvCount) {
  return Setter("VAVEZUR_SetServerAudioRoute", [&] {
    VZ_EXPORT_LOG("VAVEZUR_SetServerAudioRoute",
                  "sendType[%d] recvType[%d] sendListSize[%d] recvListSize[%d]", sendType, recvType,
                  sendCount, recvCount);
    if (!ValidRouteType(sendType) || !ValidRouteType(recvType)) {
      LogRouteRefusal("sendType/recvType is invalid");
      return kInvalid;
    }
    if (sendCount > VAVEZUR_ROUTE_MAX_ENTRIES || recvCount > VAVEZUR_ROUTE_MAX_ENTRIES) {
      LogRouteRefusal("sendListSize/recvListSize is invalid");
      return kInvalid;
    }
    if (sendType >= kRouteTypeListed && sendCount <= 0) {
      LogRouteRefusal("sendList is Empty");
      return kInvalid;
    }
    if (recvType >= kRouteTypeListed && recvCount <= 0) {
      LogRouteRefusal("RecvList is Empty");
      return kInvalid;
    }
    // A list that the count says is there must be there.
    if ((sendCount > 0 && sendList == nullptr) || (recvCount > 0 && recvList == nullptr)) {
      LogRouteRefusal("sendList/recvList is null");
      return kInvalid;
    }
    AppRoom::GetInstance()->AsyncSetServerAudioRoute(
        static_cast<uint32_t>(sendType), RouteEntries(sendList, sendCount),
        static_cast<uint32_t>(recvType), RouteEntries(recvList, recvCount));
    return kOk;
  });
}

VAVEZUR_API int VAVEZUR_GetServerAudioRoute(int* sendType, char* sendList, int* sendCount,
                                            int* recvType, char* recvList, int* recvCount) {
  return Setter("GetServerAudioRoute", [&] {
    if (!sendType || !sendList || !sendCount || !recvType || !recvList || !recvCount) {
      return kInvalid;
    }
    if (*sendCount < 0 || *recvCount < 0) return kInvalid;
    AppRoom::GetInstance()->GetServerAudioRoute(sendType, sendList, sendCount, recvType, recvList,
                                                recvCount);
    return kOk;
  });
}

VAVEZUR_API const char* VAVEZUR_GetQualityTips(void) {
  ScopedLock hold(QualityLock());
  std::string& text = QualityText();
  if (!IsInitialized()) return text.c_str();
  Guarded("GetQualityTips", 0, [&] {
    std::string tips = std::string("Version[") + GetSDKVersionString() + "]\n";
    std::string device;
    AppDevice::GetInstance()->GetDeviceTips(&device);
    tips += device;
    tips += AppRoom::GetInstance()->GetQualityTips();
    std::vector<char> stat(kQualityStatTextBytes, '\0');
    CKELDInstanceWrapper::GetInstance().UseIfInited<CKELDEngieStatInterface>(
        "keld_engine_stat_interface_id", [&](CKELDEngieStatInterface& engine) {
          engine.getAudioEngineStat(stat.data(), static_cast<int32_t>(stat.size()));
        });
    stat.back() = '\0';
    tips += "KELD:";
    tips += stat.data();
    text = WithCrLf(tips);
    return 0;
  });
  return text.c_str();
}

VAVEZUR_API void VAVEZUR_SendPlugin_EnableLoopbackWithGameObjectID(unsigned long long, int enable) {
  PluginStore& store = Plugins();
  ScopedLock hold(store.lock);
  store.send_loopback = enable;
}

VAVEZUR_API void VAVEZUR_SendPlugin_GetEnableLoopbackWithGameObjectID(unsigned long long,
                                                                      int* out) {
  PluginStore& store = Plugins();
  ScopedLock hold(store.lock);
  if (out) *out = store.send_loopback;
}

VAVEZUR_API void VAVEZUR_ReceivePlugin_SetReceiveOpenIDWithGameObjectID(
    unsigned long long gameObjectId, const char* openId) {
  GuardedVoid("SetReceiveOpenID", [&] {
    PluginStore& store = Plugins();
    ScopedLock hold(store.lock);
    store.receive_bindings[gameObjectId] = openId ? openId : "";
  });
}

VAVEZUR_API void VAVEZUR_ReceivePlugin_GetReceiveOpenIDWithGameObjectID(
    unsigned long long gameObjectId, char* area, int size) {
  if (area == nullptr || size < 1) return;
  PluginStore& store = Plugins();
  ScopedLock hold(store.lock);
  std::memset(area, 0, static_cast<size_t>(size));
  const auto found = store.receive_bindings.find(gameObjectId);
  if (found == store.receive_bindings.end()) return;
  // At most size - 1 bytes: the text handed out is always terminated.
  std::memcpy(area, found->second.data(),
              std::min(found->second.size(), static_cast<size_t>(size) - 1));
}

}  // extern "C"
