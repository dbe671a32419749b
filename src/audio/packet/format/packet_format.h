// The voice packet: a small header (versions 0 to 3), an optional extension area and one or
// more codec frames. This is the one reader and writer of that format; every node of the packet
// path reads a packet with keld_fmt_dec and steps through its frames with the frame readers.
//
// Header integers are big-endian, except the 64-bit ids of extension entry 0x8002 and the
// two-byte length of an unlisted variable-length entry, which go low byte first.
// Every read is bounds-checked through the platform reader; nothing is read by a cast.
// Plain functions on caller-owned records: safe on any thread that owns its record.
#pragma once

#include <cstdint>
#include <span>

// Packet kinds (high nibble of byte 0).
inline constexpr uint8_t kPacketKindAudio = 0;
inline constexpr uint8_t kPacketKindCommand = 1;
inline constexpr uint8_t kPacketKindParity = 2;
inline constexpr uint8_t kPacketKindInfo = 3;
inline constexpr uint8_t kPacketKindReserved4 = 4;
inline constexpr uint8_t kPacketKindMerged = 5;
inline constexpr uint8_t kPacketKindArqRequest = 13;
inline constexpr uint8_t kPacketKindArqResend = 14;

// Command words of kind-1 packets.
inline constexpr uint32_t kPacketCommandEndOfStream = 1;
inline constexpr uint32_t kPacketCommandMultiFrame = 2;

// Version-2 flag byte.
inline constexpr uint8_t kV2FlagSenderId = 0x80;
inline constexpr uint8_t kV2FlagFrameLengths = 0x40;
inline constexpr uint8_t kV2FlagTwoByteLengths = 0x20;
inline constexpr uint8_t kV2FlagTimestamp = 0x10;
inline constexpr uint8_t kV2FlagLongTimestamp = 0x08;
inline constexpr uint8_t kV2FlagCodec = 0x04;
inline constexpr uint8_t kV2FlagFrameCount = 0x02;

// Version-3 flag byte.
inline constexpr uint8_t kV3FlagExtension = 0x80;
inline constexpr uint8_t kV3FlagOneByteLengths = 0x40;
inline constexpr uint8_t kV3FlagFrameCount = 0x20;
inline constexpr uint8_t kV3FlagCodec = 0x10;
inline constexpr uint8_t kV3FlagTwoByteLengths = 0x08;
inline constexpr uint8_t kV3FlagSequence = 0x04;
inline constexpr uint8_t kV3FlagTimestamp = 0x02;
inline constexpr uint8_t kV3FlagSenderId = 0x01;

// Extension entry types.
inline constexpr uint16_t kExtSpeechLevel = 0x1001;
inline constexpr uint16_t kExtIdList = 0x8002;
inline constexpr int kMaxExtIds = 6;

// Codec ids of the codec byte (bits 3-0).
inline constexpr uint8_t kCodecSilk = 5;
inline constexpr uint8_t kCodecOpus = 14;
inline constexpr uint8_t kCodecNone = 15;

// Modes of the codec byte (bits 6-4).
inline constexpr uint8_t kMode8k = 0;
inline constexpr uint8_t kMode16k = 2;
inline constexpr uint8_t kMode24k = 4;
inline constexpr uint8_t kMode32k = 6;
inline constexpr uint8_t kMode48k = 7;

inline constexpr uint32_t kFmtMarker = 0x12345678;

// Reader results.
inline constexpr int32_t kFmtOk = 0;
inline constexpr int32_t kFmtNoMoreFrames = 1;
inline constexpr int32_t kFmtBadKind = -1;
inline constexpr int32_t kFmtTooShort = -2;
inline constexpr int32_t kFmtBadVersion = -3;
inline constexpr int32_t kFmtBadCommand = -4;
inline constexpr int32_t kFmtBadExtension = -6;
// Writer results.
inline constexpr int32_t kFmtNoRoom = -1;
inline constexpr int32_t kFmtExtensionNoRoom = -5;

// The decoded header of one packet. The cursor points into the caller's bytes, which must stay
// alive while frames are read.
struct keld_fmt_info {
  uint8_t flags;
  uint8_t kind;
  uint8_t version;
  uint32_t id;
  uint32_t timestamp;
  uint8_t reserved0;
  uint8_t reserved1;
  uint8_t channels;
  uint8_t mode;
  uint8_t codec;
  uint8_t frameCount;
  uint32_t command;
  uint16_t sequence;
  uint16_t level;
  uint8_t idCount;
  uint64_t ids[kMaxExtIds];
  uint32_t marker;
  int32_t error;
  const uint8_t* packet;
  int32_t packetLength;
  const uint8_t* cursor;
  int32_t remaining;
};

// What a writer puts into a header.
struct keld_fmt_param {
  uint32_t size = sizeof(keld_fmt_param);
  uint8_t flags = 0;
  uint8_t kind = 0;
  uint32_t id = 0;
  uint32_t timestamp = 0;
  uint8_t channels = 1;
  uint8_t mode = 0;
  uint8_t codec = kCodecSilk;
  uint8_t frameCount = 1;
  uint16_t sequence = 0;
  uint8_t levelPresent = 0;
  uint16_t level = 0;
  uint8_t idCount = 0;
  uint64_t ids[kMaxExtIds] = {};
};

