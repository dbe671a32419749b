// Test support: a sender wired to a pretend room network on a virtual clock. The room network
// keeps the sender's timers and records every frame it is asked to send; frames carry their
// sequence number in their first four bytes.
#pragma once

#include <cstdint>
#include <vector>

#include "net/udt/inside_param.h"
#include "net/udt/send/udt_send.h"
#include "net/udt/udt_clock.h"
#include "platform/os/clock.h"
#include "sim_link.h"

namespace udtsim {

class RecordingRoom final : public IUDTSendEventCallBack {
 public:
  explicit RecordingRoom(const ManualClock& clock) : clock_(clock) {}

  void UDTSendData(std::span<const uint8_t> frame) override {
    sent.emplace_back(frame.begin(), frame.end());
    sent_at.push_back(clock_.NowMs());
  }
  void UDTSetTimer(uint32_t period_ms, uint32_t timer_id) override {
    timers.Set(clock_.NowMs(), period_ms, timer_id);
  }
  void UDTKillTimer(uint32_t timer_id) override { timers.Kill(timer_id); }

  // Sequences of the frames sent so far, in order.
  std::vector<uint32_t> SentSequences() const {
    std::vector<uint32_t> out;
    for (const Bytes& f : sent) out.push_back(SequenceOf(f));
    return out;
  }
  static uint32_t SequenceOf(const Bytes& f) {
    return uint32_t{f[0]} << 24 | uint32_t{f[1]} << 16 | uint32_t{f[2]} << 8 | f[3];
  }

  // The virtual times of the sends of one sequence.
  std::vector<uint64_t> TimesOf(uint32_t sequence) const {
    std::vector<uint64_t> out;
    for (size_t i = 0; i < sent.size(); ++i) {
      if (SequenceOf(sent[i]) == sequence) out.push_back(sent_at[i]);
    }
    return out;
  }

  std::vector<Bytes> sent;
  std::vector<uint64_t> sent_at;
  Timers timers;

 private:
  const ManualClock& clock_;
};

// A frame of `size` bytes whose first four bytes are the sequence.
inline AVScopePtr<UDTSendRawData> FrameFor(uint32_t sequence, uint32_t size = 40) {
  auto raw = MakeRef<UDTSendRawData>();
  Bytes bytes(size, 0xAB);
  bytes[0] = static_cast<uint8_t>(sequence >> 24);
  bytes[1] = static_cast<uint8_t>(sequence >> 16);
  bytes[2] = static_cast<uint8_t>(sequence >> 8);
  bytes[3] = static_cast<uint8_t>(sequence);
  raw->frame().Assign(bytes);
  return raw;
}

struct SendHarness {
  // `shift_ms` moves the transport's clock against the virtual one (to cross the wrap).
  explicit SendHarness(uint64_t shift_ms = 0)
      : ticks(manual, shift_ms),
        callback(registry, manual),
        room(manual),
        sender(&room, UdtClock(ticks), &registry) {}

  uint32_t Now() const { return UdtClock(ticks).Now(); }

  bool Save(uint32_t sequence, uint8_t sub_type) {
    auto frame = FrameFor(sequence);
    return sender.UDTSaveRawData(frame.get(), frame->GetLength(), sequence, sub_type);
  }

  // Moves time on one millisecond at a time, firing the timers that fall due.
  void Run(uint32_t ms) {
    for (uint32_t i = 0; i < ms; ++i) {
      manual.Advance(1);
      for (uint32_t id : room.timers.Due(manual.NowMs())) sender.OnUDTTimer(id);
    }
  }

  void Ack(std::vector<uint32_t> sequences) {
    sender.UDTRecvACK(sequences.data(), static_cast<uint32_t>(sequences.size()));
  }

  // Acknowledges every sequence sent since the last call that `keep` accepts.
  template <class Keep>
  void AckNewlySent(Keep keep) {
    std::vector<uint32_t> sequences;
    for (; acked_upto < room.sent.size(); ++acked_upto) {
      const uint32_t s = RecordingRoom::SequenceOf(room.sent[acked_upto]);
      if (keep(s)) sequences.push_back(s);
    }
    if (!sequences.empty()) Ack(sequences);
  }

  ManualClock manual{1000000};
  ClockTickCount ticks;
  size_t acked_upto = 0;
  CUDTInsideParam registry;
  CZUNInsideParam callback;
  RecordingRoom room;
  CZUNUdtSend sender;
};

}  // namespace udtsim
