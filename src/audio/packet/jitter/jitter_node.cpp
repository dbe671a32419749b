/*
 * Buffers one audio stream between packets that are pushed in and PCM frames that are pulled out.
 * ProcessInput follows the format, measures arrival delays and puts the packet into queue_;
 * ProcessOutput waits for an initial fill, then decodes queued packets into adaptive_ and takes
 * one frame from there. ResetJitter goes back to the state before a first packet, and the next
 * packet then rebuilds the decoder. lock_ guards the stream state, with paramLock_ and
 * decoderLock_ taken inside it; the delay settings are atomics that can be stored without it.
 */
#include "audio/packet/jitter/jitter_node.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "audio/dsp/kernels/pcm_measures.h"
#include "audio/graph/dump.h"
#include "audio/graph/engine_os.h"
#include "audio/graph/log.h"
#include "audio/graph/result.h"
#include "audio/monitor/engine_stat.h"
#include "audio/packet/format/packet_dump.h"

namespace {

constexpr uint32_t kDefaultMinDelayMs = 80;
constexpr uint32_t kDefaultInitialCapMs = 1600;
constexpr uint32_t kDefaultMaxDelayMs = 2000;
constexpr uint32_t kLargeFrameSamplesA = 2048;  // 0x100B
constexpr uint32_t kLargeFrameSamplesB = 1024;  // 0x100C
constexpr uint32_t kMinHistoryListMs = 20000;
constexpr uint32_t kArqJumpMs = 200;
constexpr uint32_t kArqHeadroomMs = 80;
constexpr const char* kFrameDumpMarker = "GETFRAME_DUMP.config";
constexpr const char* kFrameDumpFile = "plinth-getframe.pcm";
// 5001 entries. CalaMaxARQandDisOrderDepthDelay uses at most 5000 of them, which is 100 s of 20 ms
// packets.
constexpr uint32_t kMaxHistory = 100000 / 20 + 1;

// a after b, across the wrap of a packet header's sequence number.
bool After16(uint16_t a, uint16_t b) { return static_cast<int16_t>(a - b) > 0; }

// The one type a pin offers: the table's codec, in the format of the other side's type while
// that carries audio, else in the narrowband default.
int32_t OfferTypeLike(const CParStrmType& other, AVScopePtr<CParStrmType>* out) {
  const AudioFormat* f = other.GetAudioFormatPtr();
  const bool audio = other.GetCategory() == kStrmCatAudio && f->sampleRate > 0;
  return CreateAudioStrmType(out, kStrmTypeSilk, audio ? f->sampleRate : 8000,
                             audio ? f->channels : 1, audio ? f->bitsPerSample : 16,
                             kFrame20msUnits, 0);
}

}  // namespace

CJitter::CJitter(const IClock& clock)
    : CXFormParserBase("jitter"),
      clock_(clock),
      firstPacketMs_(static_cast<uint32_t>(clock.NowMs())),
      lastResetMs_(static_cast<uint32_t>(clock.NowMs())),
      delayHistory_(kMaxHistory) {}

CJitter::~CJitter() {
  if (dump_) std::fclose(dump_);
}

int32_t CJitter::EnumInStrmMode(uint32_t pin, uint32_t index, uint32_t* mode) {
  if (!mode) return keld::kNullPointer;
  if (pin != 0) return keld::kInvalidArgument;
  if (index != 0) return keld::kNoMoreItems;
  *mode = PAR_STRM_MODE_PUSH;
  return keld::kOk;
}

int32_t CJitter::EnumOutStrmMode(uint32_t pin, uint32_t index, uint32_t* mode) {
  if (!mode) return keld::kNullPointer;
  if (pin != 0) return keld::kInvalidArgument;
  if (index != 0) return keld::kNoMoreItems;
  *mode = PAR_STRM_MODE_PULL;
  return keld::kOk;
}

// PAR_STRM_MODE_NONE is accepted besides the offered mode, but nothing is stored: the node works
// by push in and pull out whatever is set here.
int32_t CJitter::SetInStrmMode(uint32_t pin, uint32_t mode) {
  if (pin != 0) return keld::kInvalidArgument;
  return mode == PAR_STRM_MODE_PUSH || mode == PAR_STRM_MODE_NONE ? keld::kOk : keld::kGenericError;
}

int32_t CJitter::SetOutStrmMode(uint32_t pin, uint32_t mode) {
  if (pin != 0) return keld::kInvalidArgument;
  return mode == PAR_STRM_MODE_PULL || mode == PAR_STRM_MODE_NONE ? keld::kOk : keld::kGenericError;
}

int32_t CJitter::GetInAllocProps(uint32_t pin, AllocProps* out) {
  if (pin != 0) return keld::kInvalidArgument;
  if (!out) return keld::kNullPointer;
  *out = AllocProps{1, 512, 0};
  return keld::kOk;
}

// Sized for the largest decoded frame rather than the current one, because the format can change
// in mid-stream and ProcessOutput refuses a buffer that is smaller than a frame.
int32_t CJitter::GetOutAllocProps(uint32_t pin, AllocProps* out) {
  if (pin != 0) return keld::kInvalidArgument;
  if (!out) return keld::kNullPointer;
  *out = AllocProps{1, LargestDecodedFrameBytes(), 0};
  return keld::kOk;
}

// Both sides name a codec of the table; the PCM they carry is already decoded on the way out.
int32_t CJitter::EnumInputType(uint32_t index, AVScopePtr<CParStrmType>* out) {
  if (index != 0) return keld::kNoMoreItems;
  const CParStrmType* other = outputType();
  if (!other) {
    KELD_LOG(kKeldInfo, "CJitter::GetInputType CurrentOutType null ptr");
    return keld::kGenericError;
  }
  return OfferTypeLike(*other, out);
}

