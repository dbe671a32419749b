/*
 * Parses packet headers of versions 0 to 3 and writes those of versions 1 to 3. keld_fmt_dec picks
 * the parser from the version nibble, which fills keld_fmt_info and leaves cursor and remaining on
 * the payload; keld_fmt_next_frame then takes frames off until none remain. For multi-frame
 * packets a writer is begun with a header, given its frames and closed with an end call, and
 * keld_fmt_writer carries the position, the room left and the length width between those calls.
 * The order of optional fields in a parser and its writer must stay the same.
 */
#include "audio/packet/format/packet_format.h"

#include <atomic>
#include <cstring>

#include "audio/graph/log.h"
#include "platform/pack/byte_order.h"
#include "platform/pack/packer.h"

namespace {

// Two leading bytes, the id (2 bytes in version 0, 4 in version 1) and a 4-byte timestamp: 2 + 2 +
// 4 = 8 and 2 + 4 + 4 = 10.
constexpr int32_t kV0HeaderBytes = 8;
constexpr int32_t kV1HeaderBytes = 10;
constexpr uint8_t kLegacyFlags = 0x9E;
constexpr int kMaxExtEntries = 256;
// The sum of the seven weights below: 4 + 4 + 2 + 2 + 1 + 1 + 1.
constexpr int kMaxDescriptorCount = 15;  // extension bytes one descriptor byte can announce
constexpr uint32_t kMaxIdBytes = 8 * kMaxExtIds;

// Weights of the descriptor bits 0 to 6.
constexpr uint8_t kDescriptorWeights[7] = {4, 4, 2, 2, 1, 1, 1};
// The last descriptor byte a writer uses for 1 to 15 remaining extension bytes.
constexpr uint8_t kDescriptorForCount[kMaxDescriptorCount + 1] = {
    0x00, 0x10, 0x04, 0x14, 0x01, 0x11, 0x05, 0x15, 0x03, 0x13, 0x07, 0x17, 0x0F, 0x1F, 0x3F, 0x7F};

// Engine stream types of codec ids 0 to 14.
constexpr uint32_t kCodecStreamTypes[15] = {0x1002, 0x1003, 0x1004, 0x1005, 0x1001,
                                            0x1006, 0x1007, 0x1008, 0x1009, 0x100A,
                                            0x100B, 0x100C, 0x1010, 0x1020, 0x1021};

// One counter for the whole process, used to number the log lines; atomic, so concurrent parsers
// do not lose increments.
std::atomic<uint32_t> g_unknownFormatCount{0};

// A bounds-checked reader over the unread part of a record (the cursor and what remains).
class Cursor {
 public:
  Cursor(const uint8_t* at, int32_t length) : start_(at) {
    if (at != nullptr && length > 0) {
      pack_.SetUnpackBuffer({at, static_cast<size_t>(length)}, /*borrow=*/true);
    }
  }
  bool U8(uint8_t& out) { return pack_.GetUInt8(out); }
  bool U16(uint16_t& out) { return pack_.GetUInt16(out); }
  bool U32(uint32_t& out) { return pack_.GetUInt32(out); }
  bool U64Little(uint64_t& out) {
    std::span<const uint8_t> bytes;
    if (!pack_.GetBytesPtr(bytes, 8)) return false;
    out = LoadLittle(bytes.data(), 8);
    return true;
  }
  bool U16Little(uint16_t& out) {
    std::span<const uint8_t> bytes;
    if (!pack_.GetBytesPtr(bytes, 2)) return false;
    out = static_cast<uint16_t>(LoadLittle(bytes.data(), 2));
    return true;
  }
  bool Skip(uint32_t n) {
    std::span<const uint8_t> bytes;
    return n == 0 || pack_.GetBytesPtr(bytes, n);
  }
  int32_t remaining() const { return static_cast<int32_t>(pack_.GetRemaining()); }
  // Points into the caller's packet, so frames handed out from here are views that last no longer
  // than that packet.
  const uint8_t* here() const { return start_ + pack_.read_position(); }

