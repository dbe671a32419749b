// The outcome of a room command, as the room network reports it and every command callback
// receives it.
#pragma once

#include <cstdint>

inline constexpr int32_t kCsCmdResultOk = 0;         // a reply came and was accepted
inline constexpr int32_t kCsCmdResultBadReply = -1;  // a reply came, undecodable or refused
inline constexpr int32_t kCsCmdResultNoReply = -2;   // no reply after every try, or not sent

// The return code of a reply record before a reply filled it.
inline constexpr int32_t kRetCodeNoReply = 1;