int32_t CJitter::EnumOutputType(uint32_t index, AVScopePtr<CParStrmType>* out) {
  if (index != 0) return keld::kNoMoreItems;
  const CParStrmType* other = inputType();
  if (!other) {
    KELD_LOG(kKeldInfo, "CJitter::GetOutputType CurrentInType null ptr");
    return keld::kGenericError;
  }
  return OfferTypeLike(*other, out);
}

// The other side's type object lives as long as the node; before that side is linked it is
// empty (not audio) and accepts anything, which lets the graph link the pins in either order.
static int32_t SameFormatAs(const CParStrmType* type, const CParStrmType* other) {
  if (other->GetCategory() != kStrmCatAudio || !type) return keld::kOk;
  const AudioFormat* a = type->GetAudioFormatPtr();
  const AudioFormat* b = other->GetAudioFormatPtr();
  // A rate of 0 stands for a format that is not filled in yet and matches anything. Past this
  // point rate, sample width and channels must all agree; the codec type is not compared.
  if (a->sampleRate == 0 || b->sampleRate == 0) return keld::kOk;
  return a->sampleRate == b->sampleRate && a->bitsPerSample == b->bitsPerSample &&
                 a->channels == b->channels
             ? keld::kOk
             : keld::kGenericError;
}

int32_t CJitter::CheckInputType(CParStrmType* type) {
  if (!outputType()) {
    KELD_LOG(kKeldInfo, "CJitter::CheckInputType CurrentOutType null ptr");
    return keld::kGenericError;
  }
  return SameFormatAs(type, outputType());
}

int32_t CJitter::CheckOutputType(CParStrmType* type) {
  if (!inputType()) {
    KELD_LOG(kKeldInfo, "CJitter::CheckOutputType CurrentInType null ptr");
    return keld::kGenericError;
  }
  return SameFormatAs(type, inputType());
}

// Stored without lock_, so it may be called while audio runs. InitialFillMs sees the new value at
// once, while this node hands it to the delay manager in OnFirstPacketQueued, so a change in
// mid-stream waits there for the next first packet.
void CJitter::SetMinDelayMs(uint32_t ms) { minDelayMs_.store(std::max(ms, kDefaultMinDelayMs)); }

void CJitter::SetDelayRange(uint32_t initialCapMs, uint32_t maxDelayMs, uint32_t third) {
  // One zero among the three replaces both delays, so 500, 0, 1 stores 1600 and 2000. The third
  // value has no other effect.
  if (initialCapMs == 0 || maxDelayMs == 0 || third == 0) {
    initialCapMs = kDefaultInitialCapMs;
    maxDelayMs = kDefaultMaxDelayMs;
  }
  initialCapMs_.store(initialCapMs);
  maxDelayMs_.store(maxDelayMs);
}

int32_t CJitter::SetKeldArqParam(const KeldArqParam* record) {
  if (!record) {
    KELD_LOG(kKeldInfo, "[ERROR][ARQNotify]:SetKeldArqParam error. \n");
    return -1;
  }
  // This is an inner lock: CalaMaxARQandDisOrderDepthDelay takes it while ProcessInput holds
  // lock_. Taking lock_ in this scope would reverse the order and could deadlock.
  ScopedLock hold(paramLock_);
  bool first = false, second = false;
  ApplyKeldArqParam(record, params_, &first, &second);
  if (first) {
    KELD_LOG(kKeldInfo,
             "[INFO][CJitter]: m_blArqEnable: %d, ulCurJitterVarTh: %d, ulCurAvgJitterTh: %d, "
             "ulJitterVarFactor: %d. \n",
             arqEnabled_.load() ? 1 : 0, static_cast<int>(params_.ulCurJitterVarTh),
             static_cast<int>(params_.ulCurAvgJitterTh),
             static_cast<int>(params_.ulJitterVarFactor));
  }
  if (second) {
    KELD_LOG(
        kKeldInfo,
        "[INFO][CJitter]: ulMaxArqDelayTh: %d, ulMaxArqRequestCnTh: %d, "
        "ulBigJitterHoldFactor: %d, ulNackPacketMissGapTh:%d, ulArqJitterListATh: %d, "
        "ulArqJitterListBTh: %d. \n",
        static_cast<int>(params_.ulMaxArqDelayTh), static_cast<int>(params_.ulMaxArqRequestCnTh),
        static_cast<int>(params_.ulBigJitterHoldFactor),
        static_cast<int>(params_.ulNackPacketMissGapTh),
        static_cast<int>(params_.ulArqJitterListATh), static_cast<int>(params_.ulArqJitterListBTh));
  }
  return 0;
}

int32_t CJitter::StartParser() {
  ScopedLock hold(lock_);
  started_ = true;
  // On a first start adaptive_ is still null here, which ResetJitter and BufferedMsLocked allow
  // for.
  ResetJitter("StartParser", true);
  // Must exist before the first packet is handled: ProcessInput drops packets without it, and
  // StartDecoder uses it with no check of its own.
  if (!adaptive_) adaptive_ = std::make_unique<CJbmPcmAdaptiveBuffer>(clock_);
  concealBuffer_ = CDatBuf::Create();
  if (DumpMarkerExists(kFrameDumpMarker) && !dump_) {
    char path[kDumpMarkerPathBytes];
    if (GetDumpFilePath(kFrameDumpFile, path, sizeof(path)))
      dump_ = engine_os::OpenFile(path, "wb");
    if (!dump_) KELD_LOG(kKeldInfo, "jitter open dump file mfwgetframe fail~ \n");
  }
  return keld::kOk;
}

int32_t CJitter::StopParser() {
  ScopedLock hold(lock_);
  started_ = false;
  ResetJitter("StopParser", true);
  {
    // Taken inside lock_, in the same order as in StartDecoder, DoDecodingPackets and
    // GetSpeechBreakInfo. Code that holds decoderLock_ must not ask for lock_.
    ScopedLock decoding(decoderLock_);
    decoder_.reset();
  }
  if (adaptive_) adaptive_->Release();
  adaptive_.reset();
  scratch_.clear();
  queue_.Clear();
  // With no row set, the first packet after a restart counts as a format change and builds a new
  // decoder.
  formatRow_ = -1;
  frameBytes_ = 0;
  formatBuffer_.reset();
  formatType_.reset();
  concealBuffer_.reset();
  fecBuffer_.reset();
  if (dump_) std::fclose(dump_);
  dump_ = nullptr;
  return keld::kOk;
}

