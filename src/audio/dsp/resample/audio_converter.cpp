/*
 * Converts PCM blocks through a function pointer that SetFormat picks for the format pair: plain
 * copy, channels alone, rate alone, or both in either order. The two-stage paths cut the input
 * into steps and pass each through c->fifo, while the rate stage keeps surplus output in its own
 * carry FIFOs, so a call may return audio from an earlier one. Init has to come first, then
 * SetFormat, then an optional Prime before the first real block; Reset frees what the stages own.
 */
#include "audio/dsp/resample/audio_converter.h"

#include <algorithm>
#include <cstring>

#include "platform/object/object.h"

namespace {

constexpr uint32_t kDefaultRateHz = 8000;
constexpr uint32_t kFramesPerSecondOf20Ms = 50;
constexpr uint32_t kMissing = static_cast<uint32_t>(-1);

inline int16_t* Samples(ByteFifo& fifo) { return reinterpret_cast<int16_t*>(fifo.data); }
// Writers append at data + fill while readers start at data, so unread bytes must begin at data
// again after each consume. Fill has to stay even for the int16_t view.
inline int16_t* Tail(ByteFifo& fifo) { return reinterpret_cast<int16_t*>(fifo.data + fifo.fill); }

// ---- rate stage ----

uint32_t RateCopy(RateConverter*, const int16_t* in, uint32_t inBytes, int16_t* out,
                  uint32_t outCapacity) {
  if (!in || !out) return 0;
  const uint32_t bytes = std::min(inBytes, outCapacity);
  std::memmove(out, in, bytes);
  return bytes;
}

// Resamples `samples` mono samples into the carry FIFO, as far as it has room.
// Returns the samples consumed.
uint32_t ResampleIntoCarry(RateConverter* s, IntResampler* r, const int16_t* in, uint32_t samples,
                           ByteFifo& carry) {
  // Both counts are limits going into the resampler and the amounts really used and produced
  // coming out.
  uint32_t inCount = samples;
  uint32_t outCount = ByteFifo_Room(&carry) / 2;
  if (inCount == 0 || outCount == 0) return 0;
  IntResampler_Process(r, in, s->inRate, &inCount, Tail(carry), s->outRate, &outCount);
  ByteFifo_Commit(&carry, outCount * 2);
  return inCount;
}

// New output is appended behind what an earlier call left in outLeft, and the front is drained
// first, so the order of samples is kept. An empty input block still drains the carry.
uint32_t RateMono(RateConverter* s, const int16_t* in, uint32_t inBytes, int16_t* out,
                  uint32_t outCapacity) {
  IntResampler* r = s->resampler[0];
  if (!r || !in || !out) return 0;
  const uint32_t samples = inBytes / 2;
  // Rounded down to whole samples: a capacity of 961 bytes gives 960, so written stays even.
  const uint32_t room = outCapacity / 2 * 2;
  uint32_t consumed = 0, written = 0;
  for (;;) {
    const uint32_t taken = ResampleIntoCarry(s, r, in + consumed, samples - consumed, s->outLeft);
    consumed += taken;
    const uint32_t drained = std::min(s->outLeft.fill, room - written);
    std::memcpy(reinterpret_cast<uint8_t*>(out) + written, s->outLeft.data, drained);
    ByteFifo_Consume(&s->outLeft, drained);
    written += drained;
    // Stops when the input is used up and drained, or when neither the carry nor the output
    // has room left (then the rest of this block is dropped rather than written out of bounds).
    if (taken == 0 && drained == 0) break;
  }
  return written;
}

uint32_t RateStereo(RateConverter* s, const int16_t* in, uint32_t inBytes, int16_t* out,
                    uint32_t outCapacity) {
  IntResampler* left = s->resampler[0];
  IntResampler* right = s->resampler[1];
  if (!left || !right || !in || !out) return 0;
  const uint32_t frames = inBytes / 4;
  // The limit is in samples per channel, which equals frames.
  const uint32_t chunkLimit = std::min(s->inLeft.capacity, s->inRight.capacity) / 2;
  const uint32_t roomFrames = outCapacity / 4;
  uint32_t done = 0, written = 0;
  for (;;) {
    uint32_t taken = 0;
    const uint32_t chunk = std::min(frames - done, chunkLimit);
    // Without room for a sample on both sides the resamplers are skipped; taken stays 0 and the
    // pass only drains, which may make room for the next one.
    if (chunk > 0 && ByteFifo_Room(&s->outLeft) >= 2 && ByteFifo_Room(&s->outRight) >= 2) {
      int16_t* l = Samples(s->inLeft);
      int16_t* r = Samples(s->inRight);
      for (uint32_t i = 0; i < chunk; ++i) {
        l[i] = in[2 * (done + i)];
        r[i] = in[2 * (done + i) + 1];
      }
      // Both resamplers have the same rates and have seen the same counts, so they consume
      // and produce alike.
      const uint32_t room = std::min(ByteFifo_Room(&s->outLeft), ByteFifo_Room(&s->outRight)) / 2;
      uint32_t inL = chunk, outL = room, inR = chunk, outR = room;
      IntResampler_Process(left, l, s->inRate, &inL, Tail(s->outLeft), s->outRate, &outL);
      IntResampler_Process(right, r, s->inRate, &inR, Tail(s->outRight), s->outRate, &outR);
      ByteFifo_Commit(&s->outLeft, outL * 2);
      ByteFifo_Commit(&s->outRight, outR * 2);
      // Only consumed frames advance done. The rest of the chunk is de-interleaved again in the
      // next pass, so inLeft and inRight carry nothing over.
      taken = std::min(inL, inR);
      done += taken;
    }
    // Only frames with both channels present are interleaved; this keeps left and right aligned.
    const uint32_t ready = std::min(s->outLeft.fill, s->outRight.fill) / 2;
    const uint32_t drained = std::min(ready, roomFrames - written / 4);
    const int16_t* l = Samples(s->outLeft);
    const int16_t* r = Samples(s->outRight);
    int16_t* o = out + written / 2;
    for (uint32_t i = 0; i < drained; ++i) {
      o[2 * i] = l[i];
      o[2 * i + 1] = r[i];
    }
    ByteFifo_Consume(&s->outLeft, drained * 2);
    ByteFifo_Consume(&s->outRight, drained * 2);
    written += drained * 4;
    if (taken == 0 && drained == 0) break;
  }
  return written;
}

// Reads the rates from the stage, so RateConverter_Setup has to store them first. An existing
// resampler is set up anew rather than replaced.
bool EnsureResampler(RateConverter* s, int index) {
  if (!s->resampler[index]) s->resampler[index] = IntResampler_Create();
  if (!s->resampler[index]) return false;
  IntResampler_Init(s->resampler[index], s->inRate, s->outRate);
  return true;
}

// ---- whole converter ----

uint32_t ConvertCopy(CAudioConverter*, const int16_t* in, uint32_t inBytes, int16_t* out,
                     uint32_t outCapacity) {
  if (!in || !out) return kMissing;
  const uint32_t bytes = std::min(inBytes, outCapacity);
  std::memmove(out, in, bytes);
  return bytes;
}

// SetFormat and Reset spoil the magic when they retire the channel stage, so leftover function
// pointers are not called.
bool ChannelStageReady(const ChannelConverter& c) {
  return c.magic == kDspMagicValid && c.convertBlock && c.inputBytesFor && c.outputBytesFor;
}

// Rounds a byte count down to whole frames.
inline uint32_t WholeFrames(uint32_t bytes, int32_t channels) {
  // The frame size is the divisor, so channels must not be 0. With 2 channels, 10 bytes become 8.
  const uint32_t frame = static_cast<uint32_t>(channels) * 2;
  return bytes / frame * frame;
}

uint32_t ConvertChannelsOnly(CAudioConverter* c, const int16_t* in, uint32_t inBytes, int16_t* out,
                             uint32_t outCapacity) {
  if (!in || !out) return kMissing;
  const ChannelConverter& cs = c->channelStage;
  if (!ChannelStageReady(cs)) return kMissing;
  // This path has no FIFO: input is cut to what the output can hold, and the remainder of the
  // block is dropped. From mono to stereo, 1920 bytes of room take 960 bytes of input.
  if (cs.outputBytesFor(inBytes) > outCapacity) {
    inBytes = WholeFrames(cs.inputBytesFor(outCapacity), c->inChannels);
  }
  return cs.convertBlock(in, out, inBytes);
}

uint32_t ConvertRateOnly(CAudioConverter* c, const int16_t* in, uint32_t inBytes, int16_t* out,
                         uint32_t outCapacity) {
  if (!in || !out) return kMissing;
  return c->rateStage.process(&c->rateStage, in, inBytes, out, outCapacity);
}

// Input frames per step of a two-stage path: what the rate stage turns into at most half of
// its carry, so a step never overflows it even when the output has no room.
uint32_t StepFrames(const CAudioConverter* c) {
  const uint64_t carrySamples = kRateStageFifoBytes / 2 / 2;
  // From 8000 to 48000 Hz, 2400 * 8000 / 48000 = 400 frames, which become 2400 samples, half of
  // the 4800 the carry holds. The minimum of 1 keeps an extreme ratio from giving a step of 0,
  // which would end the callers' loops with input left.
  const uint64_t frames = carrySamples * c->inRate / c->outRate;
  return static_cast<uint32_t>(std::max<uint64_t>(frames, 1));
}

// Upmix after resampling: audio that did not fit the output stays in the FIFO.
uint32_t ConvertRateThenChannels(CAudioConverter* c, const int16_t* in, uint32_t inBytes,
                                 int16_t* out, uint32_t outCapacity) {
  if (!in || !out) return kMissing;
  const ChannelConverter& cs = c->channelStage;
  if (!ChannelStageReady(cs)) return kMissing;
  const uint32_t frameBytes = static_cast<uint32_t>(c->rateChannels) * 2;
  const uint32_t stepBytes = StepFrames(c) * frameBytes;
  uint32_t pos = 0, written = 0;
  inBytes = WholeFrames(inBytes, c->rateChannels);
  for (;;) {
    // Steps go on after the output is full: m is then 0, but input still moves into the FIFO and
    // the carry. Once the input is used up, passes with step 0 drain what is held.
    const uint32_t step = std::min(inBytes - pos, stepBytes);
    const uint32_t r = c->rateStage.process(&c->rateStage, in + pos / 2, step, Tail(c->fifo),
                                            WholeFrames(ByteFifo_Room(&c->fifo), c->rateChannels));
    ByteFifo_Commit(&c->fifo, r);
    pos += step;
    const uint32_t m = WholeFrames(std::min(c->fifo.fill, cs.inputBytesFor(outCapacity - written)),
                                   c->rateChannels);
    written += cs.convertBlock(Samples(c->fifo), out + written / 2, m);
    ByteFifo_Consume(&c->fifo, m);
    if (step == 0 && m == 0) break;
  }
  return written;
}

// Downmix before resampling.
uint32_t ConvertChannelsThenRate(CAudioConverter* c, const int16_t* in, uint32_t inBytes,
                                 int16_t* out, uint32_t outCapacity) {
  if (!in || !out) return kMissing;
  const ChannelConverter& cs = c->channelStage;
  if (!ChannelStageReady(cs)) return kMissing;
  const uint32_t stepBytes = StepFrames(c) * static_cast<uint32_t>(c->inChannels) * 2;
  uint32_t pos = 0, written = 0;
  inBytes = WholeFrames(inBytes, c->inChannels);
  for (;;) {
    uint32_t step = std::min(inBytes - pos, stepBytes);
    // The FIFO is empty here, yet a large step may not fit. From 48000 Hz stereo to 8000 Hz mono a
    // step is 14400 frames, or 28800 bytes after the downmix; with 19200 bytes of room it shrinks
    // to 9600 frames.
    if (cs.outputBytesFor(step) > ByteFifo_Room(&c->fifo)) {
      step = WholeFrames(cs.inputBytesFor(ByteFifo_Room(&c->fifo)), c->inChannels);
    }
    ByteFifo_Commit(&c->fifo, cs.convertBlock(in + pos / 2, Tail(c->fifo), step));
    pos += step;
    const uint32_t r = c->rateStage.process(&c->rateStage, Samples(c->fifo), c->fifo.fill,
                                            out + written / 2, outCapacity - written);
    // The rate stage was offered the whole FIFO and keeps its surplus as resampled audio. Samples
    // it could not take, with both output and carry full, are dropped here.
    c->fifo.fill = 0;
    written += r;
    if (step == 0 && r == 0) break;
  }
  return written;
}

}  // namespace

