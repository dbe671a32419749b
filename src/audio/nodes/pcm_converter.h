// A one-input, one-output transform that converts 16-bit PCM between 48000, 16000 and 8000 Hz
// and between mono and stereo, and re-blocks the stream into frames of the output format. It
// works in either stream mode: input and output are decoupled by two byte FIFOs, so a producer
// may push buffers of any size and a consumer pulls whole output frames. The rate conversion is
// the FIR resampler; mono and stereo are converted on the side with fewer channels first.
//
// ProcessInput runs on the producer's thread and ProcessOutput on the consumer's, one thread
// at a time in each direction; the FIFOs take no lock. Only a requested output format, which
// may come from any thread and is applied at the next input, is guarded by the node's lock.
#pragma once

#include <cstdint>

#include "audio/dsp/kernels/byte_fifo.h"
#include "audio/dsp/resample/channel_converter.h"
#include "audio/dsp/resample/fir_resampler.h"
#include "audio/graph/xform_parser.h"
#include "platform/os/lock.h"

class CPCMConv final : public CXFormParserBase {
 public:
  // 100 ms of 48000 Hz stereo: the scratch size; the FIFOs hold two and three times as much.
  static constexpr uint32_t kBlockBytes = 19200;
  static constexpr uint32_t kFormatCount = 6;

  CPCMConv();
  ~CPCMConv() override;

  int32_t ProcessInput(uint32_t pin, CDatBuf* buffer) override;
  int32_t ProcessOutput(uint32_t pin, CDatBuf* buffer) override;
  int32_t GetInAllocProps(uint32_t pin, AllocProps* out) override;
  int32_t GetOutAllocProps(uint32_t pin, AllocProps* out) override;
  int32_t StartParser() override;
  int32_t StopParser() override;

  int32_t EnumInputType(uint32_t index, AVScopePtr<CParStrmType>* out) override;
  int32_t EnumOutputType(uint32_t index, AVScopePtr<CParStrmType>* out) override;
  int32_t CheckInputType(CParStrmType* type) override;
  int32_t CheckOutputType(CParStrmType* type) override;

  // Asks for another output format (a rate and channel count of the table, a frame duration in
  // 100 ns units); it takes effect at the next input buffer. Any thread.
  void RequestOutputFormat(uint32_t rate, uint32_t channels, uint32_t frameDuration);

 private:
  struct RequestedFormat {
    bool pending = false;
    uint32_t rate = 48000;
    uint32_t channels = 2;
    uint32_t frameDuration = kFrame20msUnits;
  };

  void FreeBuffers();
  void DropChannelConverter();
  void DropResampler();
  void InitConverters(uint32_t inRate, uint32_t inChannels, uint32_t outRate, uint32_t outChannels);
  // Both handlers: a side's format changes only while both sides have one (the missing one is
  // logged).
  bool BothSidesHaveFormats() const;
  int32_t HandleInFormatChange(uint32_t rate, uint32_t channels);
  int32_t HandleOutFormatChange(uint32_t rate, uint32_t channels, uint32_t frameDuration);
  // Both handlers: sets the converters up again when the pair of formats needs it.
  void FollowFormats(uint32_t inRate, uint32_t inChannels, uint32_t outRate, uint32_t outChannels);
  // Appends the silence that carries the resampler's held input out.
  void FlushResampler();
  void TakeInput(const uint8_t* data, uint32_t length);
  // Moves converted audio from the input FIFO to the output FIFO while both allow.
  void Produce();
  // Resamples (or, without a rate change, moves) input into at most `capacity` bytes.
  uint32_t ResampleStep(uint8_t* out, uint32_t capacity);
  uint64_t OutputDuration(uint32_t bytes) const;
  void StampFrame(CDatBuf* buffer, uint32_t bytes);

  ByteFifo scratch_{};
  ByteFifo input_{};
  ByteFifo output_{};
  bool restart_ = true;
  bool endOfStream_ = false;

  CKYBLock lock_;
  RequestedFormat requested_;

  FirResampler resampler_{};
  bool resamplerActive_ = false;
  ChannelConverter channelConverter_{};
  bool downmixFirst_ = false;
  bool upmixLast_ = false;
  uint32_t resamplerChannels_ = 2;

  // The formats the converters are set up for.
  struct PairFormat {
    uint32_t rate = 0;
    uint32_t channels = 0;
  };
  PairFormat convertedIn_;
  PairFormat convertedOut_;

  uint64_t lastInputTime_ = 0;
  uint64_t nextOutputTime_ = 0;
  AVScopePtr<CPCMStrmType> currentOutType_;
  bool outputFormatChanged_ = false;
};