// The caller holds lock_. With `full` the decoded frames go too; without it they stay in
// adaptive_, so the audio already decoded can still be played after the end of a stream. The
// decoder, frameBytes_ and rate_ are kept for that, and so is the delay history.
void CJitter::ResetJitter(const char* reason, bool full) {
  // Logged before anything is cleared, since the amount left is read from the queue and the
  // adaptive buffer.
  KELD_LOG(kKeldInfo, "[0x%p]ResetJitter sys:%d %s, reason: %s, left data: %d \n",
           static_cast<void*>(this), static_cast<int>(NowMs()), full ? "true" : "false", reason,
           static_cast<int>(BufferedMsLocked()));
  lastResetMs_ = NowMs();
  queue_.Clear();
  if (adaptive_ && full) adaptive_->ResetFrames();
  firstPacket_ = false;
  initialFillDone_ = false;
  peak_ = 0;
  bitRate_ = 0;
  sender_ = 0;
  if (adaptive_) adaptive_->ResetFilter();
  speechBreaks_ = 0;
  // Makes CheckDecFormatChange answer true for the next packet even if its format is the old one,
  // so that StartDecoder runs again.
  formatRow_ = -1;
  // The next packet has no predecessor: without this, its sequence number and time stamp would be
  // compared with those from before the reset and could pass for a long gap or a deep reordering.
  hasLast_ = false;
  lastCaptureIn_ = lastCaptureOut_ = 0;
  emptyPulls_ = 0;
}

// Adds the audio still packed in queue_ to the PCM in adaptive_, both in samples: 960 and 640 at
// 16000 Hz make 100 ms. The rate is 0 until a decoder has been started, which would otherwise be a
// division by zero. The caller holds lock_.
int32_t CJitter::BufferedMsLocked() const {
  if (rate_ == 0) return 0;
  const int64_t samples =
      static_cast<int64_t>(queue_.total_samples()) + (adaptive_ ? adaptive_->BufferedSamples() : 0);
  return static_cast<int32_t>(samples * 1000 / rate_);
}

int32_t CJitter::buffered_ms() {
  ScopedLock hold(lock_);
  return BufferedMsLocked();
}

bool CJitter::playing() {
  ScopedLock hold(lock_);
  return initialFillDone_;
}

// True tells FollowStream to call StartDecoder. That includes a format without a table row:
// formatRow_ is then -1, StartDecoder just tears the old decoder down, and each further packet of
// that format is looked up again. A buffer without a type answers false and is refused later in
// ProcessInput.
bool CJitter::CheckDecFormatChange(const CDatBuf* buffer) {
  const CParStrmType* type = buffer->strmType();
  if (!type) {
    KELD_LOG(kKeldInfo, "CJitter CheckDecFormatChange pStrmType null ptr");
    return false;
  }
  const AudioFormat* f = type->GetAudioFormatPtr();
  if (formatRow_ >= 0) {
    const DecoderRow& row = DecoderTable()[static_cast<size_t>(formatRow_)];
    if (row.type == type->GetType() && row.rateHz == f->sampleRate && row.channels == f->channels &&
        row.bitsPerSample == f->bitsPerSample) {
      return false;
    }
    KELD_LOG(kKeldInfo, " Jitter New Format: codec: %d samplereate:(%d,%d,%d)",
             static_cast<int>(type->GetType()), static_cast<int>(f->sampleRate),
             static_cast<int>(f->channels), static_cast<int>(f->bitsPerSample));
  } else {
    KELD_LOG(kKeldInfo, " Jitter New Format 1: codec: %d samplereate:(%d,%d,%d)",
             static_cast<int>(type->GetType()), static_cast<int>(f->sampleRate),
             static_cast<int>(f->channels), static_cast<int>(f->bitsPerSample));
  }
  formatRow_ = FindDecoderRow(type->GetType(), f->sampleRate, f->channels, f->bitsPerSample);
  if (formatRow_ >= 0) {
    KELD_LOG(kKeldInfo, "[Info] Jitter New Format: codec: %d samplereate:(%d,%d,%d)",
             static_cast<int>(type->GetType()), static_cast<int>(f->sampleRate),
             static_cast<int>(f->channels), static_cast<int>(f->bitsPerSample));
  } else {
    KELD_LOG(kKeldInfo, "[Info] Cannot find this Decoder,this codec = %d\n",
             static_cast<int>(type->GetType()));
  }
  return true;
}

