// What a received media packet tells the receiver about itself, read from the stream header
// that leads its body: the media time stamp (four bytes, little-endian, as the sender's engine
// stores it), the media type and the frame type. The room network's GetUDTDataInfo answers
// with this.
#pragma once

#include <cstdint>

#include "net/udt/receive/udt_recv_interface.h"

inline constexpr uint8_t kUdtPkgInfoKind = 12;
inline constexpr uint32_t kStreamHeaderBytes = 6;
inline constexpr uint32_t kNoPacketInfo = 0xFFFFFFFF;

// 1 with `info` filled, or kNoPacketInfo (info unchanged) for a packet without a decoded frame
// or with a body shorter than the stream header.
uint32_t ReadStreamHeaderInfo(const IUDTRawData* packet, UDTPkgInfo* info);
