// The receiving half of packet-group protection, one per receive stream: keeps the recent
// source packets and parity rows, and when a parity packet arrives works out whether its group
// can and must be repaired; the rebuilt source packets are handed to a sink as ordinary packets.
// Also keeps the group statistics that the loss report carries.
//
// Sequence numbers are 16-bit and wrap; every comparison here is taken relative to the group's
// first number, so a group that spans 65535 -> 0 is handled like any other.
// Fixed-size storage, allocated with the object. Not thread-safe: the FEC receive node calls
// it from the network-source thread only.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "audio/packet/fec/reed_solomon.h"

class IRebuiltPacketSink {
 public:
  // A rebuilt source packet (the row's L bytes). False when it could not be taken (no
  // buffer); emission of the group then stops.
  virtual bool OnRebuiltPacket(std::span<const uint8_t> packet) = 0;

 protected:
  ~IRebuiltPacketSink() = default;
};

// The five words of the loss report (rates in 1/10000).
struct FecStatistics {
  uint32_t sourceLossEstimate = 0;
  uint32_t groupSuccessRate = 0;
  uint32_t parityUseRate = 0;
  uint32_t brokenGroups = 0;
  uint32_t groupsSeen = 0;
};

class CRSDataGroupReceive {
 public:
  static constexpr int kQueueEntries = 40;
  enum class StoreResult { kStored, kDuplicate, kRefused };

  // Stores a received source packet under its 16-bit sequence number. Packets that do not
  // read, carry no sequence number or exceed a row are refused.
  StoreResult StoreSource(std::span<const uint8_t> packet);
  // Handles one parity packet. kRsOk when packets were rebuilt, else the reason nothing was:
  // kRsWaiting, kRsGroupComplete, a decode result, or -1 for a refused or duplicate packet.
  int32_t ProcessParity(std::span<const uint8_t> packet, IRebuiltPacketSink& sink);
  // Empties the store and its statistics.
  void Reset();

  const FecStatistics& statistics() const { return stats_; }
  uint8_t last_n() const { return lastN_; }
  uint8_t last_m() const { return lastM_; }
  int stored_sources() const;
  int stored_parity() const;

 private:
  // What a store scans on every packet sits apart from the rows: scanning 40 rows of 2 KB
  // each for their flags would touch a cache line (and often a page) per row.
  struct Slot {
    bool used = false;
    uint16_t key = 0;
    uint32_t order = 0;
    uint16_t length = 0;
  };
  struct Queue {
    std::array<Slot, kQueueEntries> slots{};
    std::array<std::array<uint8_t, kRsRowBytes>, kQueueEntries> rows{};
    const uint8_t* row(const Slot& slot) const { return rows[&slot - slots.data()].data(); }
  };

  StoreResult Store(Queue& queue, uint16_t key, std::span<const uint8_t> bytes);
  void Remove(Queue& queue, uint16_t key);
  void Empty();
  // Counts one examined group: `sources` and `parity` are its packets at hand (parity rows
  // numbered within its N sources), `success` whether they were enough to repair it.
  void UpdateStatistics(const RsParityHeader& header, uint16_t first, int sources, int parity,
                        bool success);

  Queue sources_;
  Queue parity_;
  uint32_t nextOrder_ = 0;
  uint8_t lastN_ = 0;
  uint8_t lastM_ = 0;
  std::array<std::array<uint8_t, kRsRowBytes>, kRsMaxSourceRows> out_{};

  FecStatistics stats_;
  // The group counted last, with the packets it had then.
  struct LatestGroup {
    bool set = false;
    uint16_t first = 0;
    int n = 0;
    int sources = 0;
    int parity = 0;
  };
  LatestGroup latest_;
  uint32_t windowGroups_ = 0;
  uint32_t windowBroken_ = 0;
  uint32_t successes_ = 0;
  uint32_t parityReceived_ = 0;
  uint32_t paritySent_ = 0;
  uint32_t lossAccumulated_ = 0;
  int lossN_ = 1;
  int lossM_ = 0;
};