// Called under lock_ after formatRow_ has been set. Everything of the old format goes first,
// including queued packets that the new decoder could not read. The row then supplies the rate,
// the channels and the frame size that the rest of the node computes with.
int32_t CJitter::StartDecoder(const CDatBuf* buffer) {
  ScopedLock decoding(decoderLock_);
  decoder_.reset();
  scratch_.clear();
  // Zero makes ProcessOutput answer without touching the decoder, so a stream without a usable row
  // yields no audio.
  frameBytes_ = 0;
  queue_.Clear();
  if (formatRow_ < 0) return keld::kOk;
  decoder_ = CreateDecoder(formatRow_);
  if (!decoder_) return keld::kOutOfMemory;
  const DecoderRow& row = DecoderTable()[static_cast<size_t>(formatRow_)];
  frameBytes_ = DecodedFrameBytes(formatRow_);
  rate_ = row.rateHz;
  channels_ = row.channels;
  CKELDEngineStat* stat = CKELDEngineStat::GetInstance();
  if (stat) {
    stat->onReportDecChannelFormat(sender_, static_cast<int32_t>(row.rateHz),
                                   static_cast<int32_t>(row.channels));
    stat->onReportDecCodecType(sender_, static_cast<int32_t>(row.type));
    const int32_t target = stat->GetTargetJitterMs(sender_);
    // A positive target from the statistics raises the first fill through InitialFillMs; otherwise
    // the earlier value stays.
    if (target > 0) targetJitterMs_ = static_cast<uint32_t>(target);
  }
  KELD_LOG(kKeldInfo, "[0x%p] jbm nInitMS: %d", static_cast<void*>(this),
           static_cast<int>(
               std::min(initialCapMs_.load(), std::max(minDelayMs_.load(), targetJitterMs_))));
  // The buffer is set up again from scratch, because its frame size depends on the format. `this`
  // is passed as the owner it works with.
  adaptive_->Release();
  if (adaptive_->Init(static_cast<int>(frameBytes_), this) != 0) return keld::kOutOfMemory;
  adaptive_->SetFormat(static_cast<int>(row.channels), static_cast<int>(row.rateHz),
                       static_cast<int>(kFrameMs));
  scratch_.assign(frameBytes_, 0);
  // A template for the output: ProcessOutput copies its properties into each buffer it fills and
  // attaches formatType_, so both must match the decoder's row.
  formatBuffer_ = CDatBuf::Create();
  if (!formatBuffer_) return keld::kOutOfMemory;
  buffer->CopyProperties(formatBuffer_.get());
  formatType_.reset();
  CreateAudioStrmType(&formatType_, row.type, row.rateHz, row.channels, row.bitsPerSample,
                      row.frameDuration, 0);
  formatBuffer_->SetStrmType(formatType_.get());
  return keld::kOk;
}

// Most refusals still answer kInputTaken: a packet that is dropped here is used up and need not be
// offered again. The order of the steps matters, because the format must be settled before samples
// and ms can be computed, and the arrival is measured before the queue decides whether it keeps
// the packet.
int32_t CJitter::ProcessInput(uint32_t pin, CDatBuf* buffer) {
  if (pin != 0) return keld::kInvalidArgument;
  ScopedLock hold(lock_);
  if (!started_ || !buffer || !adaptive_) return keld::kInputTaken;
  if (int32_t result = keld::kOk; StopsBeforeQueue(*buffer, &result)) return result;
  bool formatChanged = false;
  // Past this call there is a decoder and a frame size, so rate_ comes from a table row and can
  // serve as a divisor below.
  if (const int32_t r = FollowStream(buffer, &formatChanged); r != keld::kOk) return r;
  TakeSenderParams(*buffer);
  const CParStrmType* type = buffer->strmType();
  if (!type) {
    KELD_LOG(kKeldInfo, "Jitter ProcessInput, pStrm null ptr");
    return keld::kGenericError;
  }
  const uint32_t packetSamples = UpdatePacketSamples(*type, buffer->framesPerBuffer);
  const uint32_t packetMs = packetSamples * 1000 / rate_;
  // Arrivals are counted by the packet header's sequence number, which every road carries; the
  // transport's send sequence is there only with reliable UDP, and only feeds retransmission.
  const uint16_t sequence = buffer->sequence;
  const uint32_t timestamp = static_cast<uint32_t>(buffer->headerTimestamp);
  // Every frame is an arrival, also the later frames of a packet that share its sequence
  // number: each adds its delay to the history and its spacing to the delay manager, whose
  // histogram then sees that a packet of two frames leaves two frames' time to the next one.
  const bool longGap = IsLongGap(sequence, timestamp, packetMs);
  // This and IsLongGap compare the packet with its predecessor, so both have to run before the
  // last sequence number and time stamp are replaced.
  CalaMaxARQandDisOrderDepthDelay(arqDelayMs_, sequence, packetMs);
  lastSequence_ = sequence;
  hasLast_ = true;
  lastTimestamp_ = timestamp;
  // The packet at the jump is dropped, but it has already become the predecessor. The next one is
  // measured against it and passes if the stream simply goes on from there. Right after a reset or
  // with a new format the jump is expected, and the packet is kept.
  if (longGap && NowMs() - lastResetMs_ > kResetQuietMs && !formatChanged) {
    return keld::kInputTaken;
  }
  KeldJBM::DelayManager* delays = adaptive_->delay_manager();
  if (delays) delays->OnPacket(sequence, timestamp, static_cast<int>(rate_));
  adaptive_->CountReceivedPacket();
  // An entry spans all the audio its frame decodes to: one frame of a 40 ms packet holds two
  // 20 ms frames, and the next one's time stamp follows it on only by that whole span.
  const CJitterBuffer::AddResult added =
      queue_.AddToBuffer(buffer, timestamp, sequence, buffer->senderSeq, packetSamples,
                         buffer->captureTimeMs, static_cast<uint32_t>(BufferedMsLocked()));
  // The delay manager has counted the arrival by now, so a packet that the queue refuses still
  // shapes the target level.
  if (added != CJitterBuffer::kAdded) {
    adaptive_->CountDiscardedSamples(packetSamples);
    return keld::kInputTaken;
  }
  // Waits for a packet that was really queued, so that the start-up clock does not begin with one
  // that was refused.
  if (!firstPacket_) {
    OnFirstPacketQueued();
    firstPacket_ = true;
  }
  return keld::kInputTaken;
}

bool CJitter::StopsBeforeQueue(const CDatBuf& buffer, int32_t* result) {
  *result = keld::kInputTaken;
  // The end of a stream leaves the decoded frames to play out, whereas the device switch below
  // discards them too.
  if (buffer.flags & DBF_EOS) {
    ResetJitter("Receive DBF_EOS", false);
    return true;
  }
  if (CKELDEngineStat* stat = CKELDEngineStat::GetInstance(); stat && stat->HasResetJitter()) {
    // The output device was switched while receiving.
    ResetJitter("Switch Device NeedResetJitter", true);
    KELD_LOG(kKeldInfo, "%s %s\n", "CKELDEngineStat::HasResetJitter", "On");
    return true;
  }
  if (CKELDEngineStat* stat = CKELDEngineStat::GetInstance(); stat && !stat->ReceiveEnabled()) {
    *result = keld::kOk;  // the output device is being switched
    return true;
  }
  return false;
}