 private:
  CBIPack pack_;
  const uint8_t* start_;
};

// The offset must not exceed packetLength, or remaining turns negative; the parsers check the
// length before they call this.
void SetPayload(keld_fmt_info* info, int32_t offset) {
  info->cursor = info->packet + offset;
  info->remaining = info->packetLength - offset;
}

int32_t Fail(keld_fmt_info* info, int32_t error) {
  info->error = error;
  return error;
}

uint8_t DefaultFrameCount(uint8_t /*codec*/, uint8_t /*mode*/) {
  // Every codec sends one frame per packet unless the header says otherwise.
  return 1;
}

void SetImpliedSilk(keld_fmt_info* info) {
  info->channels = 1;
  info->mode = kMode8k;
  info->codec = kCodecSilk;
}

// Bit 7 is stereo, bits 4 to 6 the mode and bits 0 to 3 the codec: 0x94 reads as two channels,
// mode 1, codec 4.
void ReadCodecByte(keld_fmt_info* info, uint8_t codec) {
  info->channels = (codec & 0x80) ? 2 : 1;
  info->mode = (codec >> 4) & 7;
  info->codec = codec & 15;
}

// Shared by versions 0 and 1, which differ in the width of the id. Both lack a codec byte, so the
// implied format is filled in. The length check at the top covers the id and timestamp reads,
// which is why their results are not tested.
int32_t DecLegacy(keld_fmt_info* info, int32_t headerBytes, int idWidth) {
  if (info->packetLength < headerBytes) return Fail(info, kFmtTooShort);
  Cursor in(info->packet + 2, info->packetLength - 2);
  if (idWidth == 2) {
    uint16_t id = 0;
    in.U16(id);
    info->id = id;
  } else {
    in.U32(info->id);
  }
  in.U32(info->timestamp);
  SetPayload(info, headerBytes);
  SetImpliedSilk(info);
  info->frameCount = 1;
  info->flags = kLegacyFlags;
  if (info->kind == kPacketKindAudio) return kFmtOk;
  if (info->kind == kPacketKindCommand) return keld_fmt_cmd_v1(info);
  return Fail(info, kFmtTooShort);
}

// Reads the length field of the next frame: `width` 2, 1 or 0 (the whole rest).
bool ReadFrameLength(Cursor& in, int width, int32_t& length) {
  if (width == 2) {
    uint16_t value = 0;
    if (!in.U16(value)) return false;
    length = value;
  } else if (width == 1) {
    uint8_t value = 0;
    if (!in.U8(value)) return false;
    length = value;
  } else {
    // Without a length field the frame is the whole rest of the payload, so such a packet holds a
    // single frame.
    length = in.remaining();
  }
  return true;
}

int LengthWidthV2(uint8_t flags) {
  // In version 2 the two-byte flag has an effect only together with the frame-length flag.
  if (!(flags & kV2FlagFrameLengths)) return 0;
  return (flags & kV2FlagTwoByteLengths) ? 2 : 1;
}

int LengthWidthV3(uint8_t flags) {
  // In version 3 the two-byte flag stands on its own and wins when both width flags are set.
  if (flags & kV3FlagTwoByteLengths) return 2;
  return (flags & kV3FlagOneByteLengths) ? 1 : 0;
}

// The command word of the first frame, which stays unread.
int32_t ReadCommandFrame(keld_fmt_info* info, int width) {
  // Reads through a local cursor and leaves info->cursor alone, so keld_fmt_next_frame still
  // returns the frame with the command word in it. The frame must hold at least the 4 bytes of
  // that word.
  Cursor in(info->cursor, info->remaining);
  int32_t length = 0;
  uint32_t command = 0;
  if (!ReadFrameLength(in, width, length) || length < 4 || length > in.remaining() ||
      !in.U32(command)) {
    info->command = 0;
    return Fail(info, kFmtBadCommand);
  }
  info->command = command;
  return kFmtOk;
}

// Walks a frame list: the frame and the new cursor, or an error.
int32_t NextLengthFrame(keld_fmt_info* info, int width, const uint8_t** frame, int32_t* length) {
  if (info->remaining <= 0) return kFmtNoMoreFrames;
  // With one-byte lengths and the payload 03 a b c 00, the first call returns three bytes and
  // leaves one; the second reads the zero length, which is the end mark. Any failure sets
  // remaining to 0, so a later call reports no more frames instead of reading from a broken
  // position.
  Cursor in(info->cursor, info->remaining);
  int32_t n = 0;
  if (!ReadFrameLength(in, width, n)) {
    info->remaining = 0;
    return kFmtTooShort;
  }
  if (n == 0) {
    info->remaining = 0;
    return kFmtNoMoreFrames;
  }
  if (n > in.remaining()) {
    info->remaining = 0;
    return kFmtTooShort;
  }
  *frame = in.here();
  *length = n;
  in.Skip(static_cast<uint32_t>(n));
  info->remaining = in.remaining();
  info->cursor = info->remaining > 0 ? in.here() : *frame + n;
  return kFmtOk;
}

// Appends bytes at the writer's cursor; false (nothing written) when they do not fit.
bool Put(keld_fmt_writer* w, const void* bytes, uint32_t n) {
  // The room is tested before anything is copied, so a refused write leaves cursor and remaining
  // as they were.
  if (n > static_cast<uint32_t>(w->remaining)) return false;
  if (n > 0) std::memcpy(w->cursor, bytes, n);
  w->cursor += n;
  w->remaining -= static_cast<int32_t>(n);
  return true;
}

// Width may be 0 to 8. Width 0 adds nothing and succeeds, which lets callers pass the length width
// without a special case.
bool PutBig(keld_fmt_writer* w, uint64_t value, int width) {
  uint8_t bytes[8];
  StoreBig(bytes, value, width);
  return Put(w, bytes, static_cast<uint32_t>(width));
}

// Must equal what keld_fmt_enc_level and keld_fmt_enc_ids write, because the descriptors announce
// this size before the entries exist. The level takes 2 type and 2 value bytes; the list takes 2
// type bytes, a count byte and 8 per id. A level with two ids makes 4 + 3 + 16 = 23.
uint32_t ExtensionBytes(const keld_fmt_param* p) {
  uint32_t total = p->levelPresent ? 4 : 0;
  if (p->idCount > 0) total += 3 + 8u * (p->idCount > kMaxExtIds ? kMaxExtIds : p->idCount);
  return total;
}

void StartWriter(keld_fmt_writer* w, const keld_fmt_param* p, uint8_t* buffer, uint32_t cap) {
  // Clearing the record also resets the error, the length widths and lengthField, so a writer can
  // be reused for a new packet.
  std::memset(w, 0, sizeof(*w));
  w->marker = kFmtMarker;
  w->flags = p->flags;
  w->buffer = buffer;
  w->capacity = cap;
  w->cursor = buffer;
  w->remaining = static_cast<int32_t>(cap);
}

int32_t AppendFrame(keld_fmt_writer* w, const uint8_t* frame, uint32_t length) {
  const int width = w->twoByteLengths ? 2 : (w->oneByteLengths ? 1 : 0);
  const uint32_t limit = width == 2 ? 0xFFFF : (width == 1 ? 0xFF : 0x7FFFFFFF);
  // A length the field cannot hold, or an empty frame that would read as the end mark,
  // would hand the receiver a different packet than the one written.
  if (length > limit || (width > 0 && length == 0) || (length > 0 && frame == nullptr) ||
      static_cast<uint64_t>(width) + length > static_cast<uint64_t>(w->remaining)) {
    w->error = kFmtNoRoom;
    return kFmtNoRoom;
  }
  // The check above covers both the length field and the frame, so neither write can fail and
  // leave a length without its data.
  PutBig(w, length, width);
  Put(w, frame, length);
  return kFmtOk;
}

int32_t AppendEndMark(keld_fmt_writer* w, uint32_t* length) {
  const int width = w->twoByteLengths ? 2 : (w->oneByteLengths ? 1 : 0);
  // A zero length closes the list; packets without length fields have no end mark. The returned
  // error also includes one left by an earlier frame or extension write, so callers that ignored
  // those results learn of it here.
  if (width > 0 && !PutBig(w, 0, width)) w->error = kFmtNoRoom;
  if (length != nullptr) *length = w->capacity - static_cast<uint32_t>(w->remaining);
  return w->error;
}

}  // namespace

