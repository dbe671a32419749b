/*
 * Copies a version 1 frame into a version 2 record, so that received packets carry one frame type.
 */
#include "net/udt/wire/raw_data.h"

AVScopePtr<UDTRecvRawData> UDTRecvRawData::FromV1(const UDTCodecBaseDecode& v1) {
  // sequence_copy is not carried over, and received_counter stays 0.
  auto v2 = MakeRef<UDTCodecBaseDecode_V2>();
  v2->start_byte = v1.start_byte;
  v2->length = v1.length;
  v2->sequence = v1.sequence;
  v2->sub_command = v1.sub_command;
  v2->uin = v1.uin;
  v2->room_id = v1.room_id;
  v2->context = v1.context;
  v2->short_tick = v1.short_tick;
  v2->tick = v1.tick;
  v2->body = v1.body;
  v2->end_byte = v1.end_byte;
  return MakeRef<UDTRecvRawData>(std::move(v2));
}
