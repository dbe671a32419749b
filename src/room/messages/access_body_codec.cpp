/*
 * Turns a filled envelope into frame body bytes and back, with the field number deciding which
 * command the body has to carry.
 */
#include "room/messages/access_body_codec.h"

namespace nsvyra::im::groupvideo::access {

bool SerializeAccessBody(MessageLite& envelope, uint32_t field, CBIBuffer& out) {
  envelope.SetHasBit(field);
  std::string bytes;
  // A present but empty message still costs its tag and a zero length, for example 8A 02 00 for
  // field 33. `out` is left untouched when this step fails.
  if (!envelope.SerializeToString(&bytes) || bytes.empty()) return false;
  return out.Assign(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

bool ParseAccessBody(std::span<const uint8_t> bytes, uint32_t field, MessageLite& envelope) {
  // The parse has to come first, since HasField looks at what it filled in; a well-formed body of
  // another command fails the second test.
  return envelope.ParseFromArray(bytes) && envelope.HasField(field);
}

}  // namespace nsvyra::im::groupvideo::access