uint32_t keld_fmt_mode_rate(uint8_t mode) {
  switch (mode) {
    case kMode8k:
      return 8000;
    case kMode16k:
      return 16000;
    case kMode24k:
      return 24000;
    case kMode32k:
      return 32000;
    case kMode48k:
      return 48000;
    default:
      // Zero marks an unknown mode; the version 3 parser uses it to refuse the codec byte.
      return 0;
  }
}

uint32_t keld_fmt_codec_stream_type(uint8_t codec) {
  return codec < 15 ? kCodecStreamTypes[codec] : 0;
}

int32_t keld_fmt_dec(const uint8_t* bytes, int32_t length, keld_fmt_info* info) {
  if (info == nullptr) return kFmtTooShort;
  std::memset(info, 0, sizeof(*info));
  info->marker = kFmtMarker;
  // Empty input counts as success and leaves a cleared info with just the marker set.
  if (bytes == nullptr || length <= 0) return kFmtOk;
  info->packet = bytes;
  info->packetLength = length;
  // The version 2 and 3 parsers read the flags in byte 2 without a check of their own, so three
  // bytes are the minimum here.
  if (length < 3) return Fail(info, kFmtTooShort);
  // The kind is the high nibble of byte 0 and the version the low nibble of byte 1: 0x10 0x03 is
  // kind 1, version 3.
  info->kind = bytes[0] >> 4;
  info->version = bytes[1] & 15;
  switch (info->version) {
    case 0:
      keld_fmt_dec_v0(info);
      break;
    case 1:
      keld_fmt_dec_v1(info);
      break;
    case 2:
      keld_fmt_dec_v2(info);
      break;
    case 3:
      keld_fmt_dec_v3(info);
      break;
    default:
      Fail(info, kFmtBadVersion);
      break;
  }
  // After an error no payload is offered, even if the parser had already set the cursor.
  if (info->error != 0) info->remaining = 0;
  return info->error;
}

int32_t keld_fmt_dec_v0(keld_fmt_info* info) { return DecLegacy(info, kV0HeaderBytes, 2); }

int32_t keld_fmt_dec_v1(keld_fmt_info* info) { return DecLegacy(info, kV1HeaderBytes, 4); }

// The body is a 4-byte length, which counts the command word, then the word and its data. A length
// of 20 leaves 16 bytes for the frames; bytes beyond the announced length are dropped from
// remaining.
int32_t keld_fmt_cmd_v1(keld_fmt_info* info) {
  Cursor in(info->cursor, info->remaining);
  uint32_t length = 0;
  uint32_t command = 0;
  if (in.remaining() < 8) return Fail(info, kFmtBadCommand);
  in.U32(length);
  if (length < 4 || length > static_cast<uint32_t>(info->remaining - 4)) {
    return Fail(info, kFmtBadCommand);
  }
  in.U32(command);
  info->command = command;
  info->cursor = info->cursor + 8;
  info->remaining = static_cast<int32_t>(length) - 4;
  return kFmtOk;
}

