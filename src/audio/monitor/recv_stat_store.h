// The receive statistics of the voice-room graph: one record per remote user, filled by the
// reports that the receive chain posts while packets flow (error-correction decoding, jitter
// buffer, retransmission), and read by the layers above as item lists. The store keeps records
// for at most as many users as the graph mixes streams; a new stream beyond that evicts the
// user whose stream arrived first, and a report for one user too many evicts the oldest record,
// so no list grows with the number of remote ids seen.
//
// Reports come on the receive and render threads, queries on the task thread: one lock guards
// everything.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "audio/graph/parser_context.h"
#include "platform/os/lock.h"

// A user's record, in 32-bit words (word i holds bytes 4i to 4i + 3). The reporting nodes fix
// the meaning of the words; the store copies them by position.
inline constexpr size_t kRecvRecordWords = 50;
using RecvRecord = std::array<uint32_t, kRecvRecordWords>;
// The retransmission report: 25 words, the user id first.
inline constexpr size_t kArqReportWords = 25;
using ArqReport = std::array<uint32_t, kArqReportWords>;
// The jitter buffer's report: the user id, eight words and one more.
inline constexpr size_t kJitterReportWords = 11;
using JitterReport = std::array<uint32_t, kJitterReportWords>;

// Where the parts of a record lie.
namespace recv_record {
inline constexpr size_t kKind = 0;  // low byte: 1 for a record made from a partial report
inline constexpr size_t kUserLow = 1;
inline constexpr size_t kUserHigh = 2;
inline constexpr size_t kFecFirst = 3;   // the error-correction decoder's report, words 3-15
inline constexpr size_t kFecKept = 4;    // kept from the first report
inline constexpr size_t kSmoothedA = 7;  // averaged with the previous report
inline constexpr size_t kSmoothedB = 8;
inline constexpr size_t kRatioPart = 14;  // summed for the list's ratio
inline constexpr size_t kRatioWhole = 15;
inline constexpr size_t kJitterFirst = 16;  // the jitter buffer's report, words 16-24
inline constexpr size_t kJitterWords = 9;
inline constexpr size_t kArqFirst = 25;  // the retransmission report, words 25-49
inline constexpr uint32_t kPartialKind = 1;
}  // namespace recv_record

// Items of the queries.
inline constexpr size_t kRecvSummaryWords = 8;
inline constexpr size_t kRecvListWords = 9;
inline constexpr uint32_t kRecvStatFailure = 0xFFFFFFFF;

class RecvStatStore {
 public:
  // `streams`: the receive-mix stream count of the graph (the most users it keeps; at least 1).
  explicit RecvStatStore(int32_t streams);
  RecvStatStore(const RecvStatStore&) = delete;
  RecvStatStore& operator=(const RecvStatStore&) = delete;

  // The error-correction decoder's full report; the user's earlier figures are smoothed in.
  int32_t UpdateRecvReport(const RecvRecord* record);
  int32_t UpdateJitterReport(const JitterReport* record);
  int32_t UpdateArqReportA(const ArqReport* record);
  int32_t UpdateArqReportB(const ArqReport* record);
  int32_t RemoveUser(uint32_t low, uint32_t high);
  int32_t ClearRecvStat();
  // A new stream has started: beyond the stream count, the earliest arrival's record goes.
  void OnNewStream(uint32_t low, uint32_t high);

  // Each query writes at most *count items (the capacity, at least 1) one after another and
  // sets *count to the items written; 0, or kRecvStatFailure for a null pointer or capacity 0.
  uint32_t GetRecvStatSummary(uint32_t* items, int32_t* count);
  // With a non-zero sum of the ratio wholes, *ratio = 100 x parts / wholes.
  uint32_t GetRecvStatList(uint32_t* items, int32_t* count, uint32_t* ratio);
  uint32_t GetRecvStatListByUser(uint32_t low, uint32_t high, uint32_t* item, int32_t* count);
  uint32_t GetJitterStat(uint32_t* items, int32_t* count);
  uint32_t GetArqStat(uint32_t* items, int32_t* count);

  int32_t UserCount();

 private:
  static uint64_t UserOf(const RecvRecord& r);
  RecvRecord* Find(uint64_t user);
  // A fresh record for the user at the end of the list, evicting the oldest when full.
  RecvRecord& Append(uint64_t user);
  void Remove(uint64_t user);
  static void ListItem(const RecvRecord& r, uint32_t* out);
  template <class Fill>
  uint32_t Query(uint32_t* items, int32_t* count, size_t words, Fill fill);

  CKYBLock lock_;
  const size_t capacity_;
  std::vector<RecvRecord> users_;   // in order of creation
  std::vector<uint64_t> arrivals_;  // in order of stream arrival, each user once
};

// Lets a node event sink call a plain handler with a context.
class CRRStatNotify final : public IParEventSink {
 public:
  using Handler = int32_t (*)(void* context, uint32_t event, uintptr_t a, uintptr_t b);
  CRRStatNotify(void* context, Handler handler) : context_(context), handler_(handler) {}
  // The handler's result, or kRecvStatFailure without a context or a handler.
  int32_t OnEvent(uint32_t event, uintptr_t a, uintptr_t b) override;

 private:
  void* context_;
  Handler handler_;
};
