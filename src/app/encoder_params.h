// The audio processing, encoding and reliable-UDP receive parameters of a room, chosen by the
// room type and the client's role from the role profiles of the control configuration.
// Plain functions, no state: the room object calls them on the task thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "app/config_value.h"
#include "room/records/ability_option.h"
#include "session/audio/audio_logic.h"

namespace nsvyra::av {

// Role types.
inline constexpr uint32_t kRoleEsports = 1;
inline constexpr uint32_t kRoleWerewolf = 2;
inline constexpr uint32_t kRoleRoomHost = 3;
inline constexpr uint32_t kRoleRoomAudience = 4;
inline constexpr uint32_t kRoleHost = 5;
inline constexpr uint32_t kRoleAudience = 6;

// The role of a client that sends or only listens in a room of the given type.
uint32_t RoleTypeOf(uint32_t room_type, bool sending);
// The name of a role type in the role profiles; "esports" for an unknown type.
std::string RoleName(uint32_t role_type);

// The codec that every role profile gets, whatever its "codec_prof" says.
inline constexpr uint32_t kRoleCodec = 0x1021;
// The fixed last word of the special audio parameters.
inline constexpr uint32_t kSpecialAudioLastWord = 100;

// The special audio parameters from a role's "audio" object (an object value).
SpecialAudioParams SpecialAudioParamsOf(const AVConfigValue& audio);
// The UDT receive record from a role's "net" value; a value that is no object gives the
// record of -1 words with the switch on.
tagUDTParamRecord UdtParamsOf(const AVConfigValue& net);

}  // namespace nsvyra::av
