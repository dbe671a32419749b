// The merged-packet push (0x23, answered with 0x24): a packet too large for one frame comes in
// numbered parts; once every part is there the parts are joined in order and the packet
// re-enters the connection's receive path. An incomplete packet lives for four ticks of a
// 1000 ms timer.
//
//   body: u32 packet sequence; u16 part count; u16 part index (from 1); u16 length; bytes
//   reply body: u32 packet sequence; u16 part index; u32 0
//
// Threads: parts arrive on the network thread, the expiry timer runs on the room's task
// thread; the handler's lock makes its map whole between the two.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <vector>

#include "platform/object/object.h"
#include "platform/os/lock.h"
#include "platform/pack/cmd_codec.h"
#include "platform/task/timer.h"
#include "room/room_task.h"
#include "room/wire/cmd_records.h"

namespace Sc0x23_0x24 {

inline constexpr uint16_t kSubCmd = 0x23;
inline constexpr uint32_t kLife = 4;
inline constexpr uint32_t kExpiryPeriodMs = 1000;

struct tagDataRecv : tag_pt_obj {
  uint32_t packet_seq = 0;
  uint16_t part_count = 0;
  uint16_t part_index = 0;
  std::vector<uint8_t> bytes;
};

struct tagDataReply : tagScPushDataReply {
  tagDataReply() { reply_sub_command = kSubCmd + 1; }
  uint32_t packet_seq = 0;
  uint16_t part_index = 0;
};

class CCmdCodec final : public CBICmdCodecBase<tagDataReply, tagDataRecv>,
                        public IScPushReplyCodec {
 public:
  bool EncodeReply(tagScPushDataReply* reply, CBIBuffer& body) override;

 protected:
  void EncodeBody() override;
  void DecodeBody(uintptr_t context) override;
};

}  // namespace Sc0x23_0x24

class CMergePacketHandler final : public AVObject, public RoomTaskBinding, private CKYBTimer {
 public:
  using Deliver = std::function<void(std::span<const uint8_t>)>;
  CMergePacketHandler(const RoomTask& task, Deliver deliver);

  // Adds a part; fills the reply. Always answered.
  bool OnPush(const Sc0x23_0x24::tagDataRecv& part, Sc0x23_0x24::tagDataReply& reply);
  size_t PendingCount() const;

 private:
  struct Packet {
    uint16_t part_count = 0;
    uint32_t life = Sc0x23_0x24::kLife;
    std::map<uint16_t, std::vector<uint8_t>> parts;
  };
  ~CMergePacketHandler() override = default;
  void DeleteThis() override;
  void OnTimer(uint32_t timer_id) override;
  // The joined packet; empty when an index is missing.
  static std::vector<uint8_t> Join(const Packet& packet);

  Deliver deliver_;
  mutable CKYBLock lock_;
  std::map<uint32_t, Packet> packets_;  // under lock_
  bool timer_armed_ = false;            // under lock_
};