RateConverter* RateConverter_Init(RateConverter* s) {
  // Clears the pointers without freeing them, so a stage in use needs RateConverter_Reset first.
  std::memset(s, 0, sizeof(*s));
  s->inRate = kDefaultRateHz;
  s->outRate = kDefaultRateHz;
  s->channels = 1;
  ByteFifo_Alloc(&s->inLeft, kRateStageFifoBytes);
  ByteFifo_Alloc(&s->inRight, kRateStageFifoBytes);
  ByteFifo_Alloc(&s->outLeft, kRateStageFifoBytes);
  ByteFifo_Alloc(&s->outRight, kRateStageFifoBytes);
  s->process = RateCopy;
  return s;
}

uint32_t RateConverter_Setup(RateConverter* s, int32_t channels, uint32_t inRate,
                             uint32_t outRate) {
  s->channels = channels;
  s->inRate = inRate;
  s->outRate = outRate;
  if (inRate == outRate) {
    s->process = RateCopy;
    return 0;
  }
  if (channels != 1 && channels != 2) {
    s->process = RateCopy;
    return static_cast<uint32_t>(-1);
  }
  for (int i = 0; i < channels; ++i) {
    if (!EnsureResampler(s, i)) {
      s->process = RateCopy;
      return kDspOutOfMemory;
    }
  }
  // Chosen only once every channel has its resampler; the early returns above leave RateCopy
  // instead.
  s->process = channels == 1 ? RateMono : RateStereo;
  // Audio left from the previous format must not come out in the new one.
  s->inLeft.fill = s->inRight.fill = s->outLeft.fill = s->outRight.fill = 0;
  return 0;
}