int32_t keld_fmt_dec_v2(keld_fmt_info* info) {
  const uint8_t* p = info->packet;
  info->reserved0 = p[0] & 15;
  info->reserved1 = p[1] >> 4;
  const uint8_t flags = p[2];
  info->flags = flags;
  // The full header size is summed before any field is read, so the reads below need no checks. A
  // sender id, a codec byte and a short timestamp give 3 + 4 + 1 + 2 = 10, which is also the
  // payload offset.
  int32_t need = 3;
  if (flags & kV2FlagSenderId) need += 4;
  if (flags & kV2FlagCodec) need += 1;
  if (flags & kV2FlagFrameCount) need += 1;
  if (flags & kV2FlagTimestamp) need += (flags & kV2FlagLongTimestamp) ? 4 : 2;
  if (info->packetLength < need) return Fail(info, kFmtTooShort);

  Cursor in(p + 3, info->packetLength - 3);
  if (flags & kV2FlagSenderId) in.U32(info->id);
  if (flags & kV2FlagTimestamp) {
    if (flags & kV2FlagLongTimestamp) {
      in.U32(info->timestamp);
    } else {
      // The short form carries 16 bits and is widened with zeros, so its value restarts after
      // 65535.
      uint16_t low = 0;
      in.U16(low);
      info->timestamp = low;
    }
  }
  // Set first as the default; a codec byte, when present, overwrites all three fields.
  SetImpliedSilk(info);
  if (flags & kV2FlagCodec) {
    uint8_t codec = 0;
    in.U8(codec);
    ReadCodecByte(info, codec);
  }
  info->frameCount = DefaultFrameCount(info->codec, info->mode);
  if (flags & kV2FlagFrameCount) {
    uint8_t count = 0;
    in.U8(count);
    // A count of 0 would be a divisor downstream; it means the default.
    if (count != 0) info->frameCount = count;
  }
  SetPayload(info, need);
  if (info->kind == kPacketKindAudio) return kFmtOk;
  if (info->kind == kPacketKindCommand) return keld_fmt_cmd_v2(info);
  return Fail(info, kFmtTooShort);
}

int32_t keld_fmt_cmd_v2(keld_fmt_info* info) {
  return ReadCommandFrame(info, LengthWidthV2(info->flags));
}

int32_t keld_fmt_cmd_v3(keld_fmt_info* info) {
  return ReadCommandFrame(info, LengthWidthV3(info->flags));
}

int32_t keld_fmt_dec_v3(keld_fmt_info* info) {
  const uint8_t flags = info->packet[2];
  info->flags = flags;
  // Counts the optional fixed fields without the extension descriptors, whose number is not known
  // until they are read.
  int32_t fixed = 0;
  if (flags & kV3FlagSenderId) fixed += 4;
  if (flags & kV3FlagTimestamp) fixed += 4;
  if (flags & kV3FlagSequence) fixed += 2;
  if (flags & kV3FlagCodec) fixed += 1;
  if (flags & kV3FlagFrameCount) fixed += 1;
  if (info->packetLength < 3 + fixed) return Fail(info, kFmtTooShort);

  Cursor in(info->packet + 3, info->packetLength - 3);
  int32_t extensionBytes = 0;
  if (flags & kV3FlagExtension) {
    uint8_t descriptor = 0;
    // Descriptor bytes follow the flags directly, and bit 7 says that another one comes. The set
    // bits add up to the size of the extension area: 0x05 has bits 0 and 2, so 4 + 2 = 6 bytes.
    // The loop ends at the latest when the packet runs out.
    do {
      if (!in.U8(descriptor)) return Fail(info, kFmtTooShort);
      for (int bit = 0; bit < 7; ++bit) {
        if (descriptor & (1u << bit)) extensionBytes += kDescriptorWeights[bit];
      }
    } while (descriptor & 0x80);
    // Checked again because the descriptors used up bytes and announced more; from here the fixed
    // fields and the extension area are known to fit.
    if (in.remaining() < fixed + extensionBytes) return Fail(info, kFmtTooShort);
  }
  if (flags & kV3FlagFrameCount) {
    in.U8(info->frameCount);
    // Unlike version 2, where a zero count means the default, a count outside 1 to 5 refuses the
    // packet.
    if (info->frameCount < 1 || info->frameCount > 5) return Fail(info, kFmtBadVersion);
  }
  if (flags & kV3FlagCodec) {
    uint8_t codec = 0;
    in.U8(codec);
    ReadCodecByte(info, codec);
    if (keld_fmt_mode_rate(info->mode) == 0 || info->codec == kCodecNone) {
      return Fail(info, kFmtTooShort);
    }
  } else {
    SetImpliedSilk(info);
    // Commands, parity and merged packets may come without a codec byte; the other kinds are
    // logged and parsed as mono 8 kHz Silk.
    if (info->kind != kPacketKindCommand && info->kind != kPacketKindParity &&
        info->kind != kPacketKindMerged) {
      const uint32_t count = ++g_unknownFormatCount;
      KELD_LOG(kKeldInfo,
               "[Error]Unkown Fmt,we force set it to FMT_CODEC_SILK FMT_MOD_NB(8000,1),%u\n",
               count);
    }
  }
  if (!(flags & kV3FlagFrameCount)) info->frameCount = DefaultFrameCount(info->codec, info->mode);
  // All ones stands for a field that was not sent. An absent timestamp stays 0 from the initial
  // clearing.
  info->sequence = 0xFFFF;
  info->id = 0xFFFFFFFF;
  if (flags & kV3FlagSequence) in.U16(info->sequence);
  if (flags & kV3FlagTimestamp) in.U32(info->timestamp);
  if (flags & kV3FlagSenderId) in.U32(info->id);
  // The extension area begins after the last fixed field, although its descriptors came before
  // them.
  const int32_t areaOffset = info->packetLength - in.remaining();
  if ((flags & kV3FlagExtension) && extensionBytes >= 1) {
    info->level = 0;
    info->idCount = 0;
    if (keld_fmt_parse_ext(info->packet + areaOffset, extensionBytes, info) != 0) {
      return info->error;
    }
  }
  // The payload starts after the announced extension size, however much of it the entries filled.
  SetPayload(info, areaOffset + extensionBytes);

  switch (info->kind) {
    case kPacketKindAudio:
    case kPacketKindParity:
      return kFmtOk;
    case kPacketKindCommand:
      // A command other than end of stream is logged but still accepted; only an unreadable
      // command frame fails.
      if (keld_fmt_cmd_v3(info) != 0) return info->error;
      if (info->command == kPacketCommandEndOfStream) {
        KELD_LOG(kKeldInfo, "Reveive EOS\n");
      } else {
        const uint32_t count = ++g_unknownFormatCount;
        KELD_LOG(kKeldInfo,
                 "[Error]Unkown Fmt(CMD but Not Eos),we force set it to FMT_CODEC_SILK "
                 "FMT_MOD_NB(8000,1),%u\n",
                 count);
      }
      return kFmtOk;
    case kPacketKindInfo:
    case kPacketKindReserved4:
    case kPacketKindMerged:
    case kPacketKindArqRequest:
    case kPacketKindArqResend:
      return kFmtOk;
    default:
      return Fail(info, kFmtTooShort);
  }
}

