// The frame decoders of the receive side: one object per stream turns the packets that the
// jitter buffer hands it into 20 ms PCM frames, conceals a lost packet, recovers one from the
// in-band data of a later packet where the codec carries any, and counts losses for the
// statistics. The jitter buffer and the decoder node create them from the decoder table
// (decoder_table.h) and own them.
//
// Not thread-safe: the owner calls one object from one thread at a time.
#pragma once

#include <cstdint>
#include <span>

#include "audio/graph/data_buffer.h"

// What the jitter buffer and a decoder tell each other about the frame being asked for. The
// jitter buffer keeps its own bookkeeping beside these fields.
struct JitterFrameInfo {
  // In: decode the in-band recovery data of the given packet instead of the packet itself.
  bool fecRequest = false;
  // Out: the frame was concealed.
  bool lost = false;
  // Out: further frames of the current packet still to come; the jitter buffer asks again
  // while it is above 0.
  uint32_t framesBuffered = 0;
};

class CDecBase {
 public:
  virtual ~CDecBase() = default;

  // Keeps a reference to the next packet (replacing the one before). A packet marked
  // DBF_CONCEAL, or one the codec cannot read, is concealed.
  virtual void SetInput(CDatBuf* packet) = 0;
  // Writes the next frame into `out` when it fits: the bytes written, 0 when there is no
  // packet, the frame does not fit or the codec failed.
  virtual int32_t GetFrame(std::span<uint8_t> out, JitterFrameInfo& info) = 0;
  virtual int32_t GetDelay() { return 0; }
  // Back to the state of a fresh object: no packet, no history, statistics cleared.
  virtual void ResetDecoder() = 0;
  // Loss statistics since the last ClearStats.
  virtual uint32_t GetBurstCount() { return 0; }
  virtual uint32_t GetLostFrames() { return 0; }
  virtual void ClearStats() {}
  // The rate the codec ran at internally for the last packet, in Hz (0 when not known).
  virtual uint32_t GetInternalRate() { return 0; }
  virtual int32_t GetStatus() { return 0; }
  // For a packet lost before `packet`: writes into `out` a packet that restores it from the
  // in-band data of `packet`, and its length into *size. 0 on success; -1 when the codec has no
  // such data for it or `out` is too small.
  virtual int32_t GetFec(std::span<const uint8_t> packet, std::span<uint8_t> out, uint32_t* size) {
    return -1;
  }
};
