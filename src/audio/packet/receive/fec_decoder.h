// The decoder inside every FEC receive node: it sorts one received packet by kind. Audio goes
// straight back out and into the Reed-Solomon group store and the loss report; parity packets
// drive group recovery, whose rebuilt packets go out like received ones; information packets
// become a notice; and every packet passes the retransmission receiver, which turns a
// retransmitted packet back into the audio it carries. Everything it emits goes through the
// node's CFECDecSink.
// Not thread-safe: the node calls it on the receive graph's thread (the retransmission
// receiver inside is reached from other threads too, and guards itself).
#pragma once

#include <cstdint>
#include <memory>

#include "audio/packet/arq/arq_notify.h"
#include "audio/packet/fec/group_receiver.h"
#include "audio/packet/fec/loss_report.h"
#include "audio/packet/format/packet_format.h"
#include "audio/packet/receive/fec_decoder_sink.h"
#include "platform/os/clock.h"

class CFECDec final : private IRebuiltPacketSink, private ILossReportSink {
 public:
  CFECDec(CFECDecSink& sink, const IClock& clock);

  // One packet. True when the retransmission receiver rewrote the buffer into the audio packet
  // it carried, which the caller then takes in like any received packet, with `carried` set:
  // the retransmission receiver has counted that packet already.
  bool Receive(CDatBuf* buffer, bool carried = false);
  // Empties the group store and marks the loss window for a restart; the NACK list restarts.
  void Reset();

  ARQNotify& arq() { return arq_; }
  const CRSDataGroupReceive& store() const { return *store_; }
  const ReceiveLossReport& loss() const { return loss_; }
  uint8_t last_n() const { return store_->last_n(); }
  uint8_t last_m() const { return store_->last_m(); }
  uint32_t sender_high() const { return senderHigh_; }
  uint32_t sender_low() const { return senderLow_; }

 private:
  void AudioPktProcess(CDatBuf* buffer, const keld_fmt_info& info);
  void FECPktProcess(CDatBuf* buffer);
  void SetSender(const CDatBuf* buffer);
  // IRebuiltPacketSink.
  bool OnRebuiltPacket(std::span<const uint8_t> packet) override;
  // ILossReportSink.
  void OnLossWindow(uint16_t first, uint16_t end, int64_t duration100ns) override;
  void OnReceiverReport(const ReceiverReport& report) override;

  CFECDecSink& sink_;
  std::unique_ptr<CRSDataGroupReceive> store_;
  ReceiveLossReport loss_;
  ARQNotify arq_;
  uint32_t senderHigh_ = 0;
  uint32_t senderLow_ = 0;
  const CDatBuf* carrier_ = nullptr;  // the parity packet whose group is being rebuilt
};