// Walks entries made of a 2-byte type and a value. Unknown types are skipped by the size that the
// type itself encodes, so a newer sender can add entries without breaking this reader. A value
// that runs past the area fails the packet; a repeated known entry overwrites the earlier one.
int32_t keld_fmt_parse_ext(const uint8_t* area, int32_t size, keld_fmt_info* info) {
  if (area == nullptr || size < 1) return Fail(info, kFmtBadExtension);
  Cursor in(area, size);
  for (int entry = 0; entry < kMaxExtEntries && in.remaining() > 0; ++entry) {
    uint16_t type = 0;
    if (!in.U16(type) || in.remaining() < 1) return Fail(info, kFmtBadExtension);
    if (type == kExtSpeechLevel) {
      if (!in.U16(info->level)) return Fail(info, kFmtBadExtension);
    } else if (type == kExtIdList) {
      uint8_t n = 0;
      in.U8(n);
      if (in.remaining() < n) return Fail(info, kFmtBadExtension);
      // A byte count of 16 gives two ids. One that is zero, not a multiple of 8 or above the
      // capacity of info->ids is skipped and does not fail the packet.
      if (n != 0 && n % 8 == 0 && n <= kMaxIdBytes) {
        info->idCount = n / 8;
        for (int i = 0; i < info->idCount; ++i) in.U64Little(info->ids[i]);
      } else {
        in.Skip(n);
      }
    } else if (type & 0x8000) {
      uint32_t n = 0;
      // With the top bit set, a length precedes the value. Bits 12 and 13 both clear mean one
      // length byte; otherwise it is two bytes, low byte first, unlike the type.
      if (((type >> 12) & 3) == 0) {
        uint8_t one = 0;
        in.U8(one);
        n = one;
      } else {
        uint16_t two = 0;
        if (!in.U16Little(two)) return Fail(info, kFmtBadExtension);
        n = two;
      }
      if (!in.Skip(n)) return Fail(info, kFmtBadExtension);
    } else {
      // With the top bit clear, bits 12 and 13 give the value size less one: an unlisted 0x2xxx
      // type skips 2 + 1 = 3 bytes.
      if (!in.Skip(((type >> 12) & 3) + 1u)) return Fail(info, kFmtBadExtension);
    }
  }
  return kFmtOk;
}

// The outputs are cleared before anything can fail, so after an error the caller holds a null
// frame of length 0. An info whose parse failed returns that same error on each call.
int32_t keld_fmt_next_frame(keld_fmt_info* info, const uint8_t** frame, int32_t* length) {
  if (frame == nullptr || length == nullptr || info == nullptr) return kFmtBadKind;
  *frame = nullptr;
  *length = 0;
  if (info->error != 0) return info->error;
  switch (info->version) {
    case 0:
      if (info->kind != kPacketKindAudio) return kFmtBadKind;
      // A version 0 packet holds one frame: the whole payload is handed out and the next call
      // finds nothing left.
      if (info->remaining <= 0) return kFmtNoMoreFrames;
      *frame = info->cursor;
      *length = info->remaining;
      info->cursor += info->remaining;
      info->remaining = 0;
      return kFmtOk;
    case 1:
      return keld_fmt_next_frame_v1(info, frame, length);
    case 2:
      return keld_fmt_next_frame_v2(info, frame, length);
    case 3:
      if (info->remaining <= 0) return kFmtNoMoreFrames;
      return keld_fmt_next_frame_v3(info, frame, length);
    default:
      return kFmtBadVersion;
  }
}

int32_t keld_fmt_next_frame_v1(keld_fmt_info* info, const uint8_t** frame, int32_t* length) {
  if (info->kind == kPacketKindAudio) {
    if (info->remaining <= 0) return kFmtNoMoreFrames;
    *frame = info->cursor;
    *length = info->remaining;
    info->cursor += info->remaining;
    info->remaining = 0;
    return kFmtOk;
  }
  if (info->kind != kPacketKindCommand) return kFmtBadKind;
  // keld_fmt_cmd_v1 left the cursor on the first frame's 4-byte length. One to three leftover
  // bytes cannot hold a length, so they are an error and not the end of the list.
  if (info->remaining < 4) return info->remaining <= 0 ? kFmtNoMoreFrames : kFmtBadCommand;
  Cursor in(info->cursor, info->remaining);
  uint32_t n = 0;
  in.U32(n);
  if (n > static_cast<uint32_t>(in.remaining())) {
    // Stored in info as well, so later calls repeat this error; the version 2 and 3 walkers only
    // set remaining to 0.
    info->error = kFmtBadCommand;
    info->remaining = 0;
    return kFmtBadCommand;
  }
  if (n == 0 || n > 0x7FFFFFFF) return kFmtNoMoreFrames;
  *frame = in.here();
  *length = static_cast<int32_t>(n);
  info->cursor = *frame + n;
  info->remaining = in.remaining() - static_cast<int32_t>(n);
  return kFmtOk;
}

