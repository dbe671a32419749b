// The codes that the room object, the enter-room request and the room commands put into host
// messages of type 1 and 109.
#pragma once

#include <cstdint>

namespace nsvyra::av {

inline constexpr uint32_t kErrTimeout = 1005;
inline constexpr uint32_t kErrAudioRouteRejected = 10001;
inline constexpr uint32_t kErrServerRefused = 10003;
inline constexpr uint32_t kErrNoServer = 10004;
inline constexpr uint32_t kErrEnterRefused = 10005;
inline constexpr uint32_t kErrConnectionLost = 10006;
inline constexpr uint32_t kErrCannotConnect = 10007;
inline constexpr uint32_t kErrAppServerSign = 10011;
inline constexpr uint32_t kErrAppServerExpired = 10012;
inline constexpr uint32_t kErrAppServerAuth = 10013;
inline constexpr uint32_t kErrAppServerLimit = 10014;
inline constexpr uint32_t kErrRoomServerFull = 10015;
inline constexpr uint32_t kErrAudioRouteUnknown = 0x10000;

}  // namespace nsvyra::av
