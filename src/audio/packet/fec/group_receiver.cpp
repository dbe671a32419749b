/*
 * Matches stored sources and parity rows by sequence number and rebuilds what a group lacks.
 * StoreSource only files a packet. The work is done in ProcessParity, which files the row, gathers
 * its group from both queues, updates the statistics, and then waits, drops a complete group, or
 * decodes and hands the missing packets to the sink. A group leaves the store once it is complete,
 * repaired or undecodable, while a rebuilt packet that contradicts its position empties the whole
 * store.
 */
#include "audio/packet/fec/group_receiver.h"

#include <algorithm>
#include <cstring>

#include "audio/graph/log.h"
#include "audio/packet/format/packet_format.h"

namespace {

constexpr uint32_t kStatisticsPeriod = 10;  // successful groups between two rate updates
constexpr uint32_t kRateScale = 10000;

// frame is a view rather than a copy, and frames after the first are ignored.
bool ReadFirstFrame(std::span<const uint8_t> packet, std::span<const uint8_t>& frame) {
  keld_fmt_info info;
  if (keld_fmt_dec(packet, &info) != 0) return false;
  const uint8_t* at = nullptr;
  int32_t length = 0;
  if (keld_fmt_next_frame(&info, &at, &length) != 0) return false;
  frame = {at, static_cast<size_t>(length)};
  return true;
}

}  // namespace

CRSDataGroupReceive::StoreResult CRSDataGroupReceive::StoreSource(std::span<const uint8_t> packet) {
  keld_fmt_info info;
  if (keld_fmt_dec(packet, &info) != 0) {
    KELD_LOG(kKeldWarning, "[ERROR][CFECDec] Decode packet Header fmt error.\n");
    return StoreResult::kRefused;
  }
  // Without a sequence number a packet cannot be placed in a group.
  if (info.version != 3 || !(info.flags & kV3FlagSequence) || packet.size() > kRsRowBytes) {
    return StoreResult::kRefused;
  }
  return Store(sources_, info.sequence, packet);
}

// The search goes on after a free slot turns up, since a duplicate may lie further along. With no
// free slot, the oldest entry is overwritten. The bytes must fit a row; StoreSource checks this
// before calling.
CRSDataGroupReceive::StoreResult CRSDataGroupReceive::Store(Queue& queue, uint16_t key,
                                                            std::span<const uint8_t> bytes) {
  Slot* free = nullptr;
  Slot* oldest = nullptr;
  for (Slot& slot : queue.slots) {
    if (!slot.used) {
      if (free == nullptr) free = &slot;
      continue;
    }
    if (slot.key == key) return StoreResult::kDuplicate;
    // The unsigned difference keeps the age test right when nextOrder_ wraps: order 0xFFFFFFFE
    // against an oldest of 2 gives 0xFFFFFFFC, above half the range, so the slot counts as older.
    if (oldest == nullptr || slot.order - oldest->order > 0x80000000u) oldest = &slot;
  }
  Slot& slot = free != nullptr ? *free : *oldest;
  slot.used = true;
  slot.key = key;
  slot.order = nextOrder_++;
  slot.length = static_cast<uint16_t>(bytes.size());
  // Slots and rows share an index, so the slot's place in its array finds its row.
  auto& row = queue.rows[&slot - queue.slots.data()];
  std::memcpy(row.data(), bytes.data(), bytes.size());
  // Removes what an earlier packet left and gives short sources the same zero padding the sender
  // encoded with.
  std::memset(row.data() + bytes.size(), 0, row.size() - bytes.size());
  return StoreResult::kStored;
}

// Clears the flag only; the row's bytes stay until the slot is reused. A key that is not stored is
// ignored.
void CRSDataGroupReceive::Remove(Queue& queue, uint16_t key) {
  for (Slot& slot : queue.slots) {
    if (slot.used && slot.key == key) slot.used = false;
  }
}

void CRSDataGroupReceive::Empty() {
  for (Slot& slot : sources_.slots) slot.used = false;
  for (Slot& slot : parity_.slots) slot.used = false;
}