int32_t keld_fmt_next_frame_v2(keld_fmt_info* info, const uint8_t** frame, int32_t* length) {
  return NextLengthFrame(info, LengthWidthV2(info->flags), frame, length);
}

int32_t keld_fmt_next_frame_v3(keld_fmt_info* info, const uint8_t** frame, int32_t* length) {
  return NextLengthFrame(info, LengthWidthV3(info->flags), frame, length);
}

// Gives units of 100 ns: a sample at 8 kHz lasts 10000000 / 8000 = 1250. For 24, 32 and 48 kHz the
// product comes before the division to keep precision: 480 samples at 24 kHz give 480 * 1250 / 3 =
// 200000, or 20 ms. An unknown mode counts as 8 kHz.
int64_t keld_fmt_samples_to_time(const keld_fmt_info* info, int64_t samples) {
  switch (info->mode) {
    case kMode8k:
      return samples * 1250;
    case kMode16k:
      return samples * 625;
    case kMode24k:
      return samples * 1250 / 3;
    case kMode32k:
      return samples * 625 / 2;
    case kMode48k:
      return samples * 625 / 3;
    default:
      return samples * 1250;
  }
}

int keld_fmt_ext_descriptors(uint32_t extensionBytes, uint8_t* out, int capacity) {
  int count = 0;
  while (extensionBytes > 0) {
    if (count >= capacity) return -1;
    // 0xFF announces 15 bytes and, through its top bit, a further descriptor. The comparison is
    // therefore strict: exactly 15 must end with a byte that has the top bit clear. For 23 bytes
    // the result is 0xFF and then the entry for the remaining 8.
    if (extensionBytes > kMaxDescriptorCount) {
      out[count++] = 0xFF;
      extensionBytes -= kMaxDescriptorCount;
    } else {
      out[count++] = kDescriptorForCount[extensionBytes];
      extensionBytes = 0;
    }
  }
  return count;
}

// capacity works both ways: it gives the room on entry and receives the packet size on success. On
// failure it is left unchanged.
int32_t keld_fmt_enc_v1(uint32_t id, uint64_t timestamp100ns, const uint8_t* frame,
                        uint32_t frameLength, uint8_t* buffer, uint32_t* capacity) {
  if (buffer == nullptr || capacity == nullptr || (frameLength > 0 && frame == nullptr) ||
      static_cast<uint64_t>(frameLength) + kV1HeaderBytes > *capacity) {
    return kFmtNoRoom;
  }
  buffer[0] = kPacketKindAudio << 4;
  buffer[1] = 1;
  StoreBig(buffer + 2, id, 4);
  // The timestamp goes out in milliseconds, cut to 32 bits, so it wraps after about 49.7 days.
  StoreBig(buffer + 6, static_cast<uint32_t>(timestamp100ns / 10000), 4);
  if (frameLength > 0) std::memcpy(buffer + kV1HeaderBytes, frame, frameLength);
  *capacity = frameLength + kV1HeaderBytes;
  return kFmtOk;
}

int32_t keld_fmt_enc_v1_multi_begin(keld_fmt_writer* writer, uint32_t id, uint64_t timestamp100ns,
                                    uint32_t capacity, uint8_t* buffer) {
  if (writer == nullptr || buffer == nullptr) return kFmtNoRoom;
  keld_fmt_param none;
  StartWriter(writer, &none, buffer, capacity);
  // The fixed part is the 10-byte header, a 4-byte length and the 4-byte command word.
  if (capacity < kV1HeaderBytes + 8) return kFmtNoRoom;
  uint8_t header[2] = {kPacketKindCommand << 4, 1};
  Put(writer, header, 2);
  PutBig(writer, id, 4);
  PutBig(writer, static_cast<uint32_t>(timestamp100ns / 10000), 4);
  // The length is not known yet, so its place is remembered for keld_fmt_enc_v1_multi_end. The 4
  // written now covers the command word alone.
  writer->lengthField = writer->cursor;
  PutBig(writer, 4, 4);
  PutBig(writer, kPacketCommandMultiFrame, 4);
  writer->frameBytes = 0;
  return kFmtOk;
}

int32_t keld_fmt_enc_v1_multi_frame(keld_fmt_writer* writer, uint32_t frameLength,
                                    const uint8_t* frame) {
  // An empty frame is refused because the reader takes a zero length as the end of the list. A
  // refusal leaves the writer unchanged, so the packet can still be ended with the frames it has.
  if (writer == nullptr || (frameLength > 0 && frame == nullptr) || frameLength == 0 ||
      static_cast<uint64_t>(frameLength) + 4 > static_cast<uint64_t>(writer->remaining)) {
    return 1;
  }
  PutBig(writer, frameLength, 4);
  Put(writer, frame, frameLength);
  writer->frameBytes += 4 + frameLength;
  return kFmtOk;
}

int32_t keld_fmt_enc_v1_multi_end(keld_fmt_writer* writer, uint32_t* length) {
  if (writer == nullptr || writer->lengthField == nullptr) return kFmtNoRoom;
  // Frames of 40 and 60 bytes make frameBytes 44 + 64 = 108 and the stored length 112. With the
  // header and the length field itself, the packet is 10 + 4 + 112 = 126 bytes.
  StoreBig(writer->lengthField, 4 + writer->frameBytes, 4);
  if (length != nullptr) *length = writer->capacity - static_cast<uint32_t>(writer->remaining);
  return kFmtOk;
}

