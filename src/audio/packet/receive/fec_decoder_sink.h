// The FEC receive node's side, through which its decoder and the retransmission receiver hand
// packets, reports and notices back to it. All calls come on the receive graph's thread.
#pragma once

#include <cstdint>

#include "audio/graph/data_buffer.h"

// A receive stream's notices to the topology.
inline constexpr uint32_t kNoticeInfoOrReport = 3001;
// Retransmission: the record to send (this side's request) or to answer (a peer's request),
// told apart by the sub-code in the second argument.
inline constexpr uint32_t kNoticeRetransmission = 3007;
inline constexpr uintptr_t kRetransmissionSendRequest = 0x9000;
inline constexpr uintptr_t kRetransmissionAnswerRequest = 0x9001;
inline constexpr uint32_t kNoticeArqStatistics = 3008;
inline constexpr uint32_t kNoticeArqDistribution = 3009;
inline constexpr uint32_t kNoticeFirstBandwidth = 3005;
inline constexpr uint32_t kNoticeLastBandwidth = 3009;
// The notice code a node passes downstream with the loss window.
inline constexpr uint32_t kNoticeLossWindow = 2;

// The record of notice 3001: flag 1 with an information packet's buffer, flag 0 with a
// receiver report.
struct InfoNoticeRecord {
  uint32_t flag;
  const void* item;
};

// The loss window the node tells downstream: [first, end) of packets of `duration` (100 ns).
struct LossWindowRecord {
  uint32_t first;
  uint32_t end;
  int64_t duration;
};

class CFECDecSink {
 public:
  // Filters and queues one packet for the output.
  virtual int32_t SendPacket(CDatBuf* buffer) = 0;
  // An empty buffer of the output; -1 before the node is placed in a graph.
  virtual int32_t GetOutputBuffer(AVScopePtr<CDatBuf>* out) = 0;
  virtual int32_t PostReceiverReport(const uint8_t (&bytes)[8]) = 0;
  virtual int32_t NotifyInfoPacket(uint32_t event, const InfoNoticeRecord* record) = 0;
  virtual int32_t NotifyLossWindow(const LossWindowRecord* record) = 0;
  // Events 3005 to 3009; -1 for others.
  virtual int32_t NotifyBwEstimatorState(uint32_t event, void* a, void* b) = 0;

 protected:
  ~CFECDecSink() = default;
};
