/*
 * Gathers the numbered parts of a packet in a map keyed by packet sequence and hands the joined
 * bytes to the deliver callback once the set is full. The codec turns the push body into a part
 * and writes the reply that echoes its sequence and index. OnPush adds parts while OnTimer ages
 * the waiting packets, both under lock_, and the timer is stopped when the map runs empty.
 */
#include "room/logic/merge_packet.h"

#include <utility>

#include "room/room_log.h"

namespace Sc0x23_0x24 {

bool CCmdCodec::EncodeReply(tagScPushDataReply* reply, CBIBuffer& body) {
  auto* own = dynamic_cast<tagDataReply*>(reply);
  return own != nullptr && Encode(own, body);
}

void CCmdCodec::EncodeBody() {
  writer().PutUInt32(request().packet_seq);
  writer().PutUInt16Raw(ToNetworkOrder16(request().part_index));
  writer().PutUInt32(0);
}

void CCmdCodec::DecodeBody(uintptr_t) {
  CBIPack& in = reader();
  tagDataRecv& out = response();
  uint16_t length = 0;
  // The length is checked against what remains before the resize, so an overlong value fails
  // without allocating.
  if (!in.GetUInt32(out.packet_seq) || !in.GetUInt16(out.part_count) ||
      !in.GetUInt16(out.part_index) || !in.GetUInt16(length) || in.GetRemaining() < length) {
    Fail();
    return;
  }
  out.bytes.resize(length);
  if (!in.GetBytes(out.bytes)) Fail();
}

}  // namespace Sc0x23_0x24

CMergePacketHandler::CMergePacketHandler(const RoomTask& task, Deliver deliver)
    : RoomTaskBinding(task), CKYBTimer(/*locked=*/true), deliver_(std::move(deliver)) {
  SetTask(task.get());
}

void CMergePacketHandler::DeleteThis() {
  RoomTaskDeleter::Run(room_task(), [this] { DeleteNow(); });
}

size_t CMergePacketHandler::PendingCount() const {
  ScopedLock hold(lock_);
  return packets_.size();
}

std::vector<uint8_t> CMergePacketHandler::Join(const Packet& packet) {
  std::vector<uint8_t> joined;
  for (uint16_t index = 1; index <= packet.part_count; ++index) {
    auto at = packet.parts.find(index);
    // A full count does not prove a full set: with a part count of 2, indices 0 and 1 make two
    // entries, yet index 2 is missing.
    if (at == packet.parts.end()) return {};
    joined.insert(joined.end(), at->second.begin(), at->second.end());
  }
  return joined;
}

bool CMergePacketHandler::OnPush(const Sc0x23_0x24::tagDataRecv& part,
                                 Sc0x23_0x24::tagDataReply& reply) {
  reply.packet_seq = part.packet_seq;
  reply.part_index = part.part_index;
  std::vector<uint8_t> complete;
  {
    ScopedLock hold(lock_);
    Packet& packet = packets_[part.packet_seq];
    // The first part to arrive fixes the count for its sequence.
    if (packet.part_count == 0) packet.part_count = part.part_count;
    if (packet.part_count != part.part_count) return true;  // answered, not stored
    // A repeated index overwrites its own slot, so duplicates do not bring the packet nearer to
    // completion.
    packet.parts[part.part_index] = part.bytes;
    ROOM_LOG(kLogLevelDebug, "AddPart", "MergePacket[dwSeq = %u] Recv Part[%u] - Complete:%u/%u",
             part.packet_seq, part.part_index, static_cast<unsigned>(packet.parts.size()),
             packet.part_count);
    if (packet.parts.size() == packet.part_count) {
      // Join must come before the erase, since `packet` refers into the map.
      complete = Join(packet);
      packets_.erase(part.packet_seq);
    }
    if (packets_.size() == 1) {
      // Re-armed with every part that leaves one packet waiting: its period starts again.
      timer_armed_ = true;
      SetTimer(Sc0x23_0x24::kExpiryPeriodMs, 0, /*one_shot=*/false);
    } else if (packets_.empty() && timer_armed_) {
      timer_armed_ = false;
      KillTimer(0);
    }
  }
  // Called after the lock is released, so the receive path it re-enters does not run under lock_.
  // A failed join is empty and is dropped here.
  if (!complete.empty()) deliver_(complete);
  return true;
}

void CMergePacketHandler::OnTimer(uint32_t) {
  ScopedLock hold(lock_);
  for (auto at = packets_.begin(); at != packets_.end();) {
    // Later parts do not renew the life: it goes 4, 3, 2, 1, 0 and the packet is dropped on the
    // fourth tick.
    if (--at->second.life == 0) {
      at = packets_.erase(at);
    } else {
      ++at;
    }
  }
  if (packets_.empty() && timer_armed_) {
    timer_armed_ = false;
    KillTimer(0);
  }
}
