// One input of the downlink mixer: it pulls the 20 ms frame of its receive stream from the
// graph, follows the stream's format, and converts the frame into the mixer's common format.
// Used by CMix on the render thread only.
#pragma once

#include <cstdint>

#include "audio/dsp/kernels/byte_fifo.h"
#include "audio/graph/data_buffer.h"
#include "audio/graph/parser.h"
#include "audio/nodes/mix_format.h"
#include "audio/nodes/owned_converter.h"

class CMixChannel {
 public:
  // Room for one frame of the largest input format.
  static constexpr uint32_t kConversionBytes = 48000 * 2 * 200 / 1000;

  CMixChannel();
  ~CMixChannel();
  CMixChannel(const CMixChannel&) = delete;
  CMixChannel& operator=(const CMixChannel&) = delete;

  // Releases the held frame and unbinds the channel.
  void Reset();
  void Bind(int32_t index, CParserNotify* notify);
  bool bound() const { return index_ >= 0; }

  // Pulls the stream's next frame with the output's two time fields. `changed` is set when the
  // stream's format or presence changed. -1 when unbound, keld::kOutOfMemory without a buffer;
  // a failed pull is no error (the channel has no data).
  int32_t PullNextFrame(bool* changed, uint64_t timeStamp, uint64_t arrivalTime);
  bool holding() const { return pulled_ != nullptr; }
  void ReleaseFrame() { pulled_.reset(); }

  void SetInputFormat(MixFormat format);
  void SetMixFormat(MixFormat format);
  MixFormat inputFormat() const { return input_; }

  // Converts the held frame into the mix format and releases it. The converted samples (valid
  // until the next call), or null when there was no data; `bytes` gets the converted size.
  const int16_t* ConvertHeld(uint32_t* bytes);

 private:
  uint64_t lastUserId_ = 0;
  bool noData_ = true;
  AVScopePtr<CDatBuf> pulled_;
  int32_t index_ = -1;
  CParserNotify* notify_ = nullptr;
  MixFormat input_{48000, 2};
  MixFormat mix_{48000, 2};
  OwnedConverter converter_;
  ByteFifo converted_{};
};
