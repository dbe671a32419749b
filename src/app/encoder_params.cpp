#include "app/encoder_params.h"

#include <algorithm>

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

}  // namespace nsvyra::av
