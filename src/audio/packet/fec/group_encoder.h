// The sending half of packet-group protection: collects N source packets, then computes the
// parity rows of the group and hands them out as parity payloads (and repeats them when more
// parity packets than rows were asked for). The FEC send node embeds one and forwards what it
// hands out; the group parameters are latched at the first packet of each group.
//
// SetRedundancy may be called from the thread that drives the engine while the capture thread
// sends; it only stores two words that the next group reads. Everything else belongs to the
// capture thread.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <span>

#include "audio/packet/fec/reed_solomon.h"

// Where the encoder's output goes, in the order it is produced.
class IGroupEncoderSink {
 public:
  // The source packet just given to Receive goes on unchanged.
  virtual void PassPacket() = 0;
  // A parity payload: new (repeat false) or a repeat of an earlier row of the group.
  virtual void SendParity(std::span<const uint8_t> payload, bool repeat) = 0;

 protected:
  ~IGroupEncoderSink() = default;
};

class CFECEnc {
 public:
  static constexpr int kMaxN = kRsMaxSourceRows;
  static constexpr int kMaxM = kRsMaxParityRows;
  // Source packets of this size or longer are not protected.
  static constexpr uint32_t kMaxSourceBytes = 2037;
  static constexpr uint32_t kErrorUnreadable = 1u << 1;
  static constexpr uint32_t kErrorEncode = 1u << 2;

  explicit CFECEnc(IGroupEncoderSink& sink);

  // Stores the configured group size (N at most 10) and parity count (M at most 20).
  void SetRSPacketRedundance(int n, int m);
  // True when the configured values switch protection on: N >= 1, M >= 1 and M <= 2N.
  bool Configured() const;

  // One packet from the packetiser; `sequence` is its send sequence. 0, or -1 when a
  // protected packet was dropped or its group could not be encoded.
  int32_t Receive(std::span<const uint8_t> packet, uint16_t sequence, bool endOfStream);
  void Reset();

  uint32_t error_flags() const { return errorFlags_; }
  int configured_n() const { return configuredN_.load(std::memory_order_relaxed); }
  int configured_m() const { return configuredM_.load(std::memory_order_relaxed); }

  // Checks a parity descriptor as the receiver will: 0 or kRsBadParameters.
  static int32_t CheckRSParameters(const RsParityHeader* header);

 private:
  int32_t FECEncProcess(std::span<const uint8_t> packet, uint16_t sequence);
  void SendGroupParity(int n, int m, int longest);

  IGroupEncoderSink& sink_;
  std::atomic<int> configuredN_{0};
  std::atomic<int> configuredM_{0};
  bool on_ = false;
  int count_ = 0;
  int groupN_ = 0;
  int groupM_ = 0;
  int nextN_ = 10;
  int nextM_ = 1;
  bool groupComplete_ = true;
  int longest_ = 0;
  uint32_t errorFlags_ = 0;
  std::array<uint16_t, kMaxN> sequences_{};
  std::array<std::array<uint8_t, kRsRowBytes>, kMaxN> rows_{};
  std::array<std::array<uint8_t, kRsRowBytes>, kMaxM> parity_{};
  std::array<std::array<uint8_t, kRsRowBytes + kRsParityOverheadBytes>, kMaxM> slots_{};
  std::array<uint32_t, kMaxM> slotLengths_{};
};

// Writes a parity packet: version-3 header with 2-byte frame lengths, `fecSequence` and the
// ms tick, the payload as its one frame and the end mark. The packet's size, 0 when it does
// not fit.
uint32_t WriteParityPacket(std::span<const uint8_t> payload, uint16_t fecSequence, uint32_t tickMs,
                           std::span<uint8_t> out);
