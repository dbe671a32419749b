// Feeds arbitrary bytes to every UDT frame reader of both header versions. A frame that
// decodes must write out again and read back to the same fields; the body parsers must never
// read past their body, nor the stream-header reader past a short one.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "net/udt/receive/packet_info.h"
#include "net/udt/wire/raw_data.h"
#include "net/udt/wire/udt_codecs.h"

namespace {

std::vector<uint8_t> Copy(const CBIBuffer& b) { return {b.data(), b.data() + b.length()}; }

bool SameBytes(const tag_bi_buf& a, const tag_bi_buf& b) {
  return a.length() == b.length() &&
         std::equal(a.bytes().begin(), a.bytes().end(), b.bytes().begin());
}

void RoundTripV1(std::span<const uint8_t> input) {
  UDTCodecBase codec;
  AVScopePtr<UDTCodecBaseDecode> first;
  if (!codec.Decode(input, &first)) return;
  CBIBuffer encoded;
  // The writer repeats the first sequence: give it the frame as it will be written.
  first->sequence_copy = first->sequence;
  if (!codec.Encode(first.get(), encoded)) std::abort();
  AVScopePtr<UDTCodecBaseDecode> second;
  if (!codec.Decode(encoded.bytes(), &second)) std::abort();
  if (second->sequence != first->sequence || second->sequence_copy != first->sequence ||
      second->sub_command != first->sub_command || second->uin != first->uin ||
      second->room_id != first->room_id || second->context != first->context ||
      second->short_tick != first->short_tick || second->tick != first->tick ||
      second->start_byte != first->start_byte || second->end_byte != first->end_byte ||
      !SameBytes(second->body, first->body) || second->length != encoded.length()) {
    std::abort();
  }
}

void RoundTripV2(std::span<const uint8_t> input) {
  UDTCodecBase_V2 codec;
  AVScopePtr<UDTCodecBaseDecode_V2> first;
  if (!codec.Decode(input, &first)) return;
  if (first->extension_length != first->extension.length()) std::abort();
  first->counter = first->received_counter;
  CBIBuffer encoded;
  if (!codec.Encode(first.get(), encoded)) std::abort();
  AVScopePtr<UDTCodecBaseDecode_V2> second;
  if (!codec.Decode(encoded.bytes(), &second)) std::abort();
  if (second->sequence != first->sequence || second->sub_command != first->sub_command ||
      second->uin != first->uin || second->room_id != first->room_id ||
      second->context != first->context || second->short_tick != first->short_tick ||
      second->tick != first->tick || second->sub_type != first->sub_type ||
      second->received_counter != first->received_counter || second->counter != 0 ||
      !SameBytes(second->extension, first->extension) || !SameBytes(second->body, first->body) ||
      second->length != encoded.length()) {
    std::abort();
  }
  CBIBuffer again;
  second->counter = second->received_counter;
  if (!codec.Encode(second.get(), again) || Copy(again) != Copy(encoded)) std::abort();
}

// The stream header that the receiver reads from a decoded media frame.
void ReadHeader(std::span<const uint8_t> input) {
  UDTCodecBase_V2 codec;
  AVScopePtr<UDTCodecBaseDecode_V2> frame;
  if (!codec.Decode(input, &frame)) return;
  auto raw = MakeRef<UDTRecvRawData>(frame);
  UDTPkgInfo info;
  const uint32_t found = ReadStreamHeaderInfo(raw.get(), &info);
  if ((found == 1) != (frame->body.length() >= kStreamHeaderBytes)) std::abort();
}

template <class Codec, class Record>
void Parse(std::span<const uint8_t> input) {
  Codec codec;
  AVScopePtr<Record> out;
  codec.Decode(input, &out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> input(data, size);
  RoundTripV1(input);
  RoundTripV2(input);
  ReadHeader(input);
  Parse<UDTDataOutCodec, UDTCodecBaseDecode>(input);
  Parse<UDTDataOutCodec_V2, UDTCodecBaseDecode_V2>(input);
  Parse<UDTDataInRequestC2SCodec, UDTCodecBaseDecode>(input);
  Parse<UDTDataInRequestC2SCodec_V2, UDTCodecBaseDecode_V2>(input);
  Parse<UDTDataOutEmptyCodec, UDTCodecBaseDecode>(input);
  Parse<UDTDataOutEmptyCodec_V2, UDTCodecBaseDecode_V2>(input);
  return 0;
}
