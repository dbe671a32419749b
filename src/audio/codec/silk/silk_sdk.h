// The SILK speech codec as the encoder node, the decoder objects and the jitter buffer call it:
// an encoder that gathers 1 to 5 frames of 20 ms into one packet, a decoder that hands back one
// 20 ms frame a call (concealing a lost one), and the search for a later packet's in-band
// recovery data. This folder is the codec's only home, so that another implementation of the
// same operations can replace it as a whole.
//
// Speech is coded by libopus held in its SILK-only mode. A payload (what Encode writes and
// Decode reads) is one kind byte, the coded length as a 16-bit little-endian word and the coded
// bytes: it carries its own length because voice files append filler bytes behind it.
//
// States are set up (and their memory taken) when they are constructed; encoding and decoding
// never allocate. Not thread-safe: one state belongs to one caller at a time.
#pragma once

#include <cstdint>
#include <vector>

struct OpusEncoder;
struct OpusDecoder;

// Results of the operations below; 0 is success.
constexpr int32_t kSilkOk = 0;
constexpr int32_t kSilkErrBadSampleRate = -1;   // an API rate the codec does not run at
constexpr int32_t kSilkErrBadPacketSize = -2;   // not 1 to 5 frames of 20 ms
constexpr int32_t kSilkErrBadInputSize = -3;    // more samples than the packet has room for
constexpr int32_t kSilkErrOutputTooSmall = -4;  // the caller's buffer cannot take the result
constexpr int32_t kSilkErrBadPayload = -5;      // not a payload of this codec, or truncated
constexpr int32_t kSilkErrCodec = -6;           // the coder refused the data
constexpr int32_t kSilkErrNullArgument = -7;

constexpr int32_t kSilkFrameMs = 20;
constexpr int32_t kSilkMaxFramesPerPacket = 5;
constexpr int32_t kSilkMaxApiRateHz = 48000;
constexpr int32_t kSilkMaxFrameSamples = kSilkMaxApiRateHz * kSilkFrameMs / 1000;
constexpr int32_t kSilkMaxPacketSamples = kSilkMaxFrameSamples * kSilkMaxFramesPerPacket;
// Kind byte, 16-bit length word.
constexpr int32_t kSilkPayloadHeaderBytes = 3;
// The largest payload the encoder writes (the callers offer 1250 bytes).
constexpr int32_t kSilkMaxPayloadBytes = 1250;

// The rates at which samples are given to the encoder and taken from the decoder.
inline bool IsSilkApiRate(int32_t rateHz) {
  return rateHz == 8000 || rateHz == 12000 || rateHz == 16000 || rateHz == 24000 || rateHz == 48000;
}

// Encoder settings. SKP_Silk_SDK_InitEncoder fills the defaults; the caller changes any field
// between two calls of SKP_Silk_SDK_Encode, which applies it at the next packet.
struct SKP_SILK_SDK_EncControlStruct {
  int32_t API_sampleRate;         // Hz of the samples given to Encode: 8000, 12000, 16000,
                                  // 24000 or 48000
  int32_t maxInternalSampleRate;  // Hz: 8000 narrow band, 12000 medium, 16000 or more wide
  int32_t packetSize;             // samples at the API rate of one packet (1 to 5 frames)
  int32_t bitRate;                // bits/s, held within [kSilkMinBitRate, kSilkMaxBitRate]
  int32_t packetLossPercentage;   // 0 to 100: the loss the recovery data is sized for
  int32_t complexity;             // 0 low, 1 medium, 2 high
  int32_t useInBandFEC;           // 1: each packet also carries recovery data for the one before
  int32_t useDTX;                 // 1: silence gives empty output
};

constexpr int32_t kSilkMinBitRate = 5000;
constexpr int32_t kSilkMaxBitRate = 80000;

// What the decoder was told (API_sampleRate) and what it tells back about the last packet.
struct SKP_SILK_SDK_DecControlStruct {
  int32_t API_sampleRate;             // set by the caller: Hz of the samples Decode writes
  int32_t frameSize;                  // samples of one frame at the API rate
  int32_t framesPerPacket;            // frames the last packet held
  int32_t moreInternalDecoderFrames;  // frames of that packet still to come
  int32_t inBandFECOffset;            // 1 when a packet's recovery data covers the packet before
};

class SilkEncoderState {
 public:
  SilkEncoderState();
  SilkEncoderState(const SilkEncoderState&) = delete;
  SilkEncoderState& operator=(const SilkEncoderState&) = delete;

