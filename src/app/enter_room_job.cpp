#include "app/enter_room_job.h"

#include <cinttypes>
#include <cstdio>

#include "app/app_log.h"
#include "app/node_points.h"
#include "platform/sysinfo/version.h"
#include "services/gateway/im_channel.h"

namespace nsvyra::av {
namespace multi::app {
namespace {

// The process-wide attempt sequence: every attempt of every job takes the next number.
std::atomic<uint32_t> g_attempt_sequence{0};

// The answers of the network reach the job through a weak reference.
class ReplyDelegate final : public MultiVideoCsCmdCallback {
 public:
  explicit ReplyDelegate(EnterRoomJob* job) : job_(job) {}
  void OnSuccess(const CBIBuffer& reply) override {
    if (auto job = job_.Lock()) job->OnAnswer(reply);
  }
  void OnError(int32_t code, const std::string& text) override {
    if (auto job = job_.Lock()) job->OnAnswerError(code, text);
  }

 private:
  AVWeakPtr<EnterRoomJob> job_;
};

std::vector<uint8_t> U8(uint8_t v) { return {v}; }
std::vector<uint8_t> U32(uint32_t v) {
  return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
}
std::vector<uint8_t> U64(uint64_t v) {
  std::vector<uint8_t> out(8);
  for (int i = 0; i < 8; ++i) out[static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (56 - 8 * i));
  return out;
}

}  // namespace

bool NetworkImpl::EncodePacket(const AVRoomMultiInfoImpl& info, EnterRoomRequest& request,
                               CBIBuffer& out) {
  auto packet = MakeRef<CsCmdPacketRequest>();
  packet->packet_sequence = request.packet_sequence;
  packet->command = request.command;
  packet->user_number = info.GetShortId();
  packet->room_key = info.GetRoomKey();
  packet->server_room_number = info.GetServerRoomNumber();
  EnterRoomCodec body_codec;
  if (!body_codec.Encode(&request, packet->body)) return false;
  CsCmdPacketCodec packet_codec;
  return packet_codec.Encode(packet.get(), out);
}

void NetworkImpl::AssignSequence(EnterRoomRequest& request) {
  if (request.packet_sequence != 0) return;
  if (++sequence_ == 0) ++sequence_;
  request.packet_sequence = sequence_;
}

bool NetworkImpl::SendCmd(EnterRoomRequest* request, MultiVideoCsCmdCallback* reply) {
  if (request == nullptr || !info_) return false;
  AssignSequence(*request);
  CBIBuffer bytes;
  if (!EncodePacket(*info_, *request, bytes)) return false;
  AVScopePtr<IMChannel> channel;
  if (!IMChannel::GetInstance(&channel)) return false;
  auto on_main = MakeRef<MultiVideoCsCmdCallbackOnMainThread>();
  on_main->SetInner(AVScopePtr<MultiVideoCsCmdCallback>::Retain(reply));
  char user[24];
  std::snprintf(user, sizeof user, "%" PRIu64, info_->GetShortId());
  channel->RequestCmd(info_->GetAppId(), user, &bytes, on_main.get());
  return true;
}

bool DecodeEnterRoomAnswer(std::span<const uint8_t> bytes, EnterRoomResponse* out) {
  if (out == nullptr) return false;
  AVScopePtr<CsCmdPacketResponse> packet;
  CsCmdPacketCodec packet_codec;
  if (!packet_codec.Decode(bytes, &packet) || !packet) return false;
  EnterRoomCodec body_codec;
  if (!body_codec.DecodeInto(packet->body, out)) return false;
  out->result = packet->result;
  out->text = packet->text;
  return true;
}

EnterRoomJob::EnterRoomJob(const RoomTask& task, AVScopePtr<AVRoomMultiInfoImpl> info,
                           Network* network, HostMessageQueue& queue, uint32_t resend_interval_ms)
    : RoomTaskBinding(task),
      info_(std::move(info)),
      network_(network),
      queue_(queue),
      request_(MakeRef<EnterRoomRequest>()),
      resend_interval_ms_(resend_interval_ms) {
  SetTask(task.get());
  reply_delegate_ = MakeRef<ReplyDelegate>(this);
}

EnterRoomJob::~EnterRoomJob() {
  callback_.reset();
  StopRetry();
}

void EnterRoomJob::DeleteThis() {
  RoomTaskDeleter::Run(room_task(), [this] { DeleteNow(); });
}

bool EnterRoomJob::EnterRoom(EnterRoomCallback* callback) {
  if (callback == nullptr || !info_) return false;
  VZ_APP_LOG(kLogInfo, "[enterroom req] Job::EnterRoom MultiReqIpList: On");
  const uint64_t now = clock().NowMs();
  request_->request_kind = static_cast<uint16_t>(info_->GetEnterRequestKind());
  request_->stamp = static_cast<uint32_t>(now);
  start_ms_ = now;
  BuildItems();
  StopRetry();
  callback_ = AVScopePtr<EnterRoomCallback>::Retain(callback);
  return SendNextTimerReq();
}

void EnterRoomJob::BuildItems() {
  auto& items = request_->items;
  items.clear();
  items[kItemOne] = U8(1);
  items[kItemTerminalKind] = U8(static_cast<uint8_t>(info_->GetTerminalKind()));
  items[kItemFive] = U8(1);
  if (info_->GetAppId() != 0) items[kItemAppId] = U32(info_->GetAppId());
  items[kItemTwelve] = U64(255);
  items[kItemFourteen] = U8(0);
  if (!info_->GetAuthBuffer().empty()) items[kItemAuthBuffer] = info_->GetAuthBuffer();
  items[kItemTwentyOne] = U8(1);
  items[kItemSdkVersion] = U32(GetSDKVersionPacked());
  const std::string room_id = info_->GetRoomId();
  items[kItemRoomId].assign(room_id.begin(),
                            room_id.begin() + std::min(room_id.size(), kRoomIdItemMaxBytes));
  items[kItemThirtySeven] = U8(0);
}

bool EnterRoomJob::SendNextTimerReq() {
  if (attempts_ > kEnterMaxAttempts) {
    VZ_APP_LOG(kLogInfo, "[enterroom req] trytimes:%u not need try again!", attempts_);
    return false;
  }
  ++attempts_;
  request_->attempt_sequence = ++g_attempt_sequence;
  SendRequest();
  VZ_APP_LOG(kLogInfo, "[enterroom req] req times:%u", attempts_);
  stopped_ = false;
  if (attempts_ < kEnterMaxAttempts) {
    SetTimer(resend_interval_ms_, kResendTimer, /*one_shot=*/true);
  } else {
    // The last attempt: should it never be answered, the job still ends.
    SetTimer(kEnterLastAnswerLimitMs, kLastAnswerTimer, /*one_shot=*/true);
  }
  return true;
}

bool EnterRoomJob::SendRequest() {
  AVScopePtr<Network> network = network_.Lock();
  if (!network) return false;
  if (!network->SendCmd(request_.get(), reply_delegate_.get())) return false;
  in_flight_ = true;
  return true;
}

void EnterRoomJob::OnTimer(uint32_t timer_id) {
  if (attempts_ < 1 || stopped_) return;
  if (timer_id == kResendTimer) {
    VZ_APP_LOG(kLogInfo, "[enterroom req] timer on main thread, times:%u", attempts_);
    SendNextTimerReq();
  } else if (timer_id == kLastAnswerTimer) {
    VZ_APP_LOG(kLogError, "[enterroom req] last request unanswered, times:%u", attempts_);
    GiveUp(last_error_text_.empty() ? std::string("request timeout") : last_error_text_);
  }
}

void EnterRoomJob::OnAnswer(const CBIBuffer& bytes) {
  in_flight_ = false;
  auto reply = MakeRef<EnterRoomResponse>();
  if (!DecodeEnterRoomAnswer(bytes.bytes(), reply.get())) {
    HandleError(kDecodeFailureCode, kDecodeFailureText);
    return;
  }
  HandleResponse(reply->result, reply.get());
}

void EnterRoomJob::OnAnswerError(int32_t code, const std::string& text) {
  in_flight_ = false;
  HandleError(code, text);
}

void EnterRoomJob::HandleResponse(uint32_t result, const EnterRoomResponse* reply) {
  if (attempts_ == 0) {
    VZ_APP_LOG(kLogInfo,
               "[enterroom req] HandleResponse, not request | last request has responsed");
    return;
  }
  VZ_APP_LOG(kLogInfo, "[enterroom req] HandleResponse, retrytime:%u, responsetime:%u", attempts_,
             answers_);
  AVScopePtr<EnterRoomCallback> callback = std::move(callback_);
  if (reply != nullptr && !reply->servers.empty() && result == 0) {
    ++answers_;
    VZ_APP_LOG(kLogInfo, "[enterroom req] Job::EnterRoom succ, timeelapse:%" PRIu64 ", trytimes:%u",
               clock().NowMs() - start_ms_, attempts_);
    StopRetry();
    if (callback) callback->OnSuccess(0, std::string(), reply->room_key, reply->servers);
    return;
  }
  const std::string text =
      reply != nullptr && !reply->text.empty() ? reply->text : std::string("unknown error");
  StopRetry();
  if (callback) callback->OnSuccess(result, text, {}, {});
}

void EnterRoomJob::HandleError(int32_t code, const std::string& text) {
  if (attempts_ == 0) {
    VZ_APP_LOG(kLogInfo, "[enterroom req] handleerror, not request | last request has responsed");
    return;
  }
  ++answers_;
  last_error_text_ = text;
  VZ_APP_LOG(kLogInfo,
             "[enterroom req] handleerror, responsetime:%u retrytimes:%u result:%d errinfo:%s",
             answers_, attempts_, code, text.c_str());
  if (answers_ < kEnterMaxAttempts) {
    queue_.PushErrorMessage(kErrCannotConnect, "Cannot connect VYRA server. result=%d", code);
    return;
  }
  GiveUp(text);
}

void EnterRoomJob::GiveUp(const std::string& text) {
  VZ_APP_LOG(kLogInfo, "[enterroom req] handleerror, timeelapse:%" PRIu64,
             clock().NowMs() - start_ms_);
  StopRetry();
  AVScopePtr<EnterRoomCallback> callback = std::move(callback_);
  if (callback) callback->OnError(kGiveUpCode, text);
}

void EnterRoomJob::StopRetry() {
  attempts_ = 0;
  answers_ = 0;
  stopped_ = true;
  KillTimer(kAllTimers);
}

}  // namespace multi::app

AVMultiAppLogicImpl::AVMultiAppLogicImpl(const RoomTask& task, AVScopePtr<AVRoomMultiInfoImpl> info,
                                         HostMessageQueue& queue, uint32_t resend_interval_ms,
                                         AVScopePtr<multi::app::Network> network)
    : task_(task),
      info_(std::move(info)),
      queue_(queue),
      resend_interval_ms_(resend_interval_ms),
      network_(network ? std::move(network)
                       : AVScopePtr<multi::app::Network>(MakeRef<multi::app::NetworkImpl>(info_))) {
}

AVMultiAppLogicImpl::~AVMultiAppLogicImpl() {
  if (job_) {
    job_->DropCallback();
    job_->StopRetry();
  }
}

bool AVMultiAppLogicImpl::EnterRoom(EnterRoomCallback* callback) {
  if (job_ && job_->in_flight()) return false;
  RecordNode(kPathEnter, 10100, 0);
  if (!info_ || !network_) return false;
  auto job =
      MakeRef<multi::app::EnterRoomJob>(task_, info_, network_.get(), queue_, resend_interval_ms_);
  if (!job->EnterRoom(callback)) return false;
  if (job_) {
    job_->DropCallback();
    job_->StopRetry();
  }
  job_ = std::move(job);
  return true;
}

}  // namespace nsvyra::av