void RateConverter_Reset(RateConverter* s) {
  for (IntResampler*& r : s->resampler) {
    IntResampler_Destroy(r);
    // The process pointer is not changed here; RateMono and RateStereo find the null and return 0.
    r = nullptr;
  }
  ByteFifo_Free(&s->inLeft);
  ByteFifo_Free(&s->inRight);
  ByteFifo_Free(&s->outLeft);
  ByteFifo_Free(&s->outRight);
}

CAudioConverter* CAudioConverter::Init(void* memory) {
  auto* c = static_cast<CAudioConverter*>(memory);
  std::memset(c, 0, sizeof(*c));
  RateConverter_Init(&c->rateStage);
  ByteFifo_Alloc(&c->fifo, kConverterFifoBytes);
  c->convert = ConvertCopy;
  return c;
}

int32_t CAudioConverter::SetFormat(CAudioConverter* c, uint32_t inRate, int32_t inChannels,
                                   uint32_t outRate, int32_t outChannels) {
  // Returning early also keeps audio held in the FIFOs, so repeating the call for each block does
  // not disturb the stream.
  if (c->inRate == inRate && c->inChannels == inChannels && c->outRate == outRate &&
      c->outChannels == outChannels) {
    return 0;
  }
  const bool rateChange = inRate != outRate;
  // Stereo 48000 to mono 16000 mixes down first; mono 16000 to stereo 48000 resamples first. With
  // equal rates, a change of channels in either direction counts as channelsAfter.
  const bool channelsFirst = rateChange && inChannels > outChannels;
  const bool channelsAfter = inChannels != outChannels && !channelsFirst;

  if (c->rateActive) {
    for (IntResampler* r : c->rateStage.resampler) {
      // Runs with the rates the stage still holds, before the new ones are stored. The resamplers
      // are kept for a later format.
      if (r) IntResampler_Init(r, c->rateStage.inRate, c->rateStage.outRate);
    }
    c->rateActive = 0;
  }
  if (c->channelsFirst || c->channelsAfter) {
    c->channelStage.magic = kDspMagicInvalid;
    c->channelsFirst = 0;
    c->channelsAfter = 0;
  }
  c->inRate = inRate;
  c->inChannels = inChannels;
  c->outRate = outRate;
  c->outChannels = outChannels;
  c->channelsFirst = channelsFirst;
  c->channelsAfter = channelsAfter;
  // Picks the smaller count: without a downmix first, inChannels is no larger than outChannels
  // whenever the rates differ.
  c->rateChannels = channelsFirst ? outChannels : inChannels;
  c->rateActive = rateChange;
  if (rateChange) RateConverter_Setup(&c->rateStage, c->rateChannels, inRate, outRate);
  if (channelsFirst || channelsAfter) {
    ChannelConverter_Init(&c->channelStage, inChannels, outChannels);
  }
  // Held samples have the old rate and layout.
  c->fifo.fill = 0;
  if (!rateChange) {
    c->convert = inChannels == outChannels ? ConvertCopy : ConvertChannelsOnly;
  } else if (inChannels == outChannels) {
    c->convert = ConvertRateOnly;
  } else {
    c->convert = channelsFirst ? ConvertChannelsThenRate : ConvertRateThenChannels;
  }
  return 0;
}

