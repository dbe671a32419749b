// Room visits as the report tests replay them: every record written by the calls that the
// application layer, the IM channel, the room signalling and the session make, in their order,
// on a manual clock that moves 10 ms a node.
#pragma once

#include <cstdint>
#include <string>

#include "platform/log/log_writer.h"
#include "platform/os/clock.h"
#include "platform/task/singleton_pool.h"
#include "services/reports/host_app_version.h"
#include "services/reports/node_info_records.h"
#include "services/reports/node_record.h"
#include "services/reports/node_report.h"
#include "services/reports/node_wrapper.h"
#include "services/reports/quality_accumulators.h"
#include "services/reports/quality_statistics.h"

namespace nsvyra::av::replay {

using Id = QualityHistogramId;

inline constexpr uint32_t kAppId = 1400012345;
inline constexpr char kOpenId[] = "10001";
inline constexpr uint64_t kMember = 2002;
inline constexpr uint64_t kQuietMember = 3003;

// The records of the node report, with the node record in the given pool; the host
// application's version is "1.2.3" while it lives.
class NodeVisit {
 public:
  NodeVisit(ManualClock& clock, LogWriter& log, SingletonPool& pool)
      : clock(clock),
        log(log),
        pool(pool),
        basic(log),
        room(log),
        quality(clock, log),
        wrapper(MakeRef<AVNodeWrapper>(pool, basic, room, log)) {
    pool.Get(SingletonSlot::kNodeRecord, &record,
             [&] { return MakeRef<AVNodeRecordImpl>(clock, log); });
    SetHostAppVersion("1.2.3");
  }
  ~NodeVisit() { SetHostAppVersion(kUnknownHostAppVersion); }

  AVScopePtr<AVNodeReportImpl> MakeReport(IReportSender* sender) {
    return MakeRef<AVNodeReportImpl>(
        AVNodeReportSources{pool, basic, room, &quality, sender, clock, log});
  }

  // A node 10 ms after the previous one.
  void Node(uint32_t path, uint32_t node, int32_t ret = 0) {
    clock.Advance(10);
    wrapper->SetNodeInternal(path, node, ret);
  }
  void ResetNodes(uint32_t path) { wrapper->ResetNodeInternal(AVNodeRecordType::kNode, path); }

  // The calls of a room entry in the order the application layer, the IM channel and the room
  // signalling make them.
  void Enter(bool reaches_room) {
    wrapper->ResetNodeInternal(AVNodeRecordType::kBasicInfo);
    wrapper->ResetNodeInternal(AVNodeRecordType::kRoomInfo);
    ResetNodes(kPathResetAll);
    Node(kPathStartContext, 1000);
    AVBasicInfo info;
    info.sdk_version_s = "2.5.11.5c07a3b1@1021";
    info.sdk_version_i = 0x025B0000;
    info.device_name = "PC";
    info.os_type = 3;
    info.os_version = "Windows 10 Pro";
    info.host_app_id = kAppId;
    info.app_id_ext = kAppId;
    info.identifier = kOpenId;
    info.short_id = 10001;
    info.hardware = "PC";
    wrapper->ResetNodeInternal(AVNodeRecordType::kBasicInfo);
    wrapper->SetNodeInternal(info);
    Node(kPathStartContext, 1999);  // refused: nothing records 1400
    wrapper->ResetNodeInternal(AVNodeRecordType::kRoomInfo);
    wrapper->SetNodeInternal(AVFirstVideoFrameFlag{1});
    ResetNodes(kPathSubVideo);
    ResetNodes(kPathResetRoom);
    Node(kPathEnterRoom, 10000);
    quality.ResetByType(1);
    quality.ResetByType(2);
    Node(kPathStartContext, 1100);
    Node(kPathStartContext, 1101);
    Node(kPathStartContext, 1102);
    Node(kPathEnterRoom, 10100);
    Node(kPathEnterRoom, 10101);
    Node(kPathEnterRoom, 10102);
    if (!reaches_room) {
      Node(kPathEnterRoom, 10200, 1005);  // the app server timed out
      Node(kPathEnterRoom, 19999, 1005);
      return;
    }
    for (uint32_t node : {10200, 10300, 10400, 10500, 10600, 10700, 10800, 10900, 10901}) {
      Node(kPathEnterRoom, node);
    }
    ResetNodes(kPathRecvFCVF);
    Node(kPathRecvFCVF, 20000);
    for (uint32_t node : {10902, 10903, 10904, 11000, 19999}) Node(kPathEnterRoom, node);
  }

  void Exit() {
    ResetNodes(kPathExitRoom);
    Node(kPathExitRoom, 40000);
    AVRoomInfo info;
    info.client_ip = 0x0100007F;
    info.client_port = 50000;
    info.int_svr_ip_cnt = 1;
    info.int_svr_conn_info = "10.0.0.8,8000,1,0;";
    info.connect_type = 1;
    info.endpoint_cnt = 2;
    wrapper->ResetNodeInternal(AVNodeRecordType::kRoomInfo);
    wrapper->SetNodeInternal(info);
    wrapper->SetNodeInternal(AVFirstVideoFrameFlag{0});
    ResetNodes(kPathStopContext);
    Node(kPathStopContext, 50000);
    Node(kPathStopContext, 59999);
    for (uint32_t node :
         {40100, 40101, 40102, 40200, 40700, 40800, 40300, 40400, 40500, 40600, 49999}) {
      Node(kPathExitRoom, node);
    }
  }

