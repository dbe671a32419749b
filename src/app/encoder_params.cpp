#include "app/encoder_params.h"

#include <algorithm>
#include <iterator>

#include "app/account_config.h"
#include "app/app_log.h"
#include "app/app_room.h"
#include "session/core/session.h"

namespace nsvyra::av {
namespace {

constexpr int32_t kNotSet = -1;

// An integer member that is present and not -1; 0 otherwise.
uint32_t AudioWord(const AVConfigValue& audio, const char* key) {
  const AVConfigValue value = audio.GetMember(key);
  if (value.kind() != AVConfigValue::kInteger || value.AsInteger() == kNotSet) return 0;
  return static_cast<uint32_t>(value.AsInteger());
}

// An integer member, or -1 when it is missing or no integer.
int32_t NetWord(const AVConfigValue& net, const char* key) {
  const AVConfigValue value = net.GetMember(key);
  return value.kind() == AVConfigValue::kInteger ? value.AsInteger() : kNotSet;
}

}  // namespace

uint32_t RoleTypeOf(uint32_t room_type, bool sending) {
  switch (room_type) {
    case 1:
      return sending ? kRoleEsports : kRoleRoomAudience;
    case 2:
      return sending ? kRoleWerewolf : kRoleRoomHost;
    case 3:
      return sending ? kRoleHost : kRoleAudience;
    default:
      return kRoleEsports;
  }
}

std::string RoleName(uint32_t role_type) {
  static constexpr const char* kNames[] = {"esports",   "Werewolf", "Rhost",
                                           "Raudience", "host",     "audience"};
  if (role_type < 1 || role_type > std::size(kNames)) return kNames[0];
  return kNames[role_type - 1];
}

SpecialAudioParams SpecialAudioParamsOf(const AVConfigValue& audio) {
  constexpr uint32_t kBitsPerKilobit = 1000;
  SpecialAudioParams p;
  // "codec_prof" is read by the profile's authors; every role encodes with the one codec.
  p.codec = kRoleCodec;
  p.sample_rate = AudioWord(audio, "sample_rate");
  p.channels = AudioWord(audio, "channel");
  p.frame_ms = AudioWord(audio, "frame");
  p.bit_rate = AudioWord(audio, "kbps") * kBitsPerKilobit;
  p.aec = AudioWord(audio, "aec");
  p.agc = AudioWord(audio, "agc");
  p.ns = AudioWord(audio, "ans");
  p.vad = AudioWord(audio, "silence_detect");
  p.fec = AudioWord(audio, "anti_dropout");
  p.jitter_min = AudioWord(audio, "min_antishake");
  p.jitter_max_upper = AudioWord(audio, "max_antishake_max");
  p.jitter_max_lower = AudioWord(audio, "max_antishake_min");
  p.fourteenth = kSpecialAudioLastWord;
  return p;
}

tagUDTParamRecord UdtParamsOf(const AVConfigValue& net) {
  const auto word = [](int32_t v) { return static_cast<uint32_t>(v); };
  tagUDTParamRecord r;
  r.dwSendq = r.dwMinResend = r.dwMaxResend = r.dwRtt = word(kNotSet);
  r.dwReget1 = r.dwReget2 = r.dwTimeout = word(kNotSet);
  r.dwResendCnt = r.dwTimerResendCnt = word(kNotSet);
  r.dwRecvq = r.dwFlag = r.dwTimelineDelta = word(kNotSet);
  r.dwSwitch = 1;
  r.dwFourteenth = 0;
  if (net.kind() != AVConfigValue::kObject) {
    r.dwFourteenth = word(kNotSet);
    return r;
  }
  const int32_t max_delay = NetWord(net, "rc_max_delay");
  const int32_t init_delay = NetWord(net, "rc_init_delay");
  r.dwFlag = word(NetWord(net, "rc_anti_dropout"));
  if (max_delay != kNotSet && init_delay != kNotSet) {
    r.dwRecvq = word(max_delay);
    r.dwTimelineDelta = word(std::min(init_delay, max_delay));
  }
  return r;
}

uint32_t AppRoom::CurrentRoleType() const {
  return RoleTypeOf(GetStreamProfile(), IsSendEnabled());
}

void AppRoom::PrepareEncParam() {
  AVScopePtr<CZUNSession> session = Session();
  if (!session) {
    VZ_APP_LOG(kLogInfo, "PrepareEncParam return because session_ == NULL");
    return;
  }
  AVConfigValue audio;
  AVConfigValue net;
  AVScopePtr<AVFennelEngine> engine;
  if (account_.GetFennelEngine(&engine) && engine) {
    const uint32_t role = CurrentRoleType();
    std::string name;
    engine->GetRoleName(&name, role);
    AVConfigValue profile;
    engine->GetRoleConfig(&profile, name);
    engine->GetAudioConfig(&audio, name);
    engine->GetNetConfig(&net, name);
    VZ_APP_LOG(kLogInfo, "roomType=%u, roleType=%u, controlRole=%s", GetStreamProfile(), role,
               name.c_str());
  }
  if (audio.kind() == AVConfigValue::kObject) {
    const SpecialAudioParams p = SpecialAudioParamsOf(audio);
    VZ_APP_LOG(kLogInfo,
               "AudParam. Aec:%u, Agc:%u, Ans:%u, Vad:%u, Fec:%u, Frame:%u, SR:%u, CH:%u, "
               "Codec:%u, BR:%u, Jitter:%u,%u-%u.",
               p.aec, p.agc, p.ns, p.vad, p.fec, p.frame_ms, p.sample_rate, p.channels, p.codec,
               p.bit_rate, p.jitter_min, p.jitter_max_lower, p.jitter_max_upper);
    AVScopePtr<CZUNAudioLogic> logic;
    if (session->GetAudioLogic(&logic) && logic) logic->SetSpeciAudParam(&p);
  }
  const tagUDTParamRecord udt = UdtParamsOf(net);
  if (net.kind() == AVConfigValue::kObject) {
    VZ_APP_LOG(kLogInfo, "UDTParam. flag:%d, switch:%d, recvq:%d, timelineDelta:%d",
               static_cast<int32_t>(udt.dwFlag), static_cast<int32_t>(udt.dwSwitch),
               static_cast<int32_t>(udt.dwRecvq), static_cast<int32_t>(udt.dwTimelineDelta));
  } else {
    VZ_APP_LOG(kLogInfo, "PrepareEncParam net_config.IsObject() return false, dwScene %d", 3);
  }
  session->SetParam(&udt);
}

}  // namespace nsvyra::av