int32_t keld_fmt_enc_v2(const keld_fmt_param* p, uint8_t* buffer, uint32_t capacity,
                        keld_fmt_writer* w) {
  if (p == nullptr || buffer == nullptr || w == nullptr) return kFmtNoRoom;
  StartWriter(w, p, buffer, capacity);
  // Sized in advance so that the header writes below cannot fail halfway. The sum has to cover the
  // same fields as those writes and as keld_fmt_dec_v2.
  uint32_t need = 3;
  if (p->flags & kV2FlagSenderId) need += 4;
  if (p->flags & kV2FlagTimestamp) need += (p->flags & kV2FlagLongTimestamp) ? 4 : 2;
  if (p->flags & kV2FlagCodec) need += 1;
  if (p->flags & kV2FlagFrameCount) need += 1;
  if (need > capacity) return kFmtNoRoom;
  const uint8_t head[3] = {static_cast<uint8_t>(p->kind << 4), 2, p->flags};
  Put(w, head, 3);
  if (p->flags & kV2FlagSenderId) PutBig(w, p->id, 4);
  if (p->flags & kV2FlagTimestamp) {
    PutBig(w, p->timestamp, (p->flags & kV2FlagLongTimestamp) ? 4 : 2);
  }
  if (p->flags & kV2FlagCodec) {
    const uint8_t codec = static_cast<uint8_t>((p->channels >= 2 ? 0x80 : 0) |
                                               ((p->mode & 7) << 4) | (p->codec & 15));
    Put(w, &codec, 1);
  }
  if (p->flags & kV2FlagFrameCount) Put(w, &p->frameCount, 1);
  // The widths kept in the writer follow the same rule as LengthWidthV2, so frames are written
  // with the length field that the reader expects.
  w->twoByteLengths = (p->flags & kV2FlagFrameLengths) && (p->flags & kV2FlagTwoByteLengths);
  w->oneByteLengths = (p->flags & kV2FlagFrameLengths) && !w->twoByteLengths;
  return kFmtOk;
}

int32_t keld_fmt_enc_frame_v2(keld_fmt_writer* writer, const uint8_t* frame, uint32_t length) {
  if (writer == nullptr) return kFmtNoRoom;
  return AppendFrame(writer, frame, length);
}

int32_t keld_fmt_enc_end_v2(keld_fmt_writer* writer, uint32_t* length) {
  if (writer == nullptr) return kFmtNoRoom;
  return AppendEndMark(writer, length);
}

int32_t keld_fmt_enc_v3(const keld_fmt_param* p, uint8_t* buffer, uint32_t capacity,
                        keld_fmt_writer* w) {
  if (p == nullptr || buffer == nullptr || w == nullptr) return kFmtNoRoom;
  StartWriter(w, p, buffer, capacity);
  uint8_t flags = p->flags;
  const uint32_t extensionBytes = (flags & kV3FlagExtension) ? ExtensionBytes(p) : 0;
  // With nothing to put in the extension the flag is dropped; otherwise the reader would take the
  // next header byte for a descriptor. The flags sent may thus differ from p->flags, and w->flags
  // keeps the ones actually sent.
  if (extensionBytes == 0) flags &= static_cast<uint8_t>(~kV3FlagExtension);
  uint8_t descriptors[4];
  const int descriptorCount =
      keld_fmt_ext_descriptors(extensionBytes, descriptors, sizeof(descriptors));
  // Covers the descriptors and fixed fields, not the extension entries. Those check their own room
  // and record a shortage in w->error, which the end call returns.
  uint32_t need = 3 + static_cast<uint32_t>(descriptorCount);
  if (flags & kV3FlagFrameCount) need += 1;
  if (flags & kV3FlagCodec) need += 1;
  if (flags & kV3FlagSequence) need += 2;
  if (flags & kV3FlagTimestamp) need += 4;
  if (flags & kV3FlagSenderId) need += 4;
  if (need > capacity) return kFmtNoRoom;

  const uint8_t head[3] = {static_cast<uint8_t>(p->kind << 4), 3, flags};
  Put(w, head, 3);
  Put(w, descriptors, static_cast<uint32_t>(descriptorCount));
  if (flags & kV3FlagFrameCount) Put(w, &p->frameCount, 1);
  if (flags & kV3FlagCodec) {
    const uint8_t codec = static_cast<uint8_t>((p->channels >= 2 ? 0x80 : 0) |
                                               ((p->mode & 7) << 4) | (p->codec & 15));
    Put(w, &codec, 1);
  }
  if (flags & kV3FlagSequence) PutBig(w, p->sequence, 2);
  if (flags & kV3FlagTimestamp) PutBig(w, p->timestamp, 4);
  if (flags & kV3FlagSenderId) PutBig(w, p->id, 4);
  w->flags = flags;
  w->twoByteLengths = (flags & kV3FlagTwoByteLengths) != 0;
  w->oneByteLengths = !w->twoByteLengths && (flags & kV3FlagOneByteLengths) != 0;
  if (extensionBytes > 0) {
    // These entries must directly follow the fixed fields and precede any frame, because the
    // reader finds the payload by skipping the announced size from here.
    if (p->levelPresent) keld_fmt_enc_level(w, p->level);
    if (p->idCount > 0) {
      const uint8_t ids = p->idCount > kMaxExtIds ? kMaxExtIds : p->idCount;
      keld_fmt_enc_ids(w, 8u * ids, p->ids);
    }
  }
  return kFmtOk;
}

