// The voice stream of the room logic: uplink packets from the engine's network-sink thread,
// downlink packets from the connection's thread.
#include <string>
#include <vector>

#include "room/messages/position_messages.h"

#include "room/logic/room_logic.h"
#include "room/room_log.h"

// Sends voice and position packets up, applies the UDT settings, and counts and forwards the
// packets that come down. An uplink packet is counted first, even when it then fails for want of a
// network or for its length. A downlink packet goes through the counters under stats_lock_, then
// through ReadPositionExtent if its kind carries a position, and last to the sink. The network and
// the sink are called with neither stats_lock_ nor state_lock_ held here, on references taken
// beforehand.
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
  rates_.CountSent(stream_type, static_cast<uint32_t>(payload.size()));
  AVScopePtr<IZUNCsProcessor> network = this->network();
  if (!network) return false;
  // The position packet copies kStreamHeaderBytes from the header, so a shorter header sends none.
  // It leaves before the voice and even if the voice is then refused.
  if (stream_type == 1 && position_report_ && header.size() >= kStreamHeaderBytes) {
    SendPositionPacket(*network, header, timestamp);
  }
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
  // The flag is read as a signed number: 0 turns UDT off, and so does 0xFFFFFFFF, which becomes
  // -1.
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

// Stores the record even while there is no network, since FillUDTLimit later copies it into an
// ability option. A null record changes nothing and still returns true.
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

// Version 1 and above turn on V2 in the network, but only version 2 makes the send methods tag
// packets; with version 1 they pass a sub type of 0.
void CZUNRoomLogic::SetUDTVersion(int32_t version) {
  udt_version_ = version;
  if (AVScopePtr<IZUNCsProcessor> network = this->network()) network->EnableUDT_V2(version >= 1);
}

void CZUNRoomLogic::ClearUDTRecvChn(uint64_t uin, bool all) {
  if (AVScopePtr<IZUNCsProcessor> network = this->network()) network->ClearUDTRecvChn(uin, all);
}

bool CZUNRoomLogic::IsUDTRunning() const {
  AVScopePtr<IZUNCsProcessor> network = this->network();
  return network && (network->IsUDTRecvStarted() || network->IsUDTSendStarted());
}

void CZUNRoomLogic::SendPositionPacket(IZUNCsProcessor& network, std::span<const uint8_t> header,
                                       uint32_t timestamp) {
  const uint64_t now_ms = clock().NowMs();
  {
    ScopedLock hold(stats_lock_);
    // A last time of 0 lets the first position through at once; later ones need strictly more than
    // kPositionPeriodMs. The time is taken before the packet is built, so a failed build uses up
    // the period too.
    if (now_ms - last_position_ms_ <= kPositionPeriodMs && last_position_ms_ != 0) return;
    last_position_ms_ = now_ms;
  }
  nsvyra::im::groupvideo::DataControlExtent extent;
  nsvyra::av::SetField(extent.position, 1, extent.position.x, self_x_.load());
  nsvyra::av::SetField(extent.position, 2, extent.position.y, self_y_.load());
  nsvyra::av::SetField(extent.position, 3, extent.position.z, self_z_.load());
  extent.SetHasBit(1);
  std::string bytes;
  // The length must fit the single byte written on either side of the extent: a 12-byte extent
  // goes out as header, 12, the 12 bytes, 12.
  if (!extent.SerializeToString(&bytes) || bytes.size() > 255) return;
  std::vector<uint8_t> packet(header.begin(), header.begin() + kStreamHeaderBytes);
  packet[4] = kStreamKindPosition;
  packet.push_back(static_cast<uint8_t>(bytes.size()));
  packet.insert(packet.end(), bytes.begin(), bytes.end());
  packet.push_back(static_cast<uint8_t>(bytes.size()));
  network.SendStream(packet, timestamp, udt_version_ == 2 ? kStreamKindPosition : 0);
}