int32_t CJitter::FollowStream(CDatBuf* buffer, bool* formatChanged) {
  sender_ = buffer->userId;
  if (queue_.ts_gap_detect_count() >= kTsGapThreshold) {
    ResetJitter("m_oJB.TsGapDetectCnt() >= TIMESTAMP_GAP_THD", true);
    // ResetJitter has just set the sender to 0, and StartDecoder needs it for its reports.
    sender_ = buffer->userId;
  }
  if (CheckDecFormatChange(buffer)) {
    *formatChanged = true;
    const int32_t r = StartDecoder(buffer);
    if (r != keld::kOk) return r;
  }
  if (formatBuffer_) formatBuffer_->flags = buffer->flags;
  // Reached when the table has no row for the codec.
  if (!decoder_ || frameBytes_ == 0) {
    KELD_LOG(kKeldInfo, "jitter error param\n");
    return keld::kInvalidArgument;
  }
  return keld::kOk;
}

void CJitter::TakeSenderParams(const CDatBuf& buffer) {
  // Both numbers are needed for a usable group. A group of 4 with no parity is therefore stored as
  // 1 and 0, the values for no error correction.
  if (buffer.fec.groupSize != 0 && buffer.fec.parityCount != 0) {
    fecGroup_ = buffer.fec.groupSize & 0xFFFF;
    fecParity_ = buffer.fec.parityCount & 0xFFFF;
  } else {
    fecGroup_ = 1;
    fecParity_ = 0;
  }
  bitRate_ = buffer.fec.recvBitRate;
  arqDelayMs_ = buffer.fec.arqDelayMs;
}

uint32_t CJitter::UpdatePacketSamples(const CParStrmType& type, uint32_t framesPerBuffer) {
  uint32_t frameSamples = kFrameMs * rate_ / 1000;
  // A frame count of 0 is taken as 1. With kFrameMs at 20 and a rate of 16000, a frame has 320
  // samples and a packet of two frames 640. The two types below have a fixed length and ignore the
  // count.
  uint32_t packetSamples = std::max<uint32_t>(framesPerBuffer, 1) * frameSamples;
  if (type.GetType() == 0x100B) frameSamples = packetSamples = kLargeFrameSamplesA;
  if (type.GetType() == 0x100C) frameSamples = packetSamples = kLargeFrameSamplesB;
  KeldJBM::DelayManager* delays = adaptive_->delay_manager();
  // The setters also zero the manager's count of elapsed samples. Calling them for every packet
  // would wipe the time since the last arrival just before OnPacket measures it, so they run on a
  // change only.
  if (delays && (static_cast<uint32_t>(delays->packet_samples()) != packetSamples ||
                 static_cast<uint32_t>(delays->frame_samples()) != frameSamples)) {
    delays->SetPacketSamples(static_cast<int>(packetSamples));
    delays->SetFrameSamples(static_cast<int>(frameSamples));
  }
  packetSamples_ = packetSamples;
  return packetSamples;
}

// Tells whether the time stamp moved much further than the sequence number accounts for. From 5 to
// 7 with 20 ms packets 40 ms are expected; 16000 samples at 16000 Hz are 1000 ms, an excess of 960
// ms to hold against kGapLogMs. The absolute value makes a jump back in time count as well.
// Repeated and older sequence numbers are not judged.
bool CJitter::IsLongGap(uint16_t sequence, uint32_t timestamp, uint32_t packetMs) const {
  if (!hasLast_ || !After16(sequence, lastSequence_)) return false;
  const int64_t expected =
      static_cast<int64_t>(packetMs) * static_cast<uint16_t>(sequence - lastSequence_);
  const int64_t actual =
      static_cast<int64_t>(std::abs(static_cast<int32_t>(timestamp - lastTimestamp_))) * 1000 /
      rate_;
  if (actual - expected <= kGapLogMs) return false;
  KELD_LOG(kKeldInfo, "seq:(%d,%d), nRTPT:(%u,%u), nRTPTSGap: %d, GapTime:(%d,%d), gapTime: %d\n",
           static_cast<int>(lastSequence_), static_cast<int>(sequence), lastTimestamp_, timestamp,
           static_cast<int>(timestamp - lastTimestamp_), static_cast<int>(expected),
           static_cast<int>(actual), static_cast<int>(actual - expected));
  return true;
}

void CJitter::OnFirstPacketQueued() {
  // CheckInitDataEnough measures its longest wait from this moment.
  firstPacketMs_ = NowMs();
  KELD_LOG(kKeldInfo, "[CJitter]ReceiveFirstPacket clockTime: %u", firstPacketMs_);
  KeldJBM::DelayManager* delays = adaptive_->delay_manager();
  if (!arqEnabled_.load() || sender_ == 0 || !delays) return;
  // The maximum has to be set first: SetMinDelaySamples refuses a value above the maximum in
  // force, and the manager starts with 1024 samples, less than 80 ms at 16000 Hz.
  delays->SetMaxDelaySamples(static_cast<int>(int64_t{maxDelayMs_.load()} * rate_ / 1000));
  uint32_t minimum = minDelayMs_.load();
  // A target above the minimum takes its place, up to 2000 ms: 80 with a target of 300 gives 300
  // ms, or 4800 samples at 16000 Hz.
  if (targetJitterMs_ > minimum) minimum = std::min(kDefaultMaxDelayMs, targetJitterMs_);
  delays->SetMinDelaySamples(static_cast<int>(int64_t{minimum} * rate_ / 1000));
  KELD_LOG(kKeldInfo, "buff mindelay =%d maxdelay: %d, arqdealy: %d, target: %d. \r\n",
           static_cast<int>(minimum), static_cast<int>(maxDelayMs_.load()),
           static_cast<int>(maxArqDelayMs_), static_cast<int>(targetJitterMs_));
}

