// The receive statistics of the graph: the notices of the receive-chain nodes and the queries
// of the layers above.
#include "audio/engine/topology/topology_reports.h"
#include "audio/engine/topology/voice_topology.h"
#include "audio/graph/log.h"
#include "audio/graph/result.h"
#include "audio/monitor/recv_stat_store.h"
#include "audio/packet/receive/fec_decoder_sink.h"
#include "audio/packet/receive/fec_receive_node.h"
#include "audio/packet/send/fec_send_node.h"
#include "platform/os/clock.h"

#include <array>

RecvStatStorePtr NewRecvStatStore(int32_t streams) {
  return RecvStatStorePtr(new RecvStatStore(streams));
}

// Defined here, where the store's full type is known, because deleting through a type that is only
// declared would not run its destructor properly.
void DeleteRecvStatStore::operator()(RecvStatStore* store) const { delete store; }

// The meaning of a and b depends on the event: two halves of a user id, or the address of a report
// and an id. The events_ pointer is loaded once per notice, so the pointer that is tested is also
// the one that is called.
int32_t CMOXTopo::OnEvent(uint32_t event, uintptr_t a, uintptr_t b) {
  switch (event) {
    case kEventMemberVoice: {
      // Member voice from a packet decoder: a typed channel of its own.
      if (ITopologyEvents* e = events_.load()) {
        // b is widened before the shift, since a 32-bit value cannot be shifted by 32. With a = 5
        // and b = 1 the id is 4294967301.
        e->OnMemberVoice(static_cast<uint64_t>(b) << 32 | static_cast<uint32_t>(a));
      }
      return 0;
    }
    case kNoticeChannelClosed:
      recvStats_->RemoveUser(static_cast<uint32_t>(a), static_cast<uint32_t>(b));
      return 0;
    case kNoticeJitterReport:
      // a is the report's address, and JitterReportWords reads through it without a check of its
      // own.
      if (a) {
        const JitterReport words = JitterReportWords(a, b);
        recvStats_->UpdateJitterReport(&words);
      }
      return 0;
    default:
      if (ITopologyEvents* e = events_.load()) {
        e->OnTopologyEvent(event, static_cast<uint32_t>(a), static_cast<uint32_t>(b));
      }
      return 0;
  }
}

// Static, so that it can be registered as a plain function with the topology in self. a and b
// point to slots that hold the values, hence the double indirection and the null checks at both
// levels.
int32_t CMOXTopo::OnFecNotice(void* self, uint32_t event, void* a, void* b) {
  CMOXTopo* t = static_cast<CMOXTopo*>(self);
  switch (event) {
    case kNoticeReceiveRecord: {
      // A full report: (flag 0, the decoder's receive record).
      const InfoNoticeRecord* const* record = static_cast<const InfoNoticeRecord* const*>(a);
      // recvStatOn_ holds back only this record; the retransmission reports below are stored
      // whatever its state.
      if (t->recvStatOn_.load() && record && *record && (*record)->flag == 0 && (*record)->item) {
        t->recvStats_->UpdateRecvReport(static_cast<const RecvRecord*>((*record)->item));
      }
      return 0;
    }
    case kNoticeRetransmission: {
      const ArqRequestRecord* const* record = static_cast<const ArqRequestRecord* const*>(a);
      // The slot holds a number in the form of a pointer, so it is converted and not followed. A
      // null b gives kind 0.
      const uintptr_t kind = b ? reinterpret_cast<uintptr_t>(*static_cast<void* const*>(b)) : 0;
      if (!record || !*record || !t->fecSender_) return 0;
      if (kind == kRetransmissionSendRequest) t->fecSender_->SendArqRequest(*record);
      if (kind == kRetransmissionAnswerRequest) t->fecSender_->OnArqRequest(*record);
      return 0;
    }
    case kNoticeArqStatistics:
      if (a && *static_cast<void**>(a)) {
        t->recvStats_->UpdateArqReportA(*static_cast<const ArqReport* const*>(a));
      }
      return 0;
    case kNoticeArqDistribution:
      if (a && *static_cast<void**>(a)) {
        t->recvStats_->UpdateArqReportB(*static_cast<const ArqReport* const*>(a));
      }
      return 0;
    default:
      (void)b;
      return 0;
  }
}