int32_t keld_fmt_enc_frame_v3(keld_fmt_writer* writer, const uint8_t* frame, uint32_t length) {
  if (writer == nullptr) return kFmtNoRoom;
  return AppendFrame(writer, frame, length);
}

int32_t keld_fmt_enc_end_v3(keld_fmt_writer* writer, uint32_t* length) {
  if (writer == nullptr) return kFmtNoRoom;
  return AppendEndMark(writer, length);
}

int32_t keld_fmt_enc_level(keld_fmt_writer* w, uint16_t level) {
  if (w->remaining < 4) {
    w->error = kFmtExtensionNoRoom;
    return kFmtExtensionNoRoom;
  }
  PutBig(w, kExtSpeechLevel, 2);
  PutBig(w, level, 2);
  return kFmtOk;
}

int32_t keld_fmt_enc_ids(keld_fmt_writer* w, uint32_t byteCount, const uint64_t* ids) {
  // The byte count must fit the single count byte and be whole ids; 3 more bytes hold the type and
  // the count.
  if (ids == nullptr || byteCount == 0 || byteCount % 8 != 0 || byteCount > kMaxIdBytes ||
      static_cast<uint32_t>(w->remaining) < 3 + byteCount) {
    w->error = kFmtExtensionNoRoom;
    return kFmtExtensionNoRoom;
  }
  PutBig(w, kExtIdList, 2);
  const uint8_t n = static_cast<uint8_t>(byteCount);
  Put(w, &n, 1);
  for (uint32_t i = 0; i < byteCount / 8; ++i) {
    uint8_t bytes[8];
    // Ids are stored low byte first, matching U64Little in the parser, while the type before them
    // is stored high byte first.
    StoreLittle(bytes, ids[i], 8);
    Put(w, bytes, 8);
  }
  return kFmtOk;
}

namespace {

// Writes the command word as a 4-byte frame, then the end mark. With two-byte lengths that is 2 +
// 4 + 2 = 8 bytes; without length fields it is the bare word.
int32_t WriteEndOfStream(keld_fmt_writer* w, uint32_t* length) {
  const int width = w->twoByteLengths ? 2 : (w->oneByteLengths ? 1 : 0);
  if (static_cast<uint32_t>(w->remaining) >= static_cast<uint32_t>(width) + 4) {
    PutBig(w, 4, width);
    PutBig(w, kPacketCommandEndOfStream, 4);
  } else {
    w->error = kFmtNoRoom;
  }
  if (width > 0 && !PutBig(w, 0, width)) return kFmtNoRoom;
  if (length != nullptr) *length = w->capacity - static_cast<uint32_t>(w->remaining);
  return w->error;
}

}  // namespace

int32_t keld_fmt_enc_eos_v2(const keld_fmt_param* param, uint8_t* buffer, uint32_t capacity,
                            uint32_t* length) {
  if (param == nullptr) return kFmtNoRoom;
  keld_fmt_param copy = *param;
  copy.kind = kPacketKindCommand;
  // Works on a copy, so the caller's parameters keep their kind and the three low flag bits
  // cleared here.
  copy.flags &= static_cast<uint8_t>(~0x07);
  keld_fmt_writer w;
  if (keld_fmt_enc_v2(&copy, buffer, capacity, &w) != 0) return kFmtNoRoom;
  return WriteEndOfStream(&w, length);
}

int32_t keld_fmt_enc_eos_v3(const keld_fmt_param* param, uint8_t* buffer, uint32_t capacity,
                            uint32_t* length) {
  if (param == nullptr) return kFmtNoRoom;
  keld_fmt_param copy = *param;
  copy.kind = kPacketKindCommand;
  keld_fmt_writer w;
  if (keld_fmt_enc_v3(&copy, buffer, capacity, &w) != 0) return kFmtNoRoom;
  return WriteEndOfStream(&w, length);
}

// An upper bound for a version 3 packet: the fixed fields count as present whatever the flags say,
// 15 bytes together. Three frames with one-byte lengths, 120 payload bytes and no extension give 4
// + 15 + 120 = 139.
uint32_t keld_fmt_max_size(const keld_fmt_param* p, uint32_t frames, uint32_t payload) {
  const uint8_t f = p->flags;
  const uint64_t width = (f & kV3FlagTwoByteLengths) ? 2 : ((f & kV3FlagOneByteLengths) ? 1 : 0);
  const uint64_t fixed = 3 + 1 + 2 + 4 + 4 + 1;
  const uint64_t n = frames > 1 ? frames : 1;
  // One length per frame and one for the end mark. Several frames without a width flag are sized
  // as if they had two-byte lengths.
  const uint64_t lengths = (n >= 2 && width == 0) ? 2 * (n + 1) : (n + 1) * width;
  uint64_t extension = 0;
  if (f & kV3FlagExtension) {
    const uint64_t t = ExtensionBytes(p);
    // Adds the descriptor bytes, one per 15 extension bytes rounded up: 23 bytes need 2
    // descriptors, 25 in all.
    extension = t + (t + kMaxDescriptorCount - 1) / kMaxDescriptorCount;
  }
  const uint64_t total = lengths + fixed + extension + payload;
  // The sum is made in 64 bits and held at the 32-bit maximum, so huge inputs cannot wrap round to
  // a small size.
  return total > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(total);
}