void CZUNRoomLogic::ReadPositionExtent(tagStreamPacket& packet) {
  const uint32_t length = packet.data.length();
  const uint8_t* data = packet.data.data();
  const uint32_t extent_length = data[6];
  // A 10-byte extent needs a packet of at least 17 bytes; a shorter packet is left as it came.
  if (length < extent_length + 7) return;
  nsvyra::im::groupvideo::DataControlExtent extent;
  if (!extent.ParseFromArray({data + 7, extent_length})) return;
  // A sender that names no team is taken to be in the own team.
  uint32_t sender_team = static_cast<uint32_t>(team_id_.load());
  if (extent.HasField(2) && extent.setting.HasField(2)) sender_team = extent.setting.team_id;
  if (extent.HasField(1)) {
    LogMemberPosition(packet.uin, extent.position.x, extent.position.y, extent.position.z);
    AVScopePtr<IZUNRoomSink> target = sink();
    const int32_t own_team = team_id_;
    if (target) {
      // Teammates are reported at 0, 0, 0 unless three_d_in_team_ is set. With own team 0 nobody
      // counts as a teammate. Others get an offset from the own position: sender x 120 and own x
      // 100 give 20.
      if (!three_d_in_team_ && own_team != 0 && sender_team == static_cast<uint32_t>(own_team)) {
        target->OnMemberPosition(packet.uin, 0, 0, 0);
      } else {
        target->OnMemberPosition(packet.uin, extent.position.x - self_x_,
                                 extent.position.y - self_y_, extent.position.z - self_z_);
      }
    }
  }
  if (length > extent_length + 8) {
    // Voice follows the extent: the packet becomes a plain voice packet.
    std::vector<uint8_t> voice(data, data + kStreamHeaderBytes);
    voice[4] = kStreamKindVoice;
    voice.insert(voice.end(), data + 7 + extent_length, data + length);
    packet.data.Assign(voice);
  }
}

void CZUNRoomLogic::LogMemberPosition(uint64_t uin, int32_t x, int32_t y, int32_t z) {
  const uint64_t now_ms = clock().NowMs();
  const uint64_t last_ms = last_position_log_ms_;
  // One time serves all members, so a line about one of them silences the others for the period.
  // UINT64_MAX bypasses the wait.
  if (last_ms != UINT64_MAX && now_ms - last_ms < kPositionLogPeriodMs) return;
  last_position_log_ms_ = now_ms;
  ROOM_LOG(kLogLevelError, "OnRecvStream",
           "position change|selfpos(%d, %d, %d), %llu(%d, %d, %d), range=%d, 3DInTeam=%d",
           self_x_.load(), self_y_.load(), self_z_.load(), static_cast<unsigned long long>(uin), x,
           y, z, static_cast<int>(recv_range_.load()), three_d_in_team_ ? 1 : 0);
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
      if (gap > 1) rates_.CountHelloGap(gap - 1);
      last_seq_ = packet.sequence;
    }
    ++packets_received_;
    bytes_received_ += packet.length;
    if (packet.data.length() > kStreamHeaderBytes) {
      const bool voice = packet.data.data()[4] == kStreamKindVoice;
      auto [at, added] = senders_.try_emplace(packet.uin);
      if (voice) {
        at->second.packets++;
        at->second.bytes += packet.data.length();
      }
      // The packet that first makes a sender known stays out of the window's figures; a position
      // packet can be that one too.
      if (voice && !added) {
        ++window_packets_received_;
        window_bytes_received_ += packet.data.length();
        rates_.CountReceived(packet.data.length());
        if (window_seq_started_ && packet.sequence > window_last_seq_ + 1) {
          window_lost_ += packet.sequence - window_last_seq_ - 1;
          rates_.CountGap(packet.sequence - window_last_seq_ - 1);
        }
        window_seq_started_ = true;
        window_last_seq_ = packet.sequence;
      }
    }
  }
  // The lock is released by now, because both steps below call the sink. The extent comes first,
  // as it may rewrite the packet into the plain voice that the sink then gets.
  if (packet.data.length() > kStreamHeaderBytes) {
    const uint8_t kind = packet.data.data()[4];
    if (kind == kStreamKindPosition || kind == kStreamKindPositionVoice) ReadPositionExtent(packet);
  }
  if (AVScopePtr<IZUNRoomSink> target = sink()) target->OnRecvStream(this, packet, counter);
}

bool CZUNRoomLogic::FillUDTLimit(tagZUNAbilityOption* ability) {
  std::optional<tagUDTParamRecord> stored;
  {
    ScopedLock hold(state_lock_);
    stored = udt_param_;
  }
  if (!ability || !stored) return false;
  if (!ability->udt) ability->udt.emplace();
  tagUDTParamRecord& out = *ability->udt;
  out = *stored;
  // The switch is set in the copy only; the stored record keeps what SetUDTParam was given.
  out.dwSwitch = 1;
  ROOM_LOG(kLogLevelInfo, "FillUDTLimit",
           "FillUDTSpeciLimit Sendq:%d MinResend:%d MaxResend:%d Rtt:%d Reget1:%d Reget2:%d "
           "Timeout:%d Recvq:%d Flag:%d ResendCnt:%d TimerResendCnt:%d",
           out.dwSendq, out.dwMinResend, out.dwMaxResend, out.dwRtt, out.dwReget1, out.dwReget2,
           out.dwTimeout, out.dwRecvq, out.dwFlag, out.dwResendCnt, out.dwTimerResendCnt);
  return true;
}