// Makes one request item for each sequence number and sends it along the same path as a notice
// from a decoder: a count of 3 gives three notices. The count is only read, and without an
// error-correction sender the requests are dropped.
int32_t CMOXTopo::RequestRetransmission(uint32_t*, uint32_t*, uint32_t* count, uint32_t* sequences,
                                        uint32_t, void* self) {
  if (!self || !count || !sequences) return keld::kGenericError;
  // Read once, so that all items of one list carry the same request time.
  const uint32_t now = static_cast<uint32_t>(SystemClock().NowMs());
  for (uint32_t i = 0; i < *count; ++i) {
    ArqItem fields;
    fields.sequence = fields.sequenceCopy = sequences[i];
    fields.requestTimeMs = fields.requestTimeCopy = now;
    fields.type = kArqReceiverItemType;
    fields.count = 1;
    std::array<uint8_t, kArqItemBytes> item{};
    WriteArqItem(fields, item);
    // The record points at bytes that live for one pass of the loop, so whoever handles the notice
    // must be done with them, or have copied them, when the call returns.
    ArqRequestRecord record{item.data(), kArqItemBytes};
    void* a = &record;
    void* b = reinterpret_cast<void*>(kRetransmissionSendRequest);
    OnFecNotice(self, kNoticeRetransmission, &a, &b);
  }
  return keld::kOk;
}

int32_t CMOXTopo::GetArqStat(uint32_t* items, int32_t* count) {
  if (!items || !count) return keld::kGenericError;
  return recvStats_->GetArqStat(items, count) == kRecvStatFailure ? keld::kGenericError : keld::kOk;
}

int32_t CMOXTopo::GetJitterStat(uint32_t* items, int32_t* count) {
  if (!items || !count) return keld::kGenericError;
  return recvStats_->GetJitterStat(items, count) == kRecvStatFailure ? keld::kGenericError
                                                                     : keld::kOk;
}

// The flag changes before the store is cleared, so that a receive record arriving after the clear
// is ignored by OnFecNotice and does not fill the store again.
int32_t CMOXTopo::EnableRecvStat(bool on) {
  recvStatOn_.store(on);
  for (Stream& s : streams_) {
    if (s.fec) s.fec->EnableRecvStat(on);
  }
  if (netSink_) netSink_->EnableRecvStat(on);
  if (!on) recvStats_->ClearRecvStat();
  return keld::kOk;
}

int32_t CMOXTopo::GetRecvStatCount(uint32_t* out) {
  if (!out) return keld::kGenericError;
  *out = static_cast<uint32_t>(recvStats_->UserCount());
  return keld::kOk;
}

// On entry *count must not be 0. With the statistics off, the result is kOk and a count of 0, so a
// caller can tell "nothing collected" from a failed query, which also sets 0 but returns an error.
// The two list queries below keep the same contract.
int32_t CMOXTopo::GetRecvStatSummary(uint32_t* items, int32_t* count) {
  if (!items || !count || *count == 0) return keld::kGenericError;
  if (!recvStatOn_.load()) {
    *count = 0;
    return keld::kOk;
  }
  if (recvStats_->GetRecvStatSummary(items, count) == kRecvStatFailure) {
    *count = 0;
    return keld::kGenericError;
  }
  return keld::kOk;
}

int32_t CMOXTopo::GetRecvStatList(uint32_t* items, int32_t* count, uint32_t* ratio) {
  if (!items || !count || !ratio || *count == 0) return keld::kGenericError;
  if (!recvStatOn_.load()) {
    *count = 0;
    return keld::kOk;
  }
  if (recvStats_->GetRecvStatList(items, count, ratio) == kRecvStatFailure) {
    *count = 0;
    return keld::kGenericError;
  }
  return keld::kOk;
}

int32_t CMOXTopo::GetRecvStatListByUser(uint32_t low, uint32_t high, uint32_t* items,
                                        int32_t* count) {
  if (!items || !count || *count == 0) return keld::kGenericError;
  if (!recvStatOn_.load()) {
    *count = 0;
    return keld::kOk;
  }
  if (recvStats_->GetRecvStatListByUser(low, high, items, count) == kRecvStatFailure) {
    *count = 0;
    return keld::kGenericError;
  }
  return keld::kOk;
}

void CMOXTopo::ClearRecvStats() { recvStats_->ClearRecvStat(); }
