// The enter-room request: before a client may contact a room server, the application server
// must admit it and hand out the room key and the room-server list.
//
// The room object asks the multi-room application logic to enter; the logic runs one job,
// which sends command 0x01 through the IM channel: the first attempt at once, then one every
// resend interval (5000 ms) while no success has arrived, at most 60 in all. Each error answer
// before the 60th pushes host message 1/10007; the 60th ends the job with OnError(1005). Should
// the last attempt never be answered, the job ends the same way once an attempt's time limit
// has passed after it, instead of waiting for ever.
//
// Everything runs on one task thread ("sdk_task_default" in the product): the room object
// calls there, the timers fire there and the IM channel's answers are delivered there. Answers
// reach a job only through weak references, so a replaced or destroyed job receives nothing.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "app/enter_room_messages.h"
#include "app/host_message_queue.h"
#include "app/room_errors.h"
#include "app/room_info.h"
#include "platform/object/object.h"
#include "platform/task/timer.h"
#include "room/room_task.h"
#include "services/gateway/cs_cmd_callback.h"

namespace nsvyra::av {

// The answers of an enter-room job.
class EnterRoomCallback : public AVObject {
 public:
  // The application server answered. On success result is 0, the text empty and servers not
  // empty; otherwise result is the server's code (0 when it sent no servers) and the text the
  // server's or "unknown error".
  virtual void OnSuccess(uint32_t result, const std::string& text,
                         const std::vector<uint8_t>& room_key,
                         const std::vector<RoomServerInfo>& servers) = 0;
  // The job gave up: code 1005 with the last error text.
  virtual void OnError(uint32_t code, const std::string& text) = 0;
};

namespace multi::app {

inline constexpr uint32_t kEnterMaxAttempts = 60;
inline constexpr uint32_t kEnterResendIntervalMs = 5000;
// After the last attempt the job waits this long for its answer.
inline constexpr uint32_t kEnterLastAnswerLimitMs = 10000;
inline constexpr int32_t kDecodeFailureCode = 1;
inline constexpr const char* kDecodeFailureText = "Connect decode fail";
inline constexpr uint32_t kGiveUpCode = 1005;

// Where the job's commands go. The product's sends them through the IM channel.
class Network : public AVObject {
 public:
  // Gives the request a packet sequence when it has none, encodes the packet and sends it;
  // `reply` receives the one answer on the task thread. False when nothing was sent.
  virtual bool SendCmd(EnterRoomRequest* request, MultiVideoCsCmdCallback* reply) = 0;
};

class NetworkImpl final : public Network {
 public:
  explicit NetworkImpl(AVScopePtr<AVRoomMultiInfoImpl> info) : info_(std::move(info)) {}
  bool SendCmd(EnterRoomRequest* request, MultiVideoCsCmdCallback* reply) override;
  // Gives a request without a packet sequence the next one (1 to 65535, then 1 again); a
  // request keeps its sequence for all its attempts.
  void AssignSequence(EnterRoomRequest& request);
  // The packet of a request, as SendCmd sends it.
  static bool EncodePacket(const AVRoomMultiInfoImpl& info, EnterRoomRequest& request,
                           CBIBuffer& out);

 private:
  AVScopePtr<AVRoomMultiInfoImpl> info_;
  uint16_t sequence_ = 0;
};

// Decodes an answer of the application server: false when the packet or its body ends early.
bool DecodeEnterRoomAnswer(std::span<const uint8_t> bytes, EnterRoomResponse* out);

class EnterRoomJob final : public AVObject, public RoomTaskBinding, private CKYBTimer {
 public:
  EnterRoomJob(const RoomTask& task, AVScopePtr<AVRoomMultiInfoImpl> info, Network* network,
               HostMessageQueue& queue, uint32_t resend_interval_ms = kEnterResendIntervalMs);

  // Builds the request from the room information and sends the first attempt. False for a
  // null callback or when nothing could be sent.
  bool EnterRoom(EnterRoomCallback* callback);
  // Ends the attempts: counters to 0, timers killed. The callback is kept.
  void StopRetry();
  void DropCallback() { callback_.reset(); }
  bool in_flight() const { return in_flight_; }

  // The answers of the network, on the task thread.
  void OnAnswer(const CBIBuffer& bytes);
  void OnAnswerError(int32_t code, const std::string& text);

  uint32_t AttemptsForTest() const { return attempts_; }
  const EnterRoomRequest& RequestForTest() const { return *request_; }

 private:
  static constexpr uint32_t kResendTimer = 1;
  static constexpr uint32_t kLastAnswerTimer = 2;

  ~EnterRoomJob() override;
  void DeleteThis() override;
  void OnTimer(uint32_t timer_id) override;
  void BuildItems();
  bool SendNextTimerReq();
  bool SendRequest();
  void HandleResponse(uint32_t result, const EnterRoomResponse* reply);
  void HandleError(int32_t code, const std::string& text);
  void GiveUp(const std::string& text);

  AVScopePtr<AVRoomMultiInfoImpl> info_;
  AVWeakPtr<Network> network_;
  HostMessageQueue& queue_;
  AVScopePtr<EnterRoomRequest> request_;
  AVScopePtr<EnterRoomCallback> callback_;
  AVScopePtr<MultiVideoCsCmdCallback> reply_delegate_;
  bool in_flight_ = false;
  uint32_t attempts_ = 0;
  uint32_t answers_ = 0;
  uint64_t start_ms_ = 0;
  bool stopped_ = true;
  std::string last_error_text_;
  const uint32_t resend_interval_ms_;
};

}  // namespace multi::app

// The multi-room application logic: one enter-room job at a time over one network adapter.
class AVMultiAppLogic : public AVObject {
 public:
  // Starts a new job; false while the current one has a request in flight.
  virtual bool EnterRoom(EnterRoomCallback* callback) = 0;
};

class AVMultiAppLogicImpl final : public AVMultiAppLogic {
 public:
  // `network` null: the IM channel over the room information.
  AVMultiAppLogicImpl(const RoomTask& task, AVScopePtr<AVRoomMultiInfoImpl> info,
                      HostMessageQueue& queue, uint32_t resend_interval_ms,
                      AVScopePtr<multi::app::Network> network = nullptr);
  bool EnterRoom(EnterRoomCallback* callback) override;
  AVScopePtr<multi::app::EnterRoomJob> JobForTest() const { return job_; }

 private:
  ~AVMultiAppLogicImpl() override;

  RoomTask task_;
  AVScopePtr<AVRoomMultiInfoImpl> info_;
  HostMessageQueue& queue_;
  const uint32_t resend_interval_ms_;
  AVScopePtr<multi::app::Network> network_;
  AVScopePtr<multi::app::EnterRoomJob> job_;
};

}  // namespace nsvyra::av