// Keeps maxArqDelayMs_ at the largest recent delay plus 80 ms of headroom. The delay of a packet
// is the greater of the one the sender reports and its own reordering depth in time: 17 after 20
// with 20 ms packets is 60 ms late. A depth beyond kMaxReorderMs counts as 0. Must run before
// lastSequence_ is updated.
void CJitter::CalaMaxARQandDisOrderDepthDelay(uint32_t arqDelayMs, uint16_t sequence,
                                              uint32_t packetMs) {
  uint32_t reorder = 0;
  if (hasLast_ && After16(lastSequence_, sequence)) {
    const uint64_t depth = static_cast<uint16_t>(lastSequence_ - sequence);
    reorder = depth * packetMs > kMaxReorderMs ? 0 : static_cast<uint32_t>(depth * packetMs);
  }
  // Without retransmission a zero is still pushed for each packet, so the window keeps moving and
  // old delays leave it.
  if (!arqEnabled_.load()) {
    reorder = 0;
    arqDelayMs = 0;
    maxArqDelayMs_ = 0;
  }
  uint32_t value = std::max(reorder, arqDelayMs);
  uint32_t listMs;
  {
    ScopedLock hold(paramLock_);
    listMs = std::max(params_.ulArqJitterListATh, kMinHistoryListMs);
  }
  // 20000 ms make 1000 entries of 20 ms or 500 of 40 ms. Trimming to one less leaves room for the
  // Push below, and the lower limit of 1 keeps the subtraction from wrapping.
  const size_t length = std::min<size_t>(listMs / (packetMs == 0 ? 20 : packetMs), kMaxHistory - 1);
  delayHistory_.TrimTo(std::max<size_t>(length, 1) - 1);
  // A jump enters the history cut down. With a maximum of 100, a delay of 600 is stored as 200,
  // which makes the maximum 280; a second one is stored as 430, giving 510; the third is within
  // 200 of that and is stored in full.
  if (value > kArqJumpMs && value > maxArqDelayMs_ + kArqJumpMs) {
    KELD_LOG(kKeldInfo,
             "Jitter new m_blArqEnable: %d, m_nMaxARQDelay:%d nDisOrderDelay:%d nArqDelayValue=%d "
             "lastrecv=%d curseq=%d, nListSize: %d.\n",
             arqEnabled_.load() ? 1 : 0, static_cast<int>(maxArqDelayMs_),
             static_cast<int>(reorder), static_cast<int>(arqDelayMs),
             static_cast<int>(lastSequence_), static_cast<int>(sequence),
             static_cast<int>(delayHistory_.size()));
    // One long retransmission raises the bound only step by step.
    value = maxArqDelayMs_ + (maxArqDelayMs_ < 160 ? 100 : 150);
  }
  delayHistory_.Push(value);
  maxArqDelayMs_ = delayHistory_.Max() + kArqHeadroomMs;
}

// Four fifths of the wanted delay: a target of 300 ms with a minimum of 80 and a cap of 1600 gives
// 240 ms. The cap wins over both others.
uint32_t CJitter::InitialFillMs() const {
  return std::min(initialCapMs_.load(), std::max(minDelayMs_.load(), targetJitterMs_)) * 4 / 5;
}

// Holds playout back until enough audio is there, or until the wait is too long: for a fill of 240
// ms that is 240 * 3 / 2 + 200 = 560 ms after the first packet, so a thin stream starts as well.
// Once true, it stays true until ResetJitter.
bool CJitter::CheckInitDataEnough() {
  if (initialFillDone_) return true;
  const uint32_t fill = InitialFillMs();
  const uint32_t buffered = static_cast<uint32_t>(std::max(BufferedMsLocked(), 0));
  const uint32_t waited = NowMs() - firstPacketMs_;
  if (buffered >= fill || waited >= fill * 3 / 2 + 200) {
    initialFillDone_ = true;
    // Starts the level control from what is really buffered, which after a timeout can be far
    // below the fill.
    adaptive_->SetInitialLevel(static_cast<int>(buffered));
    KELD_LOG(kKeldInfo, "[CJitter] %s:data enough, gap: %u, JB: %d, nInitMS: %d",
             "CheckInitDataEnough", waited, static_cast<int>(buffered), static_cast<int>(fill));
    return true;
  }
  return false;
}

// Called back by queue_.GetFromBuffer to rebuild a missing packet from the one after it. `into` is
// fecBuffer_, which is null if it could not be allocated; the answer is then false and nothing is
// written.
bool CJitter::Recover(CDatBuf* next, CDatBuf* into) {
  if (!decoder_ || !next || !next->data() || !into || !into->data()) return false;
  uint32_t size = 0;
  const std::span<const uint8_t> packet(next->data(), next->length());
  const std::span<uint8_t> out(into->data(), into->capacity());
  const int32_t r = decoder_->GetFec(packet, out, &size);
  // Checked before SetLength, so that the buffer is not given a length beyond its capacity.
  if (size == 0 || size > into->capacity()) return false;
  // A codec without a separate recovery packet decodes the next one's recovery data instead.
  fecRequest_ = r != 0;
  into->SetLength(size);
  into->flags = next->flags & ~DBF_CONCEAL;
  return true;
}

