/*
 * Parses the first six bytes of a decoded frame's body into locals and copies them to info only
 * after the three reads have succeeded, so a failure halfway leaves the caller's struct as it was.
 */
#include "net/udt/receive/packet_info.h"

#include "platform/pack/packer.h"

uint32_t ReadStreamHeaderInfo(const IUDTRawData* packet, UDTPkgInfo* info) {
  if (!packet || !info) return kNoPacketInfo;
  const UDTCodecBaseDecode_V2* frame = packet->DecodedFrame();
  if (!frame || frame->body.length() < kStreamHeaderBytes) return kNoPacketInfo;
  CBIPack reader;
  reader.SetUnpackBuffer(frame->body.bytes(), /*borrow=*/true);
  uint32_t media_ts = 0;
  uint8_t media_type = 0;
  uint8_t frame_type = 0;
  if (!reader.GetUInt32(media_ts, /*convert=*/false) || !reader.GetUInt8(media_type) ||
      !reader.GetUInt8(frame_type)) {
    return kNoPacketInfo;
  }
  info->kind = kUdtPkgInfoKind;
  info->media_type = media_type;
  info->frame_type = frame_type;
  info->media_ts = media_ts;
  return 1;
}