// nextOrder_ runs on, since only differences between orders matter.
void CRSDataGroupReceive::Reset() {
  Empty();
  stats_ = {};
  latest_ = {};
  windowGroups_ = windowBroken_ = successes_ = 0;
  parityReceived_ = paritySent_ = lossAccumulated_ = 0;
  lastN_ = lastM_ = 0;
}

int CRSDataGroupReceive::stored_sources() const {
  return static_cast<int>(std::count_if(sources_.slots.begin(), sources_.slots.end(),
                                        [](const Slot& s) { return s.used; }));
}

int CRSDataGroupReceive::stored_parity() const {
  return static_cast<int>(std::count_if(parity_.slots.begin(), parity_.slots.end(),
                                        [](const Slot& s) { return s.used; }));
}

int32_t CRSDataGroupReceive::ProcessParity(std::span<const uint8_t> packet,
                                           IRebuiltPacketSink& sink) {
  std::span<const uint8_t> frame;
  if (!ReadFirstFrame(packet, frame) || frame.size() < 11) {
    KELD_LOG(kKeldWarning, "[ERROR][CFECDec]: Decode RS packet Fmt error.\n");
    return -1;
  }
  RsParityHeader header;
  if (RsReadParityPayload(frame, header).empty()) {
    KELD_LOG(kKeldWarning, "[ERROR][CFECDec] Decode RS Header packet fmt error.\n");
    return -1;
  }
  // Rows are keyed by the sequence in their descriptor, so a repeat is turned away while its first
  // copy is held, before it can reach the statistics.
  if (Store(parity_, header.sequence, frame) != StoreResult::kStored) return -1;
  lastN_ = header.n;
  lastM_ = header.m;

  const int n = header.n;
  const int m = header.m;
  const int length = header.length;
  // Takes the row number off the row's sequence. With n = 4, index 5 and sequence 0 this is 0 - 1,
  // which wraps to 65535.
  const uint16_t first = static_cast<uint16_t>(header.sequence - (header.index - n));

  // The group's received rows, sources by position, then parity rows of the same group.
  RsDecodeRow rows[kRsMaxSourceRows + kRsMaxSourceRows];
  int sourceCount = 0;
  const Slot* byPosition[kRsMaxSourceRows] = {};
  for (const Slot& slot : sources_.slots) {
    // Wraps in 16 bits: with first 65534, key 1 gives position 3, while a key just before first
    // gives 65535 and falls outside n.
    const uint16_t position = static_cast<uint16_t>(slot.key - first);
    if (slot.used && position < n) byPosition[position] = &slot;
  }
  int count = 0;
  for (int p = 0; p < n; ++p) {
    if (byPosition[p] == nullptr) continue;
    rows[count++] = {p, sources_.row(*byPosition[p])};
    ++sourceCount;
  }
  int parityCount = 0;
  int parityInRange = 0;  // the statistics look at parity rows numbered within the N sources'
  for (const Slot& slot : parity_.slots) {
    // Parity keys also start at first, so the same subtraction gives the row number.
    const uint16_t row = static_cast<uint16_t>(slot.key - first);
    if (!slot.used || row >= m) continue;
    RsParityHeader other;
    const std::span<const uint8_t> data =
        RsReadParityPayload(std::span<const uint8_t>(parity_.row(slot), slot.length), other);
    // A row of another group that happens to share the number is not used.
    if (data.empty() || other.n != n || other.m != m || other.length != length ||
        other.index != n + row) {
      continue;
    }
    rows[count++] = {n + row, data.data()};
    ++parityCount;
    if (row < n) ++parityInRange;
  }
  // Comes before the returns below, so that waiting and complete groups are counted too.
  UpdateStatistics(header, first, sourceCount, parityInRange, count >= n);

  auto removeGroup = [&] {
    for (int p = 0; p < n; ++p) Remove(sources_, static_cast<uint16_t>(first + p));
    for (int r = 0; r < m; ++r) Remove(parity_, static_cast<uint16_t>(first + r));
    // Positions are taken relative to the group's first number, so a group across 65535 -> 0
    // needs no reset of the store: emptying it would lose the next group's packets.
  };
  // The rows stay stored for the group's next parity packet. With n = 4, three sources and one
  // parity row are enough to go on. A late source starts no repair by itself, because StoreSource
  // does not look at groups.
  if (count < n) return kRsWaiting;
  if (sourceCount == n) {
    removeGroup();
    return kRsGroupComplete;
  }

  uint8_t* out[kRsMaxSourceRows];
  bool present[kRsMaxSourceRows] = {};
  for (int i = 0; i < n; ++i) out[i] = out_[i].data();
  const int32_t decoded =
      RsDecode(n, m, length, std::span(rows, static_cast<size_t>(count)),
               std::span(out, static_cast<size_t>(n)), std::span(present, static_cast<size_t>(n)));
  if (decoded != kRsOk) {
    removeGroup();
    return decoded;
  }
  bool failed = false;
  // Checking and delivery go position by position, so packets ahead of a failing one have already
  // reached the sink.
  for (int s = 0; s < n && !failed; ++s) {
    if (present[s]) continue;
    // Spans the group's full length, so a shorter original keeps its zero padding at the end.
    const std::span<const uint8_t> rebuilt(out_[s].data(), static_cast<size_t>(length));
    keld_fmt_info info;
    const uint16_t expected = static_cast<uint16_t>(first + s);
    // A rebuilt row that does not read as the packet it stands for means the rows disagreed.
    if (keld_fmt_dec(rebuilt, &info) != 0 ||
        (info.version == 3 && (info.flags & kV3FlagSequence) && info.sequence != expected)) {
      KELD_LOG(kKeldWarning, "[ERROR] CFECDec: Recovery Redundant Packet Formate error [SN = %d]\n",
               expected);
      failed = true;
      break;
    }
    // Only a packet numbered within N of the parity row can belong to its group.
    if (static_cast<uint16_t>(info.sequence - (header.sequence - n)) >= 2 * n) {
      KELD_LOG(kKeldWarning, "[ERROR] CFECDec: Recovery Redundant Packet Formate error [SN = %d]\n",
               info.sequence);
      // The range is half open: with sequence 101 and n = 4 it runs from 97 up to, but not
      // including, 105.
      KELD_LOG(
          kKeldWarning, "[ERROR] CFECDec: Recovery Redundant Packet Should be: [SN = %d, %d)]\n",
          static_cast<uint16_t>(header.sequence - n), static_cast<uint16_t>(header.sequence + n));
      failed = true;
      break;
    }
    // A refusal ends delivery but is not a failure: the group is still removed and kRsOk returned.
    if (!sink.OnRebuiltPacket(rebuilt)) break;
  }
  if (failed) {
    KELD_LOG(kKeldWarning, "[ERROR][CFECDec]: Recovery Redundant Packet error, [Rs SN = %d]. \n",
             header.sequence);
    // A failed decode costs only its own group; this drops the rows of both queues. The statistics
    // stay.
    Empty();
    return kRsBadParameters;
  }
  removeGroup();
  return kRsOk;
}