// A packet being written: frames are appended behind the header until the end mark.
struct keld_fmt_writer {
  uint32_t marker;
  uint8_t flags;
  uint8_t* buffer;
  uint32_t capacity;
  uint8_t* cursor;
  int32_t remaining;
  bool twoByteLengths;
  bool oneByteLengths;
  int32_t error;
  // Version-1 multi-frame packets: where L stands and the frame bytes counted so far.
  uint8_t* lengthField;
  uint32_t frameBytes;
};

// Readers.
int32_t keld_fmt_dec(const uint8_t* bytes, int32_t length, keld_fmt_info* info);
int32_t keld_fmt_dec_v0(keld_fmt_info* info);
int32_t keld_fmt_dec_v1(keld_fmt_info* info);
int32_t keld_fmt_dec_v2(keld_fmt_info* info);
int32_t keld_fmt_dec_v3(keld_fmt_info* info);
int32_t keld_fmt_cmd_v1(keld_fmt_info* info);
int32_t keld_fmt_cmd_v2(keld_fmt_info* info);
int32_t keld_fmt_cmd_v3(keld_fmt_info* info);
int32_t keld_fmt_parse_ext(const uint8_t* area, int32_t size, keld_fmt_info* info);
int32_t keld_fmt_next_frame(keld_fmt_info* info, const uint8_t** frame, int32_t* length);
int32_t keld_fmt_next_frame_v1(keld_fmt_info* info, const uint8_t** frame, int32_t* length);
int32_t keld_fmt_next_frame_v2(keld_fmt_info* info, const uint8_t** frame, int32_t* length);
int32_t keld_fmt_next_frame_v3(keld_fmt_info* info, const uint8_t** frame, int32_t* length);
// Duration of `samples` samples in 100-ns units at the record's mode.
int64_t keld_fmt_samples_to_time(const keld_fmt_info* info, int64_t samples);
// Sample rate of a codec-byte mode; 0 for the modes without a rate.
uint32_t keld_fmt_mode_rate(uint8_t mode);
// Engine stream type of a codec id; 0 for id 15.
uint32_t keld_fmt_codec_stream_type(uint8_t codec);

// Writers. A frame longer than its length field can express, or an empty frame where lengths
// are written (it would read as the end mark), is refused with kFmtNoRoom rather than cut.
int32_t keld_fmt_enc_v1(uint32_t id, uint64_t timestamp100ns, const uint8_t* frame,
                        uint32_t frameLength, uint8_t* buffer, uint32_t* capacity);
int32_t keld_fmt_enc_v1_multi_begin(keld_fmt_writer* writer, uint32_t id, uint64_t timestamp100ns,
                                    uint32_t capacity, uint8_t* buffer);
int32_t keld_fmt_enc_v1_multi_frame(keld_fmt_writer* writer, uint32_t frameLength,
                                    const uint8_t* frame);
// Writes L = 4 + frame bytes; the out length is the packet's size.
int32_t keld_fmt_enc_v1_multi_end(keld_fmt_writer* writer, uint32_t* length);
int32_t keld_fmt_enc_v2(const keld_fmt_param* param, uint8_t* buffer, uint32_t capacity,
                        keld_fmt_writer* writer);
int32_t keld_fmt_enc_frame_v2(keld_fmt_writer* writer, const uint8_t* frame, uint32_t length);
int32_t keld_fmt_enc_end_v2(keld_fmt_writer* writer, uint32_t* length);
int32_t keld_fmt_enc_eos_v2(const keld_fmt_param* param, uint8_t* buffer, uint32_t capacity,
                            uint32_t* length);
int32_t keld_fmt_enc_v3(const keld_fmt_param* param, uint8_t* buffer, uint32_t capacity,
                        keld_fmt_writer* writer);
int32_t keld_fmt_enc_frame_v3(keld_fmt_writer* writer, const uint8_t* frame, uint32_t length);
int32_t keld_fmt_enc_end_v3(keld_fmt_writer* writer, uint32_t* length);
int32_t keld_fmt_enc_eos_v3(const keld_fmt_param* param, uint8_t* buffer, uint32_t capacity,
                            uint32_t* length);
int32_t keld_fmt_enc_level(keld_fmt_writer* writer, uint16_t level);
int32_t keld_fmt_enc_ids(keld_fmt_writer* writer, uint32_t byteCount, const uint64_t* ids);
uint32_t keld_fmt_max_size(const keld_fmt_param* param, uint32_t frames, uint32_t payload);

// The number of descriptor bytes and their values for T extension bytes (at most 255).
int keld_fmt_ext_descriptors(uint32_t extensionBytes, uint8_t* out, int capacity);

// Convenience over a span.
inline int32_t keld_fmt_dec(std::span<const uint8_t> bytes, keld_fmt_info* info) {
  return keld_fmt_dec(bytes.data(), static_cast<int32_t>(bytes.size()), info);
}
