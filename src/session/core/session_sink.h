// What the session tells the application layer: room events, members, the speaking tracker
// and the engine's data issues. Every call comes on the room's task thread, in the order the
// events were raised by their source. The base does nothing for any event.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/object/object.h"
#include "room/members/user_info_mgr.h"

class IZUNSessionSink : public AVObject {
 public:
  virtual void RoomLogic_OnStateChanged(uint32_t /*old_state*/, uint32_t /*new_state*/) {}
  virtual void RoomLogic_OnUserDelete(const UserInfoList&) {}
  virtual void RoomLogic_OnUserInfoUpdate(const UserInfoList&) {}
  virtual void RoomLogic_OnUserJoin(const UserInfoList&) {}
  virtual void RoomLogic_OnUserPosChanged(const UserInfoList*) {}
  // Asked while the hello is filled: wall-clock ms (low 32 bits), process and system CPU in
  // hundredths of a percent.
  virtual void QueryCpuUsage(uint32_t* time_ms, uint16_t* process_cpu, uint16_t* system_cpu) {
    *time_ms = 0;
    *process_cpu = 0;
    *system_cpu = 0;
  }
  virtual void RoomLogic_OnServerRefused(uint16_t /*sub_command*/, int32_t /*code*/) {}
  virtual void RoomLogic_OnConnectBreakup() {}
  virtual void RoomLogic_OnServerKickOut(uint8_t /*client_type*/) {}
  virtual void RoomLogic_OnSelfAudioBeSelected(bool /*selected*/) {}
  virtual void RoomLogic_OnRoomTypeChanged(uint32_t /*old_type*/, uint32_t /*new_type*/) {}
  virtual void RoomLogic_OnRecvIpRedirectScPush(const std::string& /*address*/, uint32_t /*port*/,
                                                uint32_t /*extra*/) {}
  virtual void RoomLogic_OnIpRedirectStatus(uint32_t /*code*/, uint32_t /*status*/) {}
  virtual void AudioLogic_OnUserSwitch(const std::vector<uint64_t>& /*started*/,
                                       const std::vector<uint64_t>& /*stopped*/,
                                       const std::vector<uint64_t>& /*list3*/,
                                       const std::vector<uint64_t>& /*list4*/) {}
  // 0 audio data missing, 1 audio data short.
  virtual void AudioLogic_OnDetectAudioDataIssue(uint32_t /*code*/) {}
};