 private:
  friend int32_t SKP_Silk_SDK_InitEncoder(SilkEncoderState*, SKP_SILK_SDK_EncControlStruct*);
  friend int32_t SKP_Silk_SDK_Encode(SilkEncoderState*, const SKP_SILK_SDK_EncControlStruct*,
                                     const int16_t*, int32_t, uint8_t*, int16_t*);
  OpusEncoder* Coder();
  int32_t Apply(const SKP_SILK_SDK_EncControlStruct& control);

  std::vector<uint64_t> storage_;  // the coder's memory, 8-byte aligned
  SKP_SILK_SDK_EncControlStruct applied_{};
  bool configured_ = false;
  int32_t gathered_ = 0;  // samples of the packet being gathered
  int16_t pcm_[kSilkMaxPacketSamples] = {};
};

class SilkDecoderState {
 public:
  SilkDecoderState();
  SilkDecoderState(const SilkDecoderState&) = delete;
  SilkDecoderState& operator=(const SilkDecoderState&) = delete;

  // The internal rate of the last packet in kHz: 8, 12 or 16; 24 until the first packet.
  int32_t InternalRateKHz() const { return internalRateKHz_; }

 private:
  friend int32_t SKP_Silk_SDK_InitDecoder(SilkDecoderState*);
  friend int32_t SKP_Silk_SDK_Decode(SilkDecoderState*, SKP_SILK_SDK_DecControlStruct*, int32_t,
                                     const uint8_t*, int32_t, int16_t*, int16_t*);
  OpusDecoder* Coder();

  std::vector<uint64_t> storage_;
  int32_t apiRateHz_ = 0;  // the rate the coder was set up for; 0 = not yet
  int32_t internalRateKHz_ = 0;
  int32_t frames_ = 0;     // decoded frames of the current packet
  int32_t nextFrame_ = 0;  // the next of them to hand out
  int32_t frameSamples_ = 0;
  int16_t pcm_[kSilkMaxPacketSamples] = {};
};

// Resets the encoder and fills `control` with the defaults: 24000 Hz API and internal rate,
// one frame a packet, 25000 bits/s, no loss, complexity 2, no in-band recovery, no DTX.
int32_t SKP_Silk_SDK_InitEncoder(SilkEncoderState* state, SKP_SILK_SDK_EncControlStruct* control);

// Takes `sampleCount` samples (a whole number of 10 ms at the API rate) into the packet being
// gathered. When the packet is complete it is coded into `out`, whose size the caller gives in
// `*byteCount`; `*byteCount` then holds the payload's length, or 0 while a packet is still
// being gathered (and for silence with DTX on). Non-zero means failure; nothing is written.
int32_t SKP_Silk_SDK_Encode(SilkEncoderState* state, const SKP_SILK_SDK_EncControlStruct* control,
                            const int16_t* samples, int32_t sampleCount, uint8_t* out,
                            int16_t* byteCount);

// Resets the decoder as a freshly made one (internal rate 24 kHz).
int32_t SKP_Silk_SDK_InitDecoder(SilkDecoderState* state);

// Writes one frame of 20 ms at control->API_sampleRate into `out`, whose room in samples the
// caller gives in `*sampleCount`; `*sampleCount` then holds the samples written. With `lost`
// set the frame is concealed and the payload is not read. Otherwise a new packet's first frame
// comes back, and while control->moreInternalDecoderFrames is above 0 each further call (with
// any payload) hands back the packet's next frame. A payload from
// SKP_Silk_SDK_search_for_LBRR gives the frame that the later packet's recovery data restores.
// Bytes behind the payload's own length are ignored. Non-zero means failure, with 0 samples.
int32_t SKP_Silk_SDK_Decode(SilkDecoderState* state, SKP_SILK_SDK_DecControlStruct* control,
                            int32_t lost, const uint8_t* payload, int32_t payloadBytes,
                            int16_t* out, int16_t* sampleCount);

// For a frame lost before the packet `payload`: writes into `out` (room in `*outBytes`) a
// payload that makes the decoder restore that frame from this packet's in-band recovery data.
// `*outBytes` becomes its length, or 0 when the packet cannot serve (not a payload of this
// codec, a packet coded without recovery data, or no room). `packetBytes`, the whole packet's
// length, bounds the payload.
void SKP_Silk_SDK_search_for_LBRR(const uint8_t* payload, int32_t payloadBytes, int32_t packetBytes,
                                  uint8_t* out, int16_t* outBytes);
