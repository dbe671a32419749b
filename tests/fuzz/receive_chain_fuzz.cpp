// The whole receive chain (demultiplexer, FEC receive node, packet decoder, jitter buffer with
// its decoders) over a sequence of packets cut from the fuzz input, pulled as the render thread
// would on a virtual clock. Each packet: a control byte (bits 0-2 the sender, bits 3-7 the
// time that passes afterwards in 5 ms steps), a two-byte length (low byte first, at most 2047),
// and that many bytes. Every pulled frame must be whole: no more bytes than a frame holds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "audio/packet/receive_chain.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ManualClock clock;
  ReceiveChain rx(clock, 2);
  if (!rx.linked() || rx.Start() != 0) abort();
  rx.stream(0).fec->EnableArq(true);
  rx.stream(0).jitter->SetArqEnable(true);
  uint32_t sequence = 0;
  size_t at = 0;
  while (at + 3 <= size) {
    const uint8_t control = data[at];
    const size_t length = (data[at + 1] | (data[at + 2] << 8)) & 0x7FF;
    at += 3;
    if (at + length > size) break;
    rx.Receive(std::span<const uint8_t>(data + at, length), (control & 7) + 1, ++sequence);
    at += length;
    clock.Advance(static_cast<uint64_t>(control >> 3) * 5);
    if ((control >> 3) == 31) rx.Tick();
    for (uint32_t i = 0; i < 2; ++i) {
      if (rx.Pull(i).size() > LargestDecodedFrameBytes()) abort();
    }
  }
  return 0;
}