// Works in windows that close at every tenth success. Groups seen and broken are counted whether
// or not the group succeeded, the parity and loss sums only on success.
void CRSDataGroupReceive::UpdateStatistics(const RsParityHeader& header, uint16_t first,
                                           int sources, int parity, bool success) {
  const int n = header.n;
  const int m = header.m;
  const int sequence = header.sequence;
  const int last = static_cast<uint16_t>(first + n - 1);
  if (sources == n) {
    ++windowGroups_;
    latest_ = {true, first, n, sources, parity};
  } else if (parity == n) {
    // As many parity rows as sources: the group could be rebuilt from parity alone.
    ++windowGroups_;
    if (parity > 0) {
      KELD_LOG(kKeldInfo,
               "[INFO][RS FEC]: All the redundant packet come, lSNVal: %d, lFirstSnRSTmp: %d, "
               "m_lGroupFirstSn: %d, m_lGroupSpeechNum: %d, m_lGroupRsNum: %d. \n",
               sequence, static_cast<int>(first), static_cast<int>(first), sources, parity);
    }
  } else {
    // Index n + m - 1 is the group's last parity row. This branch only logs the shortage and
    // changes no counter.
    if (header.index == n + m - 1 && sources + parity < n) {
      KELD_LOG(kKeldInfo,
               "[INFO][RS FEC]：The N:%d, M:%d, lSNVal: %d, "
               "FECRange:[FirstSn: %d, LatestSn: %d]. ",
               n, m, sequence, static_cast<int>(first), last);
      KELD_LOG(kKeldInfo,
               "[INFO][RS FEC]: The latest rs packet come, lSNVal: %d, GroupRange:[FirstSn: %d, "
               "LatestSn: %d], Recv:[Audio: %d, FEC: %d], bGroupOk: %d. \n",
               sequence, static_cast<int>(first), last, sources, parity, success ? 1 : 0);
    }
    // While a group waits, its further parity rows find first unchanged and do not count it again.
    if (!latest_.set || first != latest_.first) {
      // A new group; the one before it is broken when it got packets but too few.
      ++windowGroups_;
      const int received = latest_.sources + latest_.parity;
      if (latest_.set && received > 0 && received < latest_.n) {
        KELD_LOG(kKeldInfo,
                 "[INFO][RS FEC]: Many packet loss, Now RSsn: %d,  Now lFirstSn: %d, "
                 "LatestGroupRange:[FirstSn: %d, EndSn: %d], LatestRecv[Audio: %d, FEC: %d], "
                 "NowRecv[Audio: %d, FEC: %d]. \n",
                 sequence, static_cast<int>(first), static_cast<int>(latest_.first),
                 static_cast<int>(static_cast<uint16_t>(latest_.first + latest_.n - 1)),
                 latest_.sources, latest_.parity, sources, parity);
        ++windowBroken_;
      }
      latest_ = {true, first, n, sources, parity};
    }
  }
  if (!success) return;

  ++successes_;
  // Parity counts as used only when a source was missing.
  if (sources < n) parityReceived_ += static_cast<uint32_t>(parity);
  paritySent_ += static_cast<uint32_t>(m);
  // Share of all n + m packets in whole percent, rounded down: one source missing with n = 4 and m
  // = 1 adds 100 / 5 = 20.
  lossAccumulated_ += static_cast<uint32_t>((n - sources) * 100 / (n + m));
  lossN_ = n;
  lossM_ = m;
  if (successes_ % kStatisticsPeriod != 0) return;

  // Ten successes over 12 groups give 100000 / 12 = 8333. A group may be counted in one window and
  // succeed in the next, so the quotient is capped at 10000.
  stats_.groupSuccessRate =
      windowGroups_ == 0 ? 0 : std::min(kRateScale, successes_ * kRateScale / windowGroups_);
  // These two totals run on across windows, while the rates describe the last window alone.
  stats_.brokenGroups += windowBroken_;
  stats_.groupsSeen += windowGroups_;
  stats_.parityUseRate = paritySent_ == 0 ? 0 : parityReceived_ * kRateScale / paritySent_;
  // Rescales the average loss from all n + m packets to the n sources, using the sizes of the
  // latest successful group. Take ten groups of n = 4 and m = 1 with one source lost in all: the
  // sum is 20, the average 20 * 100 / 10 = 200, and 5 * 200 / 4 = 250, or 2.5%, which is 1 of 40.
  // The 64-bit product avoids overflow.
  stats_.sourceLossEstimate =
      static_cast<uint32_t>(static_cast<uint64_t>(lossN_ + lossM_) *
                            (lossAccumulated_ * 100 / successes_) / static_cast<uint32_t>(lossN_));
  // latest_ is kept, so the next group can still be compared with the one before it.
  windowGroups_ = windowBroken_ = successes_ = 0;
  parityReceived_ = paritySent_ = lossAccumulated_ = 0;
}
