// The server's QoS push (0x11B, answered with 0x11C): audio parameters for the session and
// the reliable-UDP transport's parameters, which switch the transport on or off.
#pragma once

#include <cstdint>

#include "net/udt/receive/udt_recv_interface.h"
#include "net/udt/send/send_params.h"
#include "room/messages/access_body_codec.h"
#include "room/records/ability_option.h"

namespace Sc0x11B_0x11C {

inline constexpr uint16_t kSubCmd = 0x11B;

struct tagDataReply : tagScPushDataReply {
  tagDataReply() { reply_sub_command = kSubCmd + 1; }
};

// The reply: the envelope's field present, no field of it set.
class CReplyCodec final : public nsvyra::im::groupvideo::access::AccessPushReplyCodecT<
                              tagDataReply, nsvyra::im::groupvideo::access::kSelectAbilityField> {};

// The transport's two parameter blocks from the push's UDTParam; fields the push does not carry
// take their defaults. The receive block's timeline delta falls back to the locally configured
// record's, then to 1500.
struct UdtBlocks {
  bool enabled = false;
  UDTSendParams send;
  UDTRecvParams recv;
};
UdtBlocks MakeUdtBlocks(const nsvyra::im::groupvideo::access::UDTParam& param,
                        const tagUDTParamRecord* local);
// Equal enable state and equal values in every field of both blocks.
bool SameBlocks(const UdtBlocks& a, const UdtBlocks& b);
// The room log's two lines of an accepted push (or one, when it switches the transport off),
// with the push's values, defaults filled in, before they are cut to the blocks' widths.
void LogUdtParam(const nsvyra::im::groupvideo::access::UDTParam& param, const UdtBlocks& blocks);

}  // namespace Sc0x11B_0x11C

// The IP-redirect push (0x31F, answered with 0x320): a text and a value that tell the session
// to move the room.
namespace Sc0x31F_0x320 {

inline constexpr uint16_t kSubCmd = 0x31F;

struct tagDataReply : tagScPushDataReply {
  tagDataReply() { reply_sub_command = kSubCmd + 1; }
};

class CReplyCodec final : public nsvyra::im::groupvideo::access::AccessPushReplyCodecT<
                              tagDataReply, nsvyra::im::groupvideo::access::kIpRedirectField> {};

}  // namespace Sc0x31F_0x320
