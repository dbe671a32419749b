#include "audio/packet/send/header_writer.h"

#include <algorithm>

#include "audio/graph/log.h"
#include "audio/graph/stream_type.h"

namespace {

// Codec id and the flags of both header versions for each encoder stream type.
struct CodecFlags {
  uint32_t streamType;
  uint8_t codec;
  uint8_t v3Flags;
  uint8_t v2Flags;
};
constexpr CodecFlags kCodecFlags[] = {
    {0x1001, 4, 0x1F, 0xFC},  {0x1003, 1, 0x57, 0xDC},  {0x1006, 5, 0x3F, 0x3F},
    {0x1007, 6, 0x3F, 0xDC},  {0x100A, 9, 0x3F, 0x3F},  {0x100B, 10, 0x3F, 0x3F},
    {0x100C, 11, 0x3F, 0x3F}, {0x1021, 14, 0x3F, 0x3F},
};
constexpr uint8_t kOtherV3Flags = 0x57;
constexpr uint8_t kOtherV2Flags = 0xDC;
constexpr uint8_t kEosV3Flags = 0x43;
constexpr uint8_t kEosV2Flags = 0xC0;
constexpr uint32_t kV1EosBytes = 18;

uint8_t ModeOfRate(uint32_t rate) {
  switch (rate) {
    case 16000:
      return kMode16k;
    case 24000:
      return kMode24k;
    case 32000:
      return kMode32k;
    case 48000:
      return kMode48k;
    default:
      return kMode8k;
  }
}

// A 100-ns time in samples at a codec-byte mode (integer division); unchanged at the modes
// without a rate.
uint32_t TimeToSamples(uint64_t time100ns, uint8_t mode) {
  switch (mode) {
    case kMode8k:
      return static_cast<uint32_t>(time100ns / 1250);
    case kMode16k:
      return static_cast<uint32_t>(time100ns / 625);
    case kMode24k:
      return static_cast<uint32_t>(time100ns * 3 / 1250);
    case kMode32k:
      return static_cast<uint32_t>(time100ns * 2 / 625);
    case kMode48k:
      return static_cast<uint32_t>(time100ns * 3 / 625);
    default:
      return static_cast<uint32_t>(time100ns);
  }
}

// The audio parameter record of versions 2 and 3 for a format.
keld_fmt_param AudioParam(const RilkEncFormat& format, bool v3) {
  keld_fmt_param p;
  p.kind = kPacketKindAudio;
  p.channels = static_cast<uint8_t>(format.channels);
  p.mode = ModeOfRate(format.sampleRate);
  p.codec = 0;
  p.flags = v3 ? kOtherV3Flags : kOtherV2Flags;
  for (const CodecFlags& row : kCodecFlags) {
    if (row.streamType == format.streamType) {
      p.codec = row.codec;
      p.flags = v3 ? row.v3Flags : row.v2Flags;
    }
  }
  p.frameCount = v3 ? static_cast<uint8_t>(std::clamp<uint32_t>(format.framesPerBuffer, 1, 5)) : 1;
  return p;
}

class CRilkEncV3 final : public CRilkEnc {
 public:
  uint32_t header_version() const override { return 3; }

 protected:
  int32_t Init(const RilkEncFormat& format) override {
    CRilkEnc::Init(format);
    audio_ = AudioParam(format, true);
    eos_ = audio_;
    eos_.flags = kEosV3Flags;
    return 0;
  }
  int32_t BeginPacket(uint8_t* buffer, uint32_t capacity, uint32_t senderId, uint64_t timestamp,
                      uint16_t sequence, uint16_t level, bool levelPresent) override {
    audio_.id = senderId;
    audio_.sequence = sequence;
    audio_.levelPresent = levelPresent ? 1 : 0;
    audio_.level = level;
    if (levelPresent) {
      audio_.flags |= kV3FlagExtension;
    } else {
      audio_.flags &= static_cast<uint8_t>(~kV3FlagExtension);
    }
    audio_.idCount = 0;
    const uint64_t sampleTime = held_encoder_sample_time();
    audio_.timestamp =
        sampleTime != 0 ? static_cast<uint32_t>(sampleTime) : TimeToSamples(timestamp, audio_.mode);
    lastTimestamp_ = audio_.timestamp;
    return keld_fmt_enc_v3(&audio_, buffer, capacity, &writer_);
  }
  int32_t WriteFrame(const uint8_t* data, uint32_t length) override {
    return keld_fmt_enc_frame_v3(&writer_, data, length);
  }
  int32_t EndPacket(uint32_t* length) override { return keld_fmt_enc_end_v3(&writer_, length); }
  int32_t WriteEOSPacket(uint8_t* buffer, uint32_t capacity, uint32_t senderId, uint16_t sequence,
                         uint32_t* length) override {
    eos_.id = senderId;
    eos_.sequence = sequence;
    eos_.timestamp = lastTimestamp_;
    return keld_fmt_enc_eos_v3(&eos_, buffer, capacity, length);
  }