// Moves at most two packets per pull from queue_ through the decoder into adaptive_, and none
// while four full frames wait there. This bounds the work of a single pull and leaves the rest
// packed in the queue, where late packets can still find their place.
void CJitter::DoDecodingPackets() {
  if (adaptive_->full_count() >= 4) return;
  int decodeCalls = 0;
  while (decodeCalls < 2) {
    CJitterBuffer::Taken taken;
    // Tells the queue that adaptive_ has less than one frame to give, neither as a full frame nor
    // as stretched remainder.
    const bool dry =
        adaptive_->full_count() < 1 && adaptive_->stretch_bytes() < static_cast<int>(frameBytes_);
    const CJitterBuffer::GetResult r = queue_.GetFromBuffer(
        false, dry, fecBuffer_.get(),
        [this](CDatBuf* next, CDatBuf* into) { return Recover(next, into); }, &taken);
    if (r != CJitterBuffer::kPacket && r != CJitterBuffer::kConceal &&
        r != CJitterBuffer::kRebuilt) {
      return;
    }
    uint32_t capture = taken.captureTs;
    // Concealed or unstamped audio carries on with the last known capture time instead of jumping
    // to 0.
    if (capture == 0) {
      capture = lastCaptureIn_;
    } else {
      lastCaptureIn_ = capture;
    }
    if (taken.gapSamples) adaptive_->CountLostSamples(taken.gapSamples);
    // Loaded once into a local, so the check and the call below see the same pointer even if
    // another thread changes it in between.
    IJitterNackDelegate* nack = nack_.load();
    if (nack && arqEnabled_.load() && taken.sendSequence != 0) {
      // The queue's position is ahead of the listener by the frames still waiting in adaptive_.
      // With two of them at 16000 Hz and kFrameMs at 20, a time stamp of 16000 becomes 15360.
      const uint32_t played =
          queue_.last_taken_timestamp() -
          static_cast<uint32_t>(adaptive_->full_count()) * (kFrameMs * rate_ / 1000);
      nack->Decoded(taken.sendSequence, played, static_cast<uint32_t>(sender_ >> 32),
                    static_cast<uint32_t>(sender_));
    }
    CDatBuf* input = taken.buffer.get();
    bool fec = false;
    if (r != CJitterBuffer::kPacket) missingPackets_.fetch_add(1);
    if (r == CJitterBuffer::kConceal) {
      // An empty buffer with this flag stands in for the missing packet, so the decoder gets an
      // input for the lost time too.
      concealBuffer_->flags = DBF_CONCEAL;
      concealBuffer_->SetLength(0);
      concealBuffer_->framesPerBuffer = 1;
      concealBuffer_->sequence = 0;
      input = concealBuffer_.get();
    } else if (r == CJitterBuffer::kRebuilt) {
      input = fecBuffer_.get();
      // Set by Recover when the codec had no recovery packet of its own; fecBuffer_ is then
      // decoded for the recovery data inside it.
      fec = fecRequest_;
    }
    // Held from SetInput to the last GetFrame, so that other users of the decoder do not come
    // between a packet and its frames.
    ScopedLock decoding(decoderLock_);
    decoder_->SetInput(input);
    // A packet may hold several frames, and framesBuffered tells how many are still to come. The
    // bound ends the loop for a decoder that does not get to zero.
    for (int round = 0; round < kMaxDecodeRounds; ++round) {
      JitterFrameInfo info;
      info.fecRequest = fec;
      const int32_t n = decoder_->GetFrame(scratch_, info);
      if (n > 0) {
        const uint32_t delay = static_cast<uint32_t>(decoder_->GetDelay());
        if (CKELDEngineStat* stat = CKELDEngineStat::GetInstance()) {
          stat->onReportDecoderDelay(static_cast<int32_t>(delay));
        }
        // The capture time is moved back by the decoder's delay and the frames that follow. For
        // 5000 with a delay of 10 and 20 ms frames, the first of two frames gets 4970 and the
        // second 4990.
        adaptive_->PutDataToBufferFix(
            std::span<const uint8_t>(scratch_.data(), static_cast<size_t>(n)), info.lost,
            capture - (delay + kFrameMs * info.framesBuffered));
      }
      if (info.framesBuffered == 0) break;
      if (round == kMaxDecodeRounds - 1)
        KELD_LOG(kKeldInfo, "Decoding processing runs more than 5 times.");
    }
    fecRequest_ = false;
    ++decodeCalls;
  }
}

