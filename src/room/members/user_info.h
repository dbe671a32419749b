// One member of a room as the member list keeps it.
#pragma once

#include <cstdint>

struct ZUNMemberInfo {
  uint64_t uin = 0;
  // Low four bits: the audio state (1, 2 and 3 have audio, 3 is banned, 5 has quitted; a flag
  // of 0 has quitted too). Bits 4 to 6: 0x10 screen share, 0x20 a second media kind.
  uint8_t flag = 0;
  uint8_t flag2 = 0;
  uint32_t order = 0;  // when the member entered the list
  uint8_t quit_marked = 0;
};

inline constexpr uint8_t kUserAudioStateMask = 0x0F;
inline constexpr uint8_t kUserAudioBanned = 3;
inline constexpr uint8_t kUserQuitted = 5;
inline constexpr uint8_t kUserMediaBitsMask = 0x70;

inline bool UserHasQuitted(uint8_t flag) {
  return flag == 0 || (flag & kUserAudioStateMask) == kUserQuitted;
}
inline bool UserHasAudio(uint8_t flag) {
  const uint8_t state = flag & kUserAudioStateMask;
  return state >= 1 && state <= 3;
}
inline bool UserIsMediaMember(uint8_t flag) {
  const uint8_t media = flag & kUserMediaBitsMask;
  return UserHasAudio(flag) || media == 0x10 || media == 0x20;
}