 private:
  keld_fmt_param audio_;
  keld_fmt_param eos_;
  keld_fmt_writer writer_{};
  uint32_t lastTimestamp_ = 0;
};

class CRilkEncV2 final : public CRilkEnc {
 public:
  uint32_t header_version() const override { return 2; }

 protected:
  int32_t Init(const RilkEncFormat& format) override {
    CRilkEnc::Init(format);
    audio_ = AudioParam(format, false);
    eos_ = audio_;
    eos_.flags = kEosV2Flags;
    return 0;
  }
  int32_t BeginPacket(uint8_t* buffer, uint32_t capacity, uint32_t senderId, uint64_t timestamp,
                      uint16_t sequence, uint16_t, bool) override {
    audio_.id = senderId;
    audio_.sequence = sequence;
    audio_.timestamp = TimeToSamples(timestamp, audio_.mode);
    return keld_fmt_enc_v2(&audio_, buffer, capacity, &writer_);
  }
  int32_t WriteFrame(const uint8_t* data, uint32_t length) override {
    return keld_fmt_enc_frame_v2(&writer_, data, length);
  }
  int32_t EndPacket(uint32_t* length) override { return keld_fmt_enc_end_v2(&writer_, length); }
  int32_t WriteEOSPacket(uint8_t* buffer, uint32_t capacity, uint32_t senderId, uint16_t,
                         uint32_t* length) override {
    eos_.id = senderId;
    return keld_fmt_enc_eos_v2(&eos_, buffer, capacity, length);
  }

 private:
  keld_fmt_param audio_;
  keld_fmt_param eos_;
  keld_fmt_writer writer_{};
};

class CRilkEncV1 final : public CRilkEnc {
 public:
  uint32_t header_version() const override { return 1; }

 protected:
  int32_t BeginPacket(uint8_t* buffer, uint32_t capacity, uint32_t senderId, uint64_t timestamp,
                      uint16_t, uint16_t, bool) override {
    multi_ = frames_per_packet() > 1;
    buffer_ = buffer;
    capacity_ = capacity;
    id_ = senderId;
    timestamp_ = timestamp;
    written_ = 0;
    if (!multi_) return 0;
    return keld_fmt_enc_v1_multi_begin(&writer_, senderId, timestamp, capacity, buffer);
  }
  int32_t WriteFrame(const uint8_t* data, uint32_t length) override {
    if (multi_) return keld_fmt_enc_v1_multi_frame(&writer_, length, data) == 0 ? 0 : kFmtNoRoom;
    uint32_t size = capacity_;
    const int32_t r = keld_fmt_enc_v1(id_, timestamp_, data, length, buffer_, &size);
    written_ = r == 0 ? size : 0;
    return r;
  }
  int32_t EndPacket(uint32_t* length) override {
    if (multi_) return keld_fmt_enc_v1_multi_end(&writer_, length);
    *length = written_;
    buffer_ = nullptr;
    return written_ != 0 ? 0 : kFmtNoRoom;
  }
  int32_t WriteEOSPacket(uint8_t* buffer, uint32_t capacity, uint32_t senderId, uint16_t,
                         uint32_t* length) override {
    *length = 0;
    if (capacity < kV1EosBytes) return kFmtNoRoom;
    static constexpr uint8_t kHead[] = {0x10, 0x01};
    buffer[0] = kHead[0];
    buffer[1] = kHead[1];
    for (int i = 0; i < 4; ++i) buffer[2 + i] = static_cast<uint8_t>(senderId >> (24 - 8 * i));
    for (uint32_t i = 6; i < kV1EosBytes; ++i) buffer[i] = 0;
    buffer[13] = 4;                          // L = 4
    buffer[17] = kPacketCommandEndOfStream;  // command 1
    *length = kV1EosBytes;
    return 0;
  }