int32_t CAudioConverter::Prime(CAudioConverter* c) {
  if (!c->rateActive) return 0;
  // For 48000 Hz stereo this is 48000 * 2 * 2 / 50 = 3840 bytes.
  const uint32_t inBytes =
      c->inRate * static_cast<uint32_t>(c->inChannels) * 2 / kFramesPerSecondOf20Ms;
  const uint32_t outBytes =
      c->outRate * static_cast<uint32_t>(c->outChannels) * 2 / kFramesPerSecondOf20Ms;
  auto* silence = static_cast<int16_t*>(VyraAlloc(inBytes));
  auto* scratch = static_cast<int16_t*>(VyraAlloc(outBytes));
  if (silence && scratch) {
    std::memset(silence, 0, inBytes);
    // The output is discarded, but whatever exceeds scratch stays in the carry and precedes the
    // next block. If an allocation failed, priming is skipped and the converter still works,
    // without the history.
    c->convert(c, silence, inBytes, scratch, outBytes);
  }
  VyraFree(silence);
  VyraFree(scratch);
  return 0;
}

int32_t CAudioConverter::Reset(CAudioConverter* c) {
  if (c->channelsFirst || c->channelsAfter) {
    c->channelStage.magic = kDspMagicInvalid;
    c->channelsFirst = 0;
    c->channelsAfter = 0;
  }
  // The stored formats are left as they were, so SetFormat with the same pair would return at once
  // and create no resamplers; that is why Init has to run before reuse.
  RateConverter_Reset(&c->rateStage);
  ByteFifo_Free(&c->fifo);
  return 0;
}

void ResamplerDestroy(CAudioConverter* c) {
  if (!c) return;
  CAudioConverter::Reset(c);
  VyraFree(c);
}
