// The client's ability option: what it can do, as it travels in the enter-room and
// change-ability commands, and the skip tables that come back in their replies. The room
// object fills the option; the ability codec (ability_codec.h) turns it into the access message
// and the reply's tables back out. Fifteen members, the head's first and third words and the
// CPU limit's further texts are carried for the layers above; the room signalling reads none
// of them.
//
// A 32-bit value of kAbilityNotSet means "not set" where a field's comment says so. The
// records are reference-counted; the groups inside are plain values that copy and compare.
// A record belongs to one thread at a time.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/object/record.h"

inline constexpr uint32_t kAbilityNotSet = 0xFFFFFFFF;

using AbilityBytes = std::vector<uint8_t>;

struct tagVideoFormat {
  uint32_t dwWidth = 0;
  uint32_t dwHeight = 0;
  uint32_t dwMaxFPS = 0;
  bool operator==(const tagVideoFormat&) const = default;
};

struct tagCameraLimit {
  uint32_t dwSource = 0;
  std::string strName;
  std::vector<tagVideoFormat> formats;
  bool operator==(const tagCameraLimit&) const = default;
};

struct tagVideoCodecLimit {
  uint32_t dwEngine = 0;
  uint32_t dwDirect = 0;
  uint32_t dwMaxWidth = 0;
  uint32_t dwMaxHeight = 0;
  uint32_t dwMaxFPS = 0;
  uint32_t dwMaxBitrate = 0;
  uint32_t dwMaxMBPS = 0;
  uint32_t dwFecFlag = 0;
  uint32_t further = 0;
  bool operator==(const tagVideoCodecLimit&) const = default;
};

struct tagVideoPAC {
  uint32_t dwEngine = 0;
  uint32_t dwWidth = 0;
  uint32_t dwHeight = 0;
  uint32_t dwBitrate = 0;
  bool operator==(const tagVideoPAC&) const = default;
};

struct tagVideoLimit {
  static constexpr size_t kCodecLimits = 10;

  std::optional<tagCameraLimit> camera;
  uint32_t dwWidth = 0;
  uint32_t dwHeight = 0;
  uint32_t dwArq = 0;
  uint32_t dwKalman = 0;
  uint32_t dwQStar = 0;
  uint32_t dwHwacc = 0;
  uint32_t dwFECType = 0;
  std::array<tagVideoCodecLimit, kCodecLimits> codecs{};  // always ten
  std::vector<tagVideoPAC> pacs;
  std::array<AbilityBytes, 4> buffers;  // carried into video-limit fields 11 to 14
  bool operator==(const tagVideoLimit&) const = default;
};

// The reliable-UDP parameters: fourteen words, each kAbilityNotSet when not set.
struct tagUDTParamRecord {
  uint32_t dwSendq = 0;
  uint32_t dwMinResend = 0;
  uint32_t dwMaxResend = 0;
  uint32_t dwRtt = 0;
  uint32_t dwReget1 = 0;
  uint32_t dwReget2 = 0;
  uint32_t dwTimeout = 0;
  uint32_t dwRecvq = 0;
  uint32_t dwFlag = 0;  // 1 or more switches the reliable UDP transport on
  uint32_t dwResendCnt = 0;
  uint32_t dwTimerResendCnt = 0;
  uint32_t dwSwitch = 0;
  uint32_t dwTimelineDelta = 0;  // the default timeline delta of the UDT receive block
  uint32_t dwFourteenth = 0;
  bool operator==(const tagUDTParamRecord&) const = default;

  std::array<uint32_t, 14> Words() const {
    return {dwSendq,          dwMinResend, dwMaxResend,     dwRtt,       dwReget1,
            dwReget2,         dwTimeout,   dwRecvq,         dwFlag,      dwResendCnt,
            dwTimerResendCnt, dwSwitch,    dwTimelineDelta, dwFourteenth};
  }
};

// Special video parameters in field order (dwProto, dwWidth, dwHeight, dwFps, dwBitrate,
// dwMinqp, dwMaxqp, dwGop, dwQClearswh, dwQCleargrade, dwFecswh, dwMaxwidth, dwMaxheight,
// dwMinbitrate, dwMaxbitrate, dwSmallVideSwh, dwAnchorType, one further word); each
// kAbilityNotSet when not set.
using tagSpeciVidParam = std::array<uint32_t, 18>;
// Special audio parameters in field order (dwCodec, dwFs, dwCh, dwDuration, dwBitrate,
// dwAecFlag, dwAgcFlag, dwAnsFlag, dwVadFlag, dwFecFlag, dwSpJitterMinmaxDelayMs,
// dwSpJitterMaxmaxDelayMs, dwSpJitterDropScalefactor, dwSpJitterMinDelayMs); each
// kAbilityNotSet when not set.
using tagSpeciAudParam = std::array<uint32_t, 14>;

struct tagZUNAbilityOption : tag_pt_obj {
  static constexpr uint32_t kHasUtf16Text = 0x400;  // presence bit of the UTF-16 text

  // Head.
  uint32_t first_word = 0;
  uint32_t presence_mask = 0;
  uint32_t third_word = 0;
  // Carried as they are.
  std::array<AbilityBytes, 9> leading_buffers;
  std::u16string utf16_text;
  std::array<AbilityBytes, 5> trailing_buffers;
  // General limit.
  uint8_t bTCP = 0;  // 1 when the room server is reached over TCP
  uint8_t cPeer = 0;
  uint8_t cClientType = 0;
  uint32_t dwDevice = 0;
  uint32_t dwGeneralRoleType = kAbilityNotSet;
  std::string strOS;
  std::string strClientVersion;  // sent up to its first zero byte
  // CPU limit.
  uint32_t dwMHz = 0;
  uint64_t u64ID = 0;
  uint32_t dwCount = 0;
  uint64_t u64InstSet = 0;
  uint32_t dwCacheL2 = 0;
  uint32_t dwCacheL3 = 0;
  std::string strName;
  std::array<std::string, 5> cpu_texts;  // carried into CPU-limit fields 8 to 12
  // Audio limit.
  uint32_t dwCheckInfo = 0;
  uint32_t dwVersion = 0;
  uint32_t dwChannel = 0;
  AbilityBytes bufEncode;
  AbilityBytes bufDecode;
  // Video limit.
  tagVideoLimit video;
  // Special parameters.
  std::optional<tagUDTParamRecord> udt;
  std::optional<tagSpeciVidParam> special_video;
  std::optional<tagSpeciAudParam> special_audio;
};

// One skip-table entry.
struct tagUdtSkipEntry {
  uint32_t data_length_ms = 0;
  uint32_t frames_left = 0;
  uint32_t total_frames = 0;
  bool operator==(const tagUdtSkipEntry&) const = default;
};

// The skip tables of an enter or change-ability reply.
struct tagAbilityOptionRes : tag_pt_obj {
  std::optional<uint32_t> value;  // the reply's net-limit value, when it carries one
  std::vector<tagUdtSkipEntry> microphone_table;  // transport selector 0
  std::vector<tagUdtSkipEntry> other_table;       // transport selector 1
};