 private:
  keld_fmt_writer writer_{};
  bool multi_ = false;
  uint8_t* buffer_ = nullptr;
  uint32_t capacity_ = 0;
  uint32_t id_ = 0;
  uint64_t timestamp_ = 0;
  uint32_t written_ = 0;
};

}  // namespace

std::unique_ptr<CRilkEnc> CRilkEnc::Create(const RilkEncFormat& format, CRilkEncSink* sink) {
  uint32_t version = format.headerVersion;
  if (version == 1 && (format.sampleRate != 8000 || format.channels > 1)) version = 2;
  std::unique_ptr<CRilkEnc> writer;
  if (version == 1) {
    writer = std::make_unique<CRilkEncV1>();
  } else if (version == 2) {
    writer = std::make_unique<CRilkEncV2>();
  } else {
    writer = std::make_unique<CRilkEncV3>();
  }
  writer->Init(format);
  writer->sink_ = sink;
  return writer;
}

CRilkEnc::~CRilkEnc() = default;

int32_t CRilkEnc::Init(const RilkEncFormat& format) {
  framesPerPacket_ = std::clamp<uint32_t>(format.framesPerPacket, 1, kMaxFramesPerPacket);
  return 0;
}

int32_t CRilkEnc::AddFrame(const uint8_t* data, uint32_t length, uint32_t senderId,
                           uint64_t timestamp, uint64_t encoderSampleTime, uint16_t level,
                           bool levelPresent) {
  if (openFrames_ == 0) {
    held_.reset();
    if (!sink_ || sink_->GetOutputBuffer(&held_) != 0 || !held_ || !held_->block() ||
        held_->capacity() == 0) {
      held_.reset();
      return -1;
    }
    const uint16_t sequence = static_cast<uint16_t>(sink_->NextSequence() & 0xFFFF);
    held_->flags = DBF_PACKET;
    held_->timeStamp = sequence;
    held_->sequence = sequence;
    held_->encoderSampleTime = encoderSampleTime;
    packetFailed_ = false;
    const int32_t begun = BeginPacket(held_->data(), held_->capacity(), senderId, timestamp,
                                      sequence, level, levelPresent);
    // An extension entry that did not fit leaves a readable packet without the entry.
    if (begun != 0 && begun != kFmtExtensionNoRoom) packetFailed_ = true;
  }
  int32_t result = packetFailed_ ? kFmtNoRoom : WriteFrame(data, length);
  if (result != 0) packetFailed_ = true;
  if (++openFrames_ >= framesPerPacket_) {
    const int32_t closed = ClosePacket();
    if (result == 0) result = closed;
  }
  return result;
}

int32_t CRilkEnc::ClosePacket() {
  uint32_t length = 0;
  int32_t result = EndPacket(&length);
  if (packetFailed_ || result != 0) {
    KELD_LOG(kKeldInfo, "[ERROR][CRilkEnc] packet of %u frames does not fit, dropped\n",
             openFrames_);
    if (result == 0) result = kFmtNoRoom;
  } else {
    held_->SetLength(length);
    sink_->DeliverPacket(held_.get());
  }
  held_.reset();
  openFrames_ = 0;
  packetFailed_ = false;
  return result;
}

int32_t CRilkEnc::Flush() {
  if (openFrames_ == 0 || !held_) return 0;
  return ClosePacket();
}

int32_t CRilkEnc::SendEOS(uint32_t senderId) {
  Flush();
  held_.reset();
  AVScopePtr<CDatBuf> buffer;
  if (!sink_ || sink_->GetOutputBuffer(&buffer) != 0 || !buffer || !buffer->block() ||
      buffer->capacity() == 0) {
    return -1;
  }
  uint32_t length = 0;
  const int32_t result = WriteEOSPacket(buffer->data(), buffer->capacity(), senderId, 0, &length);
  if (result != 0) return result;
  buffer->SetLength(length);
  buffer->flags = DBF_EOS;
  sink_->DeliverPacket(buffer.get());
  return 0;
}

void CRilkEnc::SetFramesPerPacket(uint32_t n) {
  Flush();
  framesPerPacket_ = std::clamp<uint32_t>(n, 1, kMaxFramesPerPacket);
}

void CRilkEnc::SetFormat(const RilkEncFormat& format) {
  Flush();
  Init(format);
}