int32_t CJitter::ProcessOutput(uint32_t pin, CDatBuf* buffer) {
  if (pin != 0) return keld::kInvalidArgument;
  ScopedLock hold(lock_);
  if (!started_ || !adaptive_ || frameBytes_ == 0 || !buffer) {
    // Until a first packet is queued, the puller gets an empty buffer marked as end of stream, not
    // just a refusal.
    if (buffer && started_ && !firstPacket_) {
      buffer->flags = DBF_EOS;
      buffer->SetLength(0);
    }
    return keld::kNoMoreItems;
  }
  const bool adaptiveEmpty = adaptive_->BufferedSamples() == 0;
  // Decoded frames can outlast a reset that was not full; then the pull goes on and plays them
  // although no new packet has come.
  if (!firstPacket_ && adaptiveEmpty) {
    buffer->flags = DBF_EOS;
    buffer->SetLength(0);
    return keld::kNoMoreItems;
  }
  if (adaptiveEmpty && queue_.count() == 0) {
    // Counts pulls in a row that find both stages empty; a single one with data starts the count
    // again. The reset also clears firstPacket_, so later pulls answer with end of stream, and
    // playout has to fill up anew.
    if (++emptyPulls_ >= kEmptyPullsBeforeReset) {
      ResetJitter("m_nCountOfAllBufferIsEmpty >500ms ResetJitter", false);
      IJitterNackDelegate* nack = nack_.load();
      if (nack && arqEnabled_.load()) {
        KELD_LOG(kKeldInfo, "[Info] ResetNackCallBack UinHi: %u, UinLow: %u. \n",
                 static_cast<uint32_t>(sender_ >> 32), static_cast<uint32_t>(sender_));
        nack->ResetNack(static_cast<uint32_t>(sender_ >> 32), static_cast<uint32_t>(sender_));
      }
    }
    return keld::kNoMoreItems;
  }
  emptyPulls_ = 0;
  if (!CheckInitDataEnough()) {
    if (CKELDEngineStat* stat = CKELDEngineStat::GetInstance()) {
      // frameBytes_ is not 0 here, which StartDecoder sets after creating the decoder, so decoder_
      // can be used without a check.
      stat->onReportJitterDelay(static_cast<int32_t>(InitialFillMs()) + decoder_->GetDelay());
    }
    IJitterNackDelegate* nack = nack_.load();
    if (nack && arqEnabled_.load()) {
      // Nothing has been played yet, so the delegate is called with zero for both sequence and
      // time.
      nack->Decoded(0, 0, static_cast<uint32_t>(sender_ >> 32), static_cast<uint32_t>(sender_));
    }
    return keld::kNoMoreItems;
  }
  // Requested at the first pull that needs it and then reused. If the allocation fails, later
  // pulls try again, and until then lost packets cannot be rebuilt.
  if (!fecBuffer_ && notify()) notify()->AllocOutBuf(0, &fecBuffer_);
  DoDecodingPackets();
  // Runs after decoding, so the count of queued samples no longer includes the packets just moved
  // into adaptive_.
  adaptive_->UpdateBufferFilter(static_cast<int>(queue_.total_samples()));
  // Checked before a frame is taken out, so the decoded audio stays for the next pull.
  if (buffer->capacity() < frameBytes_) return keld::kGenericError;
  if (formatBuffer_) {
    // Copied before length, flag and sender are set below, so that these values of the current
    // frame prevail.
    formatBuffer_->CopyProperties(buffer);
    buffer->SetStrmType(formatType_.get());
  }
  uint64_t capture = 0;
  const std::span<uint8_t> out(buffer->data(), frameBytes_);
  const int got = adaptive_->GetDataFromBuffer(out, &capture);
  if (capture != 0) lastCaptureOut_ = static_cast<uint32_t>(capture);
  if (CKELDEngineStat* stat = CKELDEngineStat::GetInstance()) {
    stat->onReportPlayTimestamps(sender_, static_cast<uint32_t>(capture), NowMs());
  }
  // The buffer is handed on as a full frame in any case, so without data it has to be silence and
  // not leftover bytes.
  if (got < 0) std::memset(out.data(), 0, out.size());
  buffer->SetLength(frameBytes_);
  if (got == 1) {
    ++concealedRun_;
  } else {
    // A run of 10 or more concealed frames counts as one break, and does so when it ends: 12 in a
    // row add one, 9 add none.
    if (concealedRun_ >= 10) ++speechBreaks_;
    concealedRun_ = 0;
  }
  peak_ = std::max(peak_, Pcm16PeakMagnitude(out));
  if (dump_) std::fwrite(out.data(), 1, out.size(), dump_);
  buffer->flags |= DBF_USER_ID;
  buffer->userId = sender_;
  return keld::kOk;
}

// Reads sender_, decoder_ and other plain members without taking a lock, so the caller must
// already hold lock_.
PcmBufferOwnerState CJitter::BufferOwnerState() {
  PcmBufferOwnerState s;
  s.arqEnabled = arqEnabled_.load();
  s.minDelayMs = static_cast<int>(minDelayMs_.load());
  s.maxDelayMs = static_cast<int>(maxDelayMs_.load());
  s.maxArqDelayMs = s.arqEnabled ? static_cast<int>(maxArqDelayMs_) : 0;
  s.arqDelayMs = static_cast<int>(arqDelayMs_);
  s.fecGroup = static_cast<int>(fecGroup_);
  s.fecParity = static_cast<int>(fecParity_);
  s.packetSamples = static_cast<int>(packetSamples_);
  s.decoderDelayMs = decoder_ ? decoder_->GetDelay() : 0;
  s.sender = sender_;
  return s;
}

void CJitter::OnJitterReport(const JitterReport& report) {
  IParEventSink* sink = stats_.load();
  if (!sink || sender_ == 0) return;
  // The sink gets the address of the report, not a copy, so it must not keep it beyond the call.
  sink->OnEvent(kEventJitterReport, reinterpret_cast<uintptr_t>(&report),
                static_cast<uintptr_t>(sender_));
  if (CKELDEngineStat* stat = CKELDEngineStat::GetInstance()) {
    stat->onReportTargetJitterMs(sender_, report.targetJitterMs);
  }
}

void CJitter::OnPlayoutDelayMs(int ms) {
  CKELDEngineStat* stat = CKELDEngineStat::GetInstance();
  if (!stat) return;
  stat->onReportChannelJitterDelay(sender_, ms);
  // The delay of the channel is reported on each call, but listeners are told only when it
  // changes: 60, 60, 80 emits 60 once and then 80.
  if (ms == lastPlayoutDelayMs_) return;
  lastPlayoutDelayMs_ = ms;
  stat->playoutDelayChanged.Emit(ms);
}

// Reading also restarts: each call covers the time since the one before, so two independent
// callers would take values from each other. A null argument skips its half and leaves those
// counters running.
int32_t CJitter::GetSpeechBreakInfo(SpeechBreakInfo* info, DecoderStatsInfo* decoderInfo) {
  ScopedLock hold(lock_);
  if (info) {
    *info = SpeechBreakInfo{};
    info->breaks = speechBreaks_ + queue_.speech_breaks();
    info->userId = sender_;
    info->peak = peak_;
    info->bitRate = bitRate_;
    if (adaptive_) info->playout = adaptive_->TakeSpeechBreakValues();
    speechBreaks_ = 0;
    queue_.clear_speech_breaks();
    peak_ = 0;
  }
  if (decoderInfo) {
    *decoderInfo = DecoderStatsInfo{};
    // Taken inside lock_, and held over reading and ClearStats so that nothing is counted between
    // the two and lost.
    ScopedLock decoding(decoderLock_);
    if (decoder_) {
      decoderInfo->bursts = decoder_->GetBurstCount();
      decoderInfo->lostFrames = decoder_->GetLostFrames();
      decoderInfo->internalRate = decoder_->GetInternalRate();
      decoder_->ClearStats();
    }
  }
  return 0;
}
