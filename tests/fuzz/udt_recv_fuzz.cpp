// Drives the receiver with packets made from arbitrary bytes: any sequence numbers, frame
// layouts, time stamps, sub types and gaps in time, mixed with parameter changes and clears.
// Nothing may crash, loop or read outside what it holds.
#include <cstdint>
#include <span>

#include "net/udt/receive/udt_recv.h"
#include "net/udt/recv_harness.h"

namespace {

// The switch below reads r[0] to r[11], so a case that needs another byte must raise this size
// too.
constexpr size_t kRecordBytes = 12;
constexpr uint8_t kSubTypes[] = {0, 1, 2, 3, 7, 6};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Input byte 0 sits outside the records; an empty input passes 0 and skips the loop.
  udtsim::RecvHarness h(size > 0 ? uint64_t{data[0]} << 24 : 0);
  h.recv.SetRoomState(3);
  uint32_t seq = 1000;
  uint32_t media_ts = 400000;
  // At most 400 records run, and a partial last one is dropped: 30 bytes give records at 1 and 13,
  // leaving five bytes unread.
  for (size_t at = 1; at + kRecordBytes <= size && at < 1 + 400 * kRecordBytes;
       at += kRecordBytes) {
    const uint8_t* r = data + at;
    // Low nibbles 4 to 15 all reach default, so twelve of the sixteen values send a packet.
    switch (r[0] & 0x0F) {
      case 0: {
        UDTRecvParams p;
        p.TimelineDeltaMax = static_cast<uint16_t>(r[1] << 8 | r[2]);
        p.TimelineDelta = static_cast<uint16_t>(r[3] << 4);
        p.Mode = r[4];
        p.MaxResendCnt = r[5];
        p.MinLossOfResend = r[6] & 0x1F;
        p.BufStepFactor = static_cast<uint16_t>(r[7] << 8 | r[8]);
        p.BufExWaitFactor = uint32_t{r[9]} << 16 | r[10];
        p.ResendCtrl = static_cast<uint16_t>(r[11] << 8 | r[11]);
        h.recv.UDTSetRecvParams(&p);
        break;
      }
      case 1:
        h.recv.ClearRecvChn(r[1] % 3, r[2] & 1 ? 255 : kSubTypes[r[3] % 6]);
        break;
      case 2:
        h.recv.SetSyncDiff(r[1] % 3, static_cast<int8_t>(r[2]) * 8, static_cast<int8_t>(r[3]),
                           static_cast<int8_t>(r[4]));
        if (r[5] & 1) h.recv.PauseSyncAdjust(r[1] % 3);
        break;
      case 3:
        h.recv.UDTSetRecvRTT(r[1] * 4);
        h.recv.GetDownPacketRecvInfo(nullptr, nullptr, nullptr, nullptr);
        break;
      default: {
        udtsim::MediaPacket m;
        m.uin = r[1] % 3;
        m.sub_type = kSubTypes[r[2] % 6];
        // The signed step can repeat a sequence or go back: 0xFF turns 1000 into 999. Unsigned
        // arithmetic wraps below zero.
        seq += static_cast<int8_t>(r[3]);
        m.seq = seq;
        m.frame_seq = seq + r[4];
        media_ts += static_cast<int8_t>(r[5]) * 10;
        m.media_ts = media_ts;
        m.media_type = r[6] & 3;
        m.frame_type = r[7] % 3;
        UDTPkgInfo layout;
        // Each field is masked on its own, so an index may exceed its total, and the total may be
        // 0.
        layout.pkg_idx = r[8] & 0x1F;
        layout.total_pkg_cnt = r[9] & 0x1F;
        layout.fec_n = r[10] & 0x07;
        layout.frm_idx = r[11] & 0x0F;
        layout.gop_idx = r[11] >> 4;
        // Layouts are keyed by sequence, so a repeated one replaces the earlier layout.
        h.sink.layouts[m.seq] = layout;
        h.Receive(m);
        break;
      }
    }
    // The high nibble sets the argument after every record: 0x35 gives 30, 0xF0 gives 7000.
    h.Run(r[0] >> 4 == 15 ? 7000 : (r[0] >> 4) * 10);
  }
  h.recv.Stop();
  return 0;
}