  // Two hellos' worth of transport and audio figures, as the room logic and the session give
  // them.
  void FeedQuality() {
    for (int hello = 0; hello < 2; ++hello) {
      const uint32_t send[][2] = {{6, 300}, {0, 120}, {1, 40}, {2, 2500},
                                  {3, 80},  {8, 0},   {4, 10}, {5, 30}};
      for (const auto& [id, sample] : send) quality.AddChannelSample(id, sample + hello * 10);
      const uint32_t recv[][2] = {
          {0, 200}, {6, 0}, {5, (300 << 16) | 100}, {3, (90 << 16) | 40}, {7, 1}, {8, 0}, {9, 500},
          {10, 12}, {11, 2}};
      for (const auto& [type, sample] : recv) {
        quality.SetRecvReportValue(kMember, 0, type, sample + hello);
      }
      for (uint32_t type : {1, 0, 3, 2}) quality.SetEnterReportValue(kMember, 0, type, 7 + type);
      quality.SetRecvReportValue(kQuietMember, 1, kRecvTotalPkg, 0);
      quality.AddAudioBitrates(24, 30 + hello * 2);
      quality.AddTrafficBytes(2000, 2000);
    }
    quality.SetSending();
    quality.SetReceiving();
  }

  ManualClock& clock;
  LogWriter& log;
  SingletonPool& pool;
  AVBasicInfoRecord basic;
  AVRoomInfoRecord room;
  AVQualityReport quality;
  AVScopePtr<AVNodeWrapper> wrapper;
  AVScopePtr<AVNodeRecordImpl> record;
};

// The quality statistics of a visit, written into a collector.
class QualityVisit {
 public:
  QualityVisit(ZUNQualityStatistics& stats, ManualClock& clock) : stats_(&stats), clock(clock) {}

  // One hello of the session, as it counts its samples (link delay and jitter of the audio,
  // loss rates and modes, CPU in whole percent, members, the hello round-trip time).
  void Hello(uint32_t delay, uint32_t jitter, uint32_t loss, uint32_t cpu_percent, uint32_t members,
             uint32_t rtt) {
    stats_->AddAudioSample(24 * 2000, 30 * 2000);
    auto r = stats_->Record();
    ++r->audioSampleCount;
    r->histogram(Id::kAudioLinkDelay).Count(delay);
    r->histogram(Id::kAudioJitter).Count(jitter);
    r->histogram(Id::kAudioVideoSendLossPackRate).Count(loss);
    r->histogram(Id::kAudioVideoRecvLossPackRate).Count(loss / 2);
    r->histogram(Id::kAudioVideoSendLossPackMode).Count(100);
    r->histogram(Id::kAudioVideoRecvLossPackMode).Count(250);
    r->sendEnabledMs += 2000;
    r->recvEnabledMs += 2000;
    r->histogram(Id::kBraskCPUUsagRate).Count(cpu_percent);
    r->histogram(Id::kSysCPUUsageRate).Count(cpu_percent * 2);
    r->histogram(Id::kRoomMemberCount).Count(members);
    r->histogram(Id::kIntServerDelay).Count(rtt);
    r->serverDelaySum += rtt;
    r->lossRateSum += (loss * 50 + loss / 2 * 50) / 100;
    ++r->helloCount;
  }

  // A visit: the entry, the room network's facts, three hellos, the session's close and the
  // exit, in the order their writers store them.
  void Visit() {
    stats_->RecordEnterStart(kAppId, kOpenId);
    clock.Advance(100);
    {
      auto r = stats_->Record();
      r->enterStage = kEnterStageRoomRequested;
      r->serverIp = 0x0800000A;
      r->serverPort = 8000;
      r->transportKind = kTransportChannel;
      r->localIp = 0x0100007F;
      r->localPort = 50000;
      r->enterReplyFlag = 1;
      r->replyValueList.insert(7);
      r->roomId = 123456;
      r->transportKind = kTransportUdt;
    }
    clock.Advance(400);
    stats_->RecordEnterCompletion(true);
    Hello(80, 50, 0, 12, 3, 45);
    stats_->Record()->replyValueList.insert(3);
    Hello(250, 200, 300, 90, 3, 1500);
    stats_->Record()->replyValueList.insert(7);
    Hello(2000, 400, 2500, 91, 4, 1501);
    {
      auto r = stats_->Record();
      r->lastResultCode = 1005;
      r->exitMark = kExitMarkAsked;
    }
    stats_->RecordExitRequest();
    clock.Advance(250);
    {
      // The session's close: two speech-break totals, the quality words paired byte by byte,
      // the room signalling's shares (of 255) and its three means.
      auto r = stats_->Record();
      r->audioBasic[1] = 2;
      r->audioBasic[2] = 5;
      r->audioQualityRate = {0x0A05, 0x1414, 0x3228, 0x5A64, 0x0000, 0x0000, 0x0403};
      QualityHistogram& bitrate = r->histogram(Id::kAudioSendBitRate);
      bitrate.counts = {0, 0, 85, 170, 0, 0, 0, 0};
      bitrate.total = 255;
      QualityHistogram& loss = r->histogram(Id::kAudioVideoSendLossPackRate);
      loss.counts = {255, 0, 0, 0, 0, 0, 0, 0};
      loss.total = 255;
      r->audioBasicSum = {12, 34, 56};
    }
    clock.Advance(50);
    stats_->RecordExitCompletion(false);
  }

 private:
  ZUNQualityStatistics* stats_;
  ManualClock& clock;
};

}  // namespace nsvyra::av::replay
