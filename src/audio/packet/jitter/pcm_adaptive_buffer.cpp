/*
 * Turns unevenly arriving decoded frames into one frame per pull. PutDataToBufferFix collects
 * bytes in the write slot of a ring; GetDataFromBuffer passes the oldest slots through
 * ProcessFrame into the stretch buffer until that holds a frame, and otherwise turns to Conceal.
 * What is played also goes to the concealment history, so that a later gap continues from it.
 * UpdateBufferFilter closes the loop: it filters the level and sets the delay bounds by which
 * CheckBufferLevel picks the speed in later pulls. Init must come before SetFormat, since only
 * their combination sets setUp_, without which putting, pulling and updating return -1.
 */
#include "audio/packet/jitter/pcm_adaptive_buffer.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "audio/graph/log.h"
#include "audio/monitor/engine_stat.h"

namespace {

constexpr int kAcceleratePercent = 75;
constexpr int kDeceleratePercent = 150;
constexpr float kAccelerateScale = 1.33f;
constexpr float kDecelerateScale = 0.66f;
constexpr int kPiecesInARun = 5;
constexpr int kDropOnFullDivisor = 4;
constexpr int kStatisticsWindowSeconds = 60;
constexpr int kLongPacketMs = 50;
// Keeps the later product with the rate small: 60000 ms at 48000 Hz is 2880000 samples, well
// inside an int.
constexpr int64_t kMaxMinimumDelayMs = 60000;

// Search decimation and correlation step of the time-scale modification at a rate.
void DecimationFor(int rate, int& decimation, int& step) {
  // The listed rates all decimate to 8000 Hz: 16000 / 2, 32000 / 4, 48000 / 6. Any other rate is
  // searched undecimated.
  switch (rate) {
    case 16000:
      decimation = 2;
      step = 1;
      break;
    case 32000:
      decimation = 4;
      step = 2;
      break;
    case 48000:
      decimation = 6;
      step = 3;
      break;
    default:
      decimation = 1;
      step = 1;
      break;
  }
}

// The PCM bytes are little-endian 16-bit samples, as the processor keeps them: they move
// between byte buffers and sample arrays by plain copies.
static_assert(std::endian::native == std::endian::little);

// A byte pointer need not be aligned for int16_t, so the sample is copied out instead of read
// through a cast.
int16_t LoadSample(const uint8_t* p) {
  int16_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

void LoadSamples(const uint8_t* from, int16_t* to, int count) {
  std::memcpy(to, from, sizeof(int16_t) * static_cast<size_t>(count));
}

void StoreSamples(const int16_t* from, uint8_t* to, int count) {
  std::memcpy(to, from, sizeof(int16_t) * static_cast<size_t>(count));
}

}  // namespace

CJbmPcmAdaptiveBuffer::CJbmPcmAdaptiveBuffer(const IClock& clock) : clock_(clock) {
  // -1 marks an entry no report has filled; SetMinimumDelay does not relax the FEC delay while one
  // is left.
  for (auto& h : history_) h = {-1, -1};
}

// A refused size leaves the previous state untouched. The owner is kept as a plain pointer: it may
// be null, and otherwise must outlive its use here.
int CJbmPcmAdaptiveBuffer::Init(int frameBytes, IPcmBufferOwner* owner) {
  if (frameBytes < 1 || frameBytes % 2 != 0) return -1;  // whole 16-bit samples
  owner_ = owner;
  slotSize_ = frameBytes;
  // Half as many samples as bytes: frames of 640 bytes need 16 * 640 / 2 = 5120 samples for the
  // ring.
  frames_ = std::make_unique<int16_t[]>(static_cast<size_t>(kSlots) * frameBytes / 2);
  stretch_ = std::make_unique<int16_t[]>(static_cast<size_t>(kSlots) * frameBytes / 2);
  concealment_ = std::make_unique<PlcState>();
  peaks_ = std::make_unique<KeldJBM::DelayPeakDetector>(clock_);
  delays_ = std::make_unique<KeldJBM::DelayManager>(*peaks_);
  filter_.Reset();
  slots_ = {};
  read_ = write_ = full_ = 0;
  stretchBytes_ = stretchRead_ = 0;
  startUp_ = kStartUpPulls;
  for (auto& h : history_) h = {-1, -1};
  return 0;
}

void CJbmPcmAdaptiveBuffer::SetFormat(int channels, int rate, int frameMs) {
  // The channel count is a divisor throughout, so it is never allowed below 1.
  channels_ = std::max(channels, 1);
  rate_ = rate;
  frameMs_ = frameMs;
  if (!timeScale_) timeScale_ = std::make_unique<time_scale_state_t>();
  int decimation = 1;
  int step = 1;
  DecimationFor(rate, decimation, step);
  TimeScaleSetDecimation(timeScale_.get(), decimation, step);
  TimeScaleSetRate(timeScale_.get(), rate, channels_);
  if (rate != 48000) TimeScaleSetQuality(timeScale_.get(), 0.0f);
  timeScalePercent_ = 100;
  if (concealment_) PlcSetRate(concealment_.get(), rate);
  if (delays_) {
    delays_->Reset();
    // Init creates a new delay manager and Reset is called just above, so the frame length is
    // given again; at least 1, even for a format whose frame rounds to no samples.
    delays_->SetFrameSamples(std::max(FrameSamples(), 1));
  }
  setUp_ = frames_ != nullptr;
}

void CJbmPcmAdaptiveBuffer::Release() {
  frames_.reset();
  stretch_.reset();
  timeScale_.reset();
  concealment_.reset();
  // The delay manager was built on *peaks_, so it goes before the detector.
  delays_.reset();
  peaks_.reset();
  setUp_ = false;
}

// Seeds the level filter in frames times 256, the unit of the filtered level. At 16000 Hz with 20
// ms frames, 100 ms gives 100 * 256 * 16000 / (320 * 1000) = 1280, which is 5 frames. Call it
// after SetFormat; a format without samples per frame leaves the filter alone.
void CJbmPcmAdaptiveBuffer::SetInitialLevel(int ms) {
  const int frame = FrameSamples();
  if (frame > 0) {
    filter_.set_filtered_level(static_cast<int>(int64_t{ms} * 256 * rate_ / (frame * 1000LL)));
  }
}

// Counts samples per channel. A slot still being filled is not included. Three full 20 ms frames
// at 16000 Hz give 960, and 640 unread mono bytes in the stretch buffer add 320, in total 1280.
int CJbmPcmAdaptiveBuffer::BufferedSamples() const {
  // Only what the stretch buffer has not handed out yet.
  return full_ * rate_ / 1000 * frameMs_ + (stretch_bytes() / 2) / channels_;
}

// Successive calls may fill one slot piece by piece; it becomes playable when its last byte
// arrives. The concealed flag and the capture time of that completing call then stand for the
// whole slot. Bytes beyond the slot's end are not carried into the next slot, so a caller passes
// at most what completes the frame.
int CJbmPcmAdaptiveBuffer::PutDataToBufferFix(std::span<const uint8_t> pcm, bool concealed,
                                              uint64_t captureTs) {
  if (pcm.empty() || !setUp_) return -1;
  if (slots_[write_].full) {
    // Every slot is full: make room by dropping the oldest quarter.
    const int drop = full_ / kDropOnFullDivisor;
    // The write slot is full only when the ring has come round to the read slot, so the first
    // frame dropped here frees the very slot written below. Of 16 full frames, 4 go and 12 stay.
    for (int i = 0; i < drop; ++i) {
      slots_[read_] = Slot{};
      read_ = (read_ + 1) % kSlots;
      --full_;
    }
    stats_.discarded += static_cast<uint32_t>(drop * FrameSamples());
    KELD_LOG(kKeldInfo, " Buf is Full,Skip %d Frames\n", drop);
  }
  Slot& slot = slots_[write_];
  uint8_t* data = FrameBytes(write_);
  const int n = std::min<int>(static_cast<int>(pcm.size()), slotSize_ - slot.filled);
  std::memcpy(data + slot.filled, pcm.data(), static_cast<size_t>(n));
  slot.filled = static_cast<uint16_t>(slot.filled + n);
  if (slot.filled >= slotSize_) {
    slot.full = true;
    slot.concealed = concealed;
    slot.captureTs = captureTs;
    ++full_;
    write_ = (write_ + 1) % kSlots;
  }
  return full_;
}

// Levels and bounds are in 1/256 frames. With an upper bound of 1280 (5 frames), playout speeds up
// from 1280 once the start-up pulls are over, but during start-up only from 5120, so that the
// first fill is not played away. Speeding up also needs two full frames at the start of the pull,
// because a shortened frame alone cannot fill the output.
CJbmPcmAdaptiveBuffer::Action CJbmPcmAdaptiveBuffer::CheckBufferLevel(bool previousConcealed,
                                                                      int fullAtStart) {
  if (previousConcealed) return Action::kNormal;
  int lower = 0;
  int higher = 0;
  delays_->GetLevelBounds(&lower, &higher);
  // With retransmission on, slowing down starts later: a lower bound of 768 becomes 512.
  if (owner_ != nullptr && owner_->BufferOwnerState().arqEnabled) lower = lower * 2 / 3;
  const int level = filter_.filtered_level();
  if (fullAtStart >= 2 && ((level >= higher && startUp_ == 0) || level >= 4 * higher)) {
    return Action::kAccelerate;
  }
  if (level < lower) return Action::kDecelerate;
  return Action::kNormal;
}

// Appends the oldest slot, scaled or not, to the stretch buffer and frees it. The caller must have
// made sure that a slot is full and that the unread stretch bytes start at the front of the
// buffer.
void CJbmPcmAdaptiveBuffer::ProcessFrame(int fullAtStart, uint64_t* captureTs) {
  Slot& slot = slots_[read_];
  // The time scale reads the slot and writes the stretch buffer in place.
  const int16_t* in = frames_.get() + static_cast<size_t>(read_) * (slotSize_ / 2);
  // A concealed frame, and the one after it, play at normal speed whatever the level.
  const Action action = (!previousConcealed_ && !slot.concealed)
                            ? CheckBufferLevel(previousConcealed_, fullAtStart)
                            : Action::kNormal;
  const int percent = action == Action::kAccelerate   ? kAcceleratePercent
                      : action == Action::kDecelerate ? kDeceleratePercent
                                                      : 100;
  const float scale = action == Action::kAccelerate   ? kAccelerateScale
                      : action == Action::kDecelerate ? kDecelerateScale
                                                      : 1.0f;
  // Each run lasts only while successive frames bend the same way; the sums go on until taken.
  // Slowing adds the reciprocal, 1 / 0.66 = 1.52, so in both directions more bending gives a
  // larger value.
  if (scale > 1.0f) {
    breaks_.decelerationRun = 0;
    breaks_.accelerationSum += scale;
    breaks_.accelerationRun += scale;
  } else if (scale < 1.0f) {
    breaks_.accelerationRun = 0;
    breaks_.decelerationSum += 1.0f / scale;
    breaks_.decelerationRun += 1.0f / scale;
  } else {
    breaks_.accelerationRun = breaks_.decelerationRun = 0;
  }
  if (percent != timeScalePercent_) {
    TimeScaleSetPercent(timeScale_.get(), percent);
    timeScalePercent_ = percent;
  }
  const int samples = slot.filled / 2;
  // Less than a frame is left in the stretch buffer when a frame is scaled, and a frame
  // grows to at most twice its length: the 16 frames of room always hold it.
  int16_t* at = stretch_.get() + stretchBytes_ / 2;
  int outSamples = samples;
  if (TimeScaleProcess(timeScale_.get(), in, samples, channels_ * rate_ / 50, at, &outSamples) !=
      kTimeScaleOk) {
    // When scaling fails the frame is played at its own length, so no audio is lost and the counts
    // below see no change.
    std::memcpy(at, in, sizeof(int16_t) * samples);
    outSamples = samples;
  }
  stretchBytes_ += outSamples * 2;

  const int inPerChannel = samples / channels_;
  const int outPerChannel = outSamples / channels_;
  // Positive when audio was removed: 320 samples in and 240 out add 80. It sums over all frames of
  // one pull, and UpdateBufferFilter hands it to the level filter.
  stretchedSamples_ += inPerChannel - outPerChannel;
  if (slot.concealed) {
    stats_.fecConcealed += static_cast<uint32_t>(FrameSamples());
  } else if (captureTs != nullptr) {
    *captureTs = slot.captureTs;
  }
  // Capture time follows the change in length: 80 samples removed at 16000 Hz move it 5 ms on, and
  // 160 added move it 10 ms back. The step back is taken only when the stamp is larger than it,
  // since the unsigned value would wrap.
  if (inPerChannel > outPerChannel) {
    stats_.accelerated += static_cast<uint32_t>(inPerChannel - outPerChannel);
    if (captureTs != nullptr && *captureTs != 0) {
      *captureTs += static_cast<uint64_t>(inPerChannel - outPerChannel) * 1000 / rate_;
    }
  } else if (outPerChannel > inPerChannel) {
    const uint64_t back = static_cast<uint64_t>(outPerChannel - inPerChannel) * 1000 / rate_;
    stats_.expanded += static_cast<uint32_t>(outPerChannel - inPerChannel);
    if (captureTs != nullptr && *captureTs > back) *captureTs -= back;
  }
  // Must be read before the slot is cleared on the next line.
  previousConcealed_ = slot.concealed;
  slot = Slot{};
  read_ = (read_ + 1) % kSlots;
  --full_;
}

void CJbmPcmAdaptiveBuffer::PlayedToHistory(uint8_t* bytes, int samples) {
  // The concealment works on mono pieces of 10 ms.
  const int L = concealment_->p.piece;
  // A piece length of zero would keep the loop below from advancing.
  if (!concealment_->known || L <= 0) return;
  int16_t piece[kPlcMaxPiece];
  // Samples per channel. A 20 ms frame at 16000 Hz is 320, joined as two pieces of 160; a
  // remainder shorter than a piece is not joined.
  const int frames = samples / channels_;
  for (int start = 0; start + L <= frames; start += L) {
    const uint8_t* from = bytes + 2 * start * channels_;
    if (channels_ == 1) {
      LoadSamples(from, piece, L);
    } else if (channels_ == 2) {
      // The mean of the pair, truncated toward zero as the general loop does, without its
      // division by a count that the compiler cannot see.
      for (int i = 0; i < L; ++i) {
        piece[i] =
            static_cast<int16_t>((LoadSample(from + 4 * i) + LoadSample(from + 4 * i + 2)) / 2);
      }
    } else {
      for (int i = 0; i < L; ++i) {
        int sum = 0;
        for (int c = 0; c < channels_; ++c) sum += LoadSample(from + 2 * (i * channels_ + c));
        piece[i] = static_cast<int16_t>(sum / channels_);
      }
    }
    PlcJoin(concealment_.get(), std::span(piece, static_cast<size_t>(L)));
    // A mono stream plays what the join gives back: the concealment runs D samples behind,
    // so the played audio must too, or a loss would repeat its last D samples and a return
    // from concealment would skip the join's fade. A mix-down only feeds the history.
    if (channels_ == 1) StoreSamples(piece, bytes + 2 * start, L);
  }
}

// Writes 10 ms, the same mono piece to every channel. The piece starts as zeros, so without a
// known history the result is silence.
void CJbmPcmAdaptiveBuffer::ConcealPiece(int16_t* out) {
  const int L = rate_ * 10 / 1000;
  int16_t piece[kPlcMaxPiece] = {};
  if (concealment_->known)
    PlcGenerate(concealment_.get(), std::span(piece, static_cast<size_t>(L)));
  for (int i = 0; i < L; ++i) {
    for (int c = 0; c < channels_; ++c) out[i * channels_ + c] = piece[i];
  }
}

void CJbmPcmAdaptiveBuffer::CountConcealedPieces(int pieces, int inRow) {
  breaks_.concealedPieces += pieces;
  breaks_.piecesInRow += inRow;
  // Both callers raise the run by one, so it cannot step over five, and a longer run, say of eight
  // pieces, still counts once. A pull served fully from the buffer sets the run back to zero.
  if (breaks_.piecesInRow == kPiecesInARun) ++breaks_.runsOfFive;
}

SpeechBreakValues CJbmPcmAdaptiveBuffer::TakeSpeechBreakValues() {
  const SpeechBreakValues taken = breaks_;
  // piecesInRow is left standing, so a run of concealed pieces that spans two takes can still
  // reach five.
  breaks_.accelerationSum = breaks_.decelerationSum = 0;
  breaks_.accelerationRun = breaks_.decelerationRun = 0;
  breaks_.concealedPieces = breaks_.runsOfFive = 0;
  return taken;
}

// Fills a pull the buffer could not serve. P is the bytes of 10 ms over all channels, 320 for
// 16000 Hz mono. With less than P left, the remainder is dropped and the whole frame is concealed.
// With 480 of 640 bytes left, the first 320 are played, the other 160 dropped, and the second 10
// ms concealed. After five such pulls in a row nothing more is synthesised, and the zeros written
// first are heard.
void CJbmPcmAdaptiveBuffer::Conceal(std::span<uint8_t> out) {
  std::memset(out.data(), 0, out.size());
  const int L = rate_ * 10 / 1000;
  const int P = channels_ * L * 2;
  int16_t samples[2 * kPlcMaxPiece];
  auto store = [&](uint8_t* to) { StoreSamples(samples, to, channels_ * L); };
  if (stretchBytes_ - stretchRead_ < P) {
    stretchBytes_ = stretchRead_ = 0;
    if (concealedPulls_ < kMaxConcealedPulls) {
      const int pieces = static_cast<int>(out.size()) / P;
      for (int k = 0; k < pieces; ++k) {
        ConcealPiece(samples);
        store(out.data() + k * P);
        CountConcealedPieces(2, 1);
      }
      stats_.concealed += static_cast<uint32_t>(pieces * L);
    }
  } else {
    // Fits the output: this branch has at least P bytes left, and the pull came here because fewer
    // than a full frame were.
    std::memcpy(out.data(), StretchBytes() + stretchRead_, static_cast<size_t>(P));
    // Has to precede ConcealPiece, so that the synthesis continues from the audio just played.
    PlayedToHistory(out.data(), P / 2);
    stretchBytes_ = stretchRead_ = 0;
    if (concealedPulls_ < kMaxConcealedPulls && static_cast<int>(out.size()) >= 2 * P) {
      ConcealPiece(samples);
      store(out.data() + P);
      CountConcealedPieces(1, 1);
      stats_.concealed += static_cast<uint32_t>(L);
    }
  }
  // The time-scale history ends before the loss: scaling the next frame against it would
  // splice pre-loss audio in after the new frame's start. It plays as it is, like the frame
  // after a concealed one.
  previousConcealed_ = true;
  ++concealedPulls_;
}

// Serves from the stretch buffer first and scales new frames only when it runs short. If the
// left-over is enough, or only concealed slots are read, no new capture time is stored, so the
// caller should set a starting value.
int CJbmPcmAdaptiveBuffer::GetDataFromBuffer(std::span<uint8_t> out, uint64_t* captureTs) {
  if (!setUp_ || static_cast<int>(out.size()) != slotSize_) return -1;
  if (startUp_ > 0) --startUp_;
  stretchedSamples_ = 0;
  const int want = static_cast<int>(out.size());
  if (stretchBytes_ - stretchRead_ < want) {
    // The unread bytes move to the front because ProcessFrame appends behind them and relies on
    // the room there. Source and destination may overlap.
    std::memmove(StretchBytes(), StretchBytes() + stretchRead_,
                 static_cast<size_t>(stretchBytes_ - stretchRead_));
    stretchBytes_ -= stretchRead_;
    stretchRead_ = 0;
    // Held for the whole pull, as ProcessFrame lowers full_ each time. Say two frames of 640 bytes
    // are shortened to 480 each: the second is still judged with two frames, 640 of the 960 bytes
    // go out and 320 wait for the next pull.
    const int fullAtStart = full_;
    while (stretchBytes_ < want && full_ > 0) ProcessFrame(fullAtStart, captureTs);
  }
  if (stretchBytes_ - stretchRead_ >= want) {
    std::memcpy(out.data(), StretchBytes() + stretchRead_, static_cast<size_t>(want));
    stretchRead_ += want;
    concealedPulls_ = 0;
    breaks_.piecesInRow = 0;
    PlayedToHistory(out.data(), want / 2);
    return 0;
  }
  Conceal(out);
  return 1;
}

// Sets the lowest delay the manager may aim for: the largest of the time an FEC group spans, the
// retransmission delay and the owner's minimum. Four packets of 320 samples at 16000 Hz span 80
// ms.
void CJbmPcmAdaptiveBuffer::SetMinimumDelay(const PcmBufferOwnerState& o) {
  const int packetSamples = o.packetSamples > 0 ? o.packetSamples : FrameSamples();
  const int packetMs = static_cast<int>(int64_t{packetSamples} * 1000 / rate_);
  // Group and packet length come from the peer: in 64 bits, and no more than a bound can use.
  int fecMs = static_cast<int>(std::min<int64_t>(
      int64_t{std::max(o.fecGroup, 1)} * packetSamples * 1000 / rate_, kMaxMinimumDelayMs));
  if (packetMs > kLongPacketMs) {
    bool all = true;
    int largest = 0;
    for (const auto& h : history_) {
      if (h[0] < 0 || h[0] > 1) all = false;
      largest = std::max(largest, h[1]);
    }
    // For packets longer than 50 ms, 60 percent of the group's span, rounded to the nearest whole
    // packet, may be enough: 60 ms packets in groups of four span 240 ms, 60 percent is 144, and
    // (144 + 30) / 60 * 60 gives 120. It applies only if the last ten reports all had a parity of
    // 0 or 1 and their largest delay estimate, above zero, stayed below that value.
    const int r = packetMs > 0 ? (fecMs * 6 / 10 + packetMs / 2) / packetMs * packetMs : 0;
    if (all && largest > 0 && largest < r) fecMs = r;
  }
  const int minTarget = std::max(fecMs, o.maxArqDelayMs);
  minTargetMs_ = minTarget;
  const int minMs = std::max(minTarget, o.minDelayMs);
  delays_->SetMinDelaySamples(static_cast<int>(int64_t{minMs} * rate_ / 1000));
}

// Holds the highest retransmission delay seen while it exceeds the minimum delay. With a minimum
// of 80 ms and a maximum of 2000, measured delays of 300 and then 200 keep 300 held; a delay of 60
// ends the hold and sets the maximum back to 80. The estimate compared here dates from the last
// report.
void CJbmPcmAdaptiveBuffer::HoldArqPeak(const PcmBufferOwnerState& o) {
  if (o.maxArqDelayMs == 0) return;
  maxJitterMs_ = std::max(maxJitterMs_, o.arqDelayMs);
  int peak = 0;
  if (o.arqDelayMs <= estimationMs_ && estimationMs_ <= o.minDelayMs &&
      o.arqDelayMs <= o.minDelayMs) {
    peaks_->SetArq(false, 0);
    maxJitterMs_ = o.minDelayMs;
  } else if (o.arqDelayMs > o.minDelayMs) {
    peak = 1;
    peaks_->SetArq(true, std::min({o.maxDelayMs, maxJitterMs_, 2000}));
  } else {
    peak = 1;
    peaks_->SetArq(false, 0);
    maxJitterMs_ = o.minDelayMs;
  }
  const uint64_t now = clock_.NowMs();
  // Zero means not logged yet, so the first call logs at once.
  if (lastArqLog_ == 0 || now - lastArqLog_ >= static_cast<uint64_t>(kReportPeriodMs)) {
    lastArqLog_ = now;
    KELD_LOG(kKeldInfo,
             "JBM[K] Arq: %d, SetDelay: Min target: %d, ArqDelay: %d, Estimation: %d, "
             "MinDelayTh: %d, Peak: %d, MaxJitter: %d, MaxDelayTh: %d. \n",
             o.arqEnabled ? 1 : 0, minTargetMs_, o.arqDelayMs, estimationMs_, o.minDelayMs, peak,
             maxJitterMs_, o.maxDelayMs);
  }
}

void CJbmPcmAdaptiveBuffer::Report(const PcmBufferOwnerState& o, int level) {
  const int frame = FrameSamples();
  delays_->SetMaxDelaySamples(static_cast<int>(int64_t{o.maxDelayMs} * rate_ / 1000));
  estimationMs_ = static_cast<int>(int64_t{delays_->LeastRequiredDelaySamples()} * 1000 / rate_);
  // From 1/256 frames to milliseconds: 1280 with 320-sample frames at 16000 Hz is 100 ms.
  targetMs_ = static_cast<int>(int64_t{delays_->target_level()} * frame * 1000 / rate_ / 256);
  // Copied before the rates are taken, so the millisecond figures below rest on the counts as they
  // stood before that call.
  const KeldJBM::StatisticsCalculator counts = stats_;
  const auto rates = stats_.TakeRates();
  // The rates are fractions of 16384: 8192, a half, becomes 5000.
  auto per10000 = [](uint32_t q14) { return q14 * 10000 / 16384; };
  auto ms = [this](uint32_t samples) { return static_cast<int>(int64_t{samples} * 1000 / rate_); };
  const int filteredMs =
      static_cast<int>(int64_t{filter_.filtered_level()} * frame * 1000 / rate_ / 256);
  const int bufferMs = level * 1000 / rate_;
  const int acceleratedMs = ms(counts.accelerated);
  const int expandedMs = ms(counts.expanded);
  const int concealedMs = ms(counts.concealed + counts.fecConcealed);
  const int lostMs = ms(counts.lost);
  const JitterReport report{estimationMs_,
                            targetMs_,
                            bufferMs,
                            per10000(rates.accelerated),
                            per10000(rates.expanded),
                            per10000(rates.concealed + rates.fecConcealed),
                            per10000(rates.lost),
                            std::max(targetMs_, o.maxArqDelayMs)};
  // The first report after construction or ResetFilter is logged but not sent to the owner.
  if (reported_ && owner_ != nullptr) owner_->OnJitterReport(report);
  // Drops the oldest entry and puts the newest last; SetMinimumDelay looks at all ten.
  std::move(history_.begin() + 1, history_.end(), history_.begin());
  history_.back() = {o.fecParity, estimationMs_};
  if (!reported_) {
    KELD_LOG(kKeldInfo,
             "JBM[K] BufferStatistic: PeekFoud Least, Target, Filter, Buffer, Acce, Preem, PLC, "
             "Loss, Rate, FEC, nLastCountPktNum\n");
  }
  const int peakFound = peaks_->peak_found() ? 1 : 0;
  KELD_LOG(kKeldWarning,
           "JBM[%d]UID[%llu] BufferStatistic: %d, %d, %d, %d, %d, %d, %d, %d, %d, [%d|%d|%d|%d], "
           "[%d|%d]\n",
           concealedMs > 0 ? 1 : 0, static_cast<unsigned long long>(o.sender), peakFound,
           estimationMs_, targetMs_, filteredMs, bufferMs, acceleratedMs, expandedMs, concealedMs,
           lostMs, static_cast<int>(report.accelerationRate),
           static_cast<int>(report.expansionRate), static_cast<int>(report.concealmentRate),
           static_cast<int>(report.lossRate), o.fecGroup, receivedPackets_);
  if (CKELDEngineStat* stat = CKELDEngineStat::GetInstance()) {
    const int32_t block[] = {peakFound,     estimationMs_, targetMs_,   filteredMs, bufferMs,
                             acceleratedMs, expandedMs,    concealedMs, lostMs};
    std::copy(std::begin(block), std::end(block), stat->facts.jitter);
    stat->facts.jitterFec = o.fecGroup;
  }
  reported_ = true;
  lastReport_ = clock_.NowMs();
  receivedPackets_ = 0;
}

// Meant to run once after each pull: a second call would give the filter the same stretched
// samples again and count the elapsed time twice. queuedSamples is what waits undecoded, per
// channel, and is added to the decoded audio held here.
int CJbmPcmAdaptiveBuffer::UpdateBufferFilter(int queuedSamples) {
  if (!setUp_) return -1;
  const PcmBufferOwnerState o =
      owner_ != nullptr ? owner_->BufferOwnerState() : PcmBufferOwnerState{};
  const int frame = std::max(FrameSamples(), 1);
  const int level = queuedSamples + BufferedSamples();
  delays_->AdvanceTime(frame);
  stats_.elapsed += static_cast<uint32_t>(frame);
  // At 16000 Hz the window ends after 960000 samples. The lost and discarded counts restart
  // together with the elapsed time they are measured against.
  if (stats_.elapsed > static_cast<uint32_t>(rate_ * kStatisticsWindowSeconds)) {
    stats_.lost = stats_.discarded = stats_.elapsed = 0;
  }
  filter_.SetSmoothingForTarget(delays_->base_target_level());
  // The filter takes whole frames: a level of 960 samples with 320 per frame counts as 3.
  filter_.Filter(level / frame, stretchedSamples_, frame);
  SetMinimumDelay(o);
  HoldArqPeak(o);
  const int filteredMs =
      static_cast<int>(int64_t{filter_.filtered_level()} * frame * 1000 / rate_ / 256);
  if (owner_ != nullptr) owner_->OnPlayoutDelayMs(o.decoderDelayMs + filteredMs);
  if (!reported_ || clock_.NowMs() - lastReport_ >= static_cast<uint64_t>(kReportPeriodMs)) {
    Report(o, level);
  }
  return 0;
}

// Drops the audio only; the format, the level filter, the statistics and the concealment history
// stay.
void CJbmPcmAdaptiveBuffer::ResetFrames() {
  slots_ = {};
  read_ = write_ = full_ = 0;
  stretchBytes_ = stretchRead_ = 0;
}

// Starts the delay estimate and level afresh but keeps buffered frames, as well as the lost and
// discarded counts. The null checks allow a call before Init or after Release.
void CJbmPcmAdaptiveBuffer::ResetFilter() {
  stats_.expanded = stats_.accelerated = stats_.fecConcealed = stats_.concealed = 0;
  if (delays_) delays_->Reset();
  if (delays_) delays_->SetFrameSamples(std::max(FrameSamples(), 1));
  filter_.Reset();
  if (CKELDEngineStat* stat = CKELDEngineStat::GetInstance()) {
    std::fill(std::begin(stat->facts.jitter), std::end(stat->facts.jitter), 0);
    stat->facts.jitterFec = 0;
  }
  // Makes the next update report at once instead of waiting out the 4 s period.
  reported_ = false;
  lastReport_ = 0;
  receivedPackets_ = 0;
}
