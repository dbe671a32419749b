#include "session/quality/transport_qos.h"

#include "session/session_log.h"

bool CTransportQos::IsOldCandidate(uint32_t seq) const {
  if (seq > maxSeq_) return seq > kWrapHigh && maxSeq_ < kWrapLow;
  return !(maxSeq_ > kWrapHigh && seq < kWrapLow);
}

void CTransportQos::Smooth(int32_t* estimateQ4, uint32_t sampleMs) {
  const int32_t step = static_cast<int32_t>(16 * sampleMs) - *estimateQ4 + 8;
  *estimateQ4 += step >> 4;
}

void CTransportQos::UpdateStatistics(uint32_t seq, uint32_t timeStamp, uint32_t nowMs) {
  // The first packet, told by a flag of its own: a maximum of 0 is also where the counter
  // stands just after its wrap.
  if (!started_) {
    started_ = true;
    baseSeq_ = maxSeq_ = seq;
    inOrder_ = 1;
    lastArrivalMs_ = nowMs;
    return;
  }
  // The distance back from the maximum is taken modulo 2^32, so that a late packet is old also
  // while the maximum is still below the window or has just wrapped past zero.
  if (IsOldCandidate(seq) && maxSeq_ - seq <= kOldWindow) {
    ++oldPackets_;
    lastTimeStamp_ = timeStamp;
    return;
  }
  ++inOrder_;
  if (static_cast<int32_t>(seq - maxSeq_) < 0) ++cycles_;
  maxSeq_ = seq;

  if (timeStamp != lastTimeStamp_ && inOrder_ > 1) {
    // Differences of the two clocks, each taken modulo 2^32 so that a wrap of either changes
    // nothing.
    const int32_t arrivalGap = static_cast<int32_t>(nowMs - lastArrivalMs_);
    const int32_t sendGap = static_cast<int32_t>(timeStamp - lastTimeStamp_);
    const int64_t diff = static_cast<int64_t>(arrivalGap) - sendGap;
    const uint64_t sample = static_cast<uint64_t>(diff < 0 ? -diff : diff);
    if (sample < kMaxJitterSampleMs) {
      const int32_t before = jitterQ4_;
      Smooth(&jitterQ4_, static_cast<uint32_t>(sample));
      if (sample > kLoggedJitterSampleMs) {
        VZ_SESSION_LOG(kLogLevelInfo, "timeDiffSamples:%d,jitterDiffQ4 :%d, _jitterQ4%d,",
                       static_cast<int>(sample), static_cast<int>(16 * sample) - before, jitterQ4_);
      }
      Smooth(&jitter2Q4_, static_cast<uint32_t>(sample));
    }
  }
  lastArrivalMs_ = nowMs;
  lastTimeStamp_ = timeStamp;
}

TransportQosReport CTransportQos::Statistics(uint64_t nowMs) {
  if (nowMs - lastReportMs_ < kReportPeriodMs) return lastReport_;
  lastReportMs_ = nowMs;
  if (lastReportInOrder_ == 0) lastReportMaxSeq_ = baseSeq_ - 1;
  TransportQosReport report;
  // The stream's sequence numbers are 32 bits wide: the distance forward from the last report
  // is taken modulo 2^32, so that the counter's wrap past zero costs nothing, while a maximum
  // that went back (a sender that started again) expects nothing.
  const uint32_t forward = maxSeq_ - lastReportMaxSeq_;
  report.expected = forward < 0x80000000u ? forward : 0;
  report.received = (oldPackets_ - lastReportOld_) - lastReportInOrder_ + inOrder_;
  if (report.expected > kLoggedExpected) {
    VZ_SESSION_LOG(kLogLevelInfo,
                   "_receivedInorderPacketCount :%d, _lastReportInorderPackets%d,"
                   "_receivedOldPacketCount=%d _lastReportInorderPackets:%d, "
                   "_lastReportOldPackets:%d:_lastReportSeqMax%d ",
                   static_cast<int>(inOrder_), static_cast<int>(lastReportInOrder_),
                   static_cast<int>(oldPackets_), static_cast<int>(lastReportInOrder_),
                   static_cast<int>(lastReportOld_), static_cast<int>(lastReportMaxSeq_));
  }
  report.jitter = static_cast<uint32_t>(jitterQ4_ >> 3);
  lastReportJitter2_ = static_cast<uint32_t>(jitter2Q4_ >> 4);
  // The stored report answers in the unit of a fresh one.
  lastReport_ = report;
  lastReportInOrder_ = inOrder_;
  lastReportOld_ = oldPackets_;
  lastReportMaxSeq_ = maxSeq_;
  VZ_SESSION_LOG(kLogLevelInfo,
                 "_lastReportTotalPacket:%d, _lastReportRealPacket%d, _lastReportJitter=%d "
                 "_lastReportInorderPackets:%d, _lastReportOldPackets:%d, _lastReportSeqMax%d ",
                 static_cast<int>(report.expected), static_cast<int>(report.received), jitterQ4_,
                 static_cast<int>(lastReportInOrder_), static_cast<int>(lastReportOld_),
                 static_cast<int>(lastReportMaxSeq_));
  return report;
}
