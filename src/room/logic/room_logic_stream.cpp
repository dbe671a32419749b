// The voice stream of the room logic: uplink packets from the engine's network-sink thread,
// downlink packets from the connection's thread.
#include <vector>

#include "room/logic/room_logic.h"
#include "room/room_log.h"

bool CZUNRoomLogic::SendAudio(std::span<const uint8_t> header, std::span<const uint8_t> payload,
                              uint32_t timestamp, int8_t stream_type) {
  if (GetRoomState() != kRoomStateInRoom) return false;
  {
    ScopedLock hold(stats_lock_);
    if (stream_type == 1) {
      ++window_packets_sent_;
      window_bytes_sent_ += static_cast<uint32_t>(payload.size());
    }
    ++packets_sent_;
    bytes_sent_ += static_cast<uint32_t>(payload.size());
  }
  AVScopePtr<IZUNCsProcessor> network = this->network();
  if (!network) return false;
  // One packet of at most 4096 bytes: a longer one is refused, not cut.
  if (header.size() + payload.size() > kMaxAudioPacketBytes) return false;
  uint8_t packet[kMaxAudioPacketBytes];
  std::copy(header.begin(), header.end(), packet);
  std::copy(payload.begin(), payload.end(), packet + header.size());
  // Only frame version 2 tags the packets with their stream type.
  const uint8_t sub_type = udt_version_ == 2 ? static_cast<uint8_t>(stream_type) : 0;
  return network->SendStream({packet, header.size() + payload.size()}, timestamp, sub_type);
}

void CZUNRoomLogic::ApplyUDTParam(IZUNCsProcessor& network, const tagUDTParamRecord& record) {
  if (static_cast<int32_t>(record.dwFlag) < 1) {
    ROOM_LOG(kLogLevelInfo, "SetUDTParam", "qos_udt webconfig enable close udt...");
    udt_on_ = false;
    network.CanStartUDT(false);
    network.EnableUDTSend(false);
    return;
  }
  ROOM_LOG(kLogLevelInfo, "SetUDTParam", "qos_udt webconfig enable open udt...");
  udt_on_ = true;
  network.CanStartUDT(true);
  network.EnableUDTSend(true);
  network.EnableUDT_V2(udt_version_ >= 1);
}

bool CZUNRoomLogic::SetUDTParam(const tagUDTParamRecord* record) {
  if (!record) return true;
  AVScopePtr<IZUNCsProcessor> network;
  {
    ScopedLock hold(state_lock_);
    udt_param_ = *record;
    network = network_;
  }
  if (network) ApplyUDTParam(*network, *record);
  return true;
}

void CZUNRoomLogic::SetUDTVersion(int32_t version) {
  udt_version_ = version;
  if (AVScopePtr<IZUNCsProcessor> network = this->network()) network->EnableUDT_V2(version >= 1);
}

bool CZUNRoomLogic::IsUDTRunning() const {
  AVScopePtr<IZUNCsProcessor> network = this->network();
  return network && (network->IsUDTRecvStarted() || network->IsUDTSendStarted());
}

void CZUNRoomLogic::CsSink_OnRecvStream(tagStreamPacket& packet, uint32_t counter) {
  {
    ScopedLock hold(stats_lock_);
    if (!seq_started_) {
      seq_started_ = true;
      last_seq_ = packet.sequence;
      first_seq_ = packet.sequence - 1;
    } else if (packet.sequence > last_seq_) {
      const uint32_t gap = packet.sequence - last_seq_;
      if (gap > 1) lost_packets_ += gap - 1;
      last_seq_ = packet.sequence;
    }
    ++packets_received_;
    bytes_received_ += packet.length;
    if (packet.data.length() > 6 && packet.data.data()[4] == 1) {
      ++window_packets_received_;
      window_bytes_received_ += packet.data.length();
    }
  }
  if (AVScopePtr<IZUNRoomSink> target = sink()) target->OnRecvStream(this, packet, counter);
}
