// The application server's answer to the enter-room request over fuzz bytes: the command packet
// around it and the body with the room key and the room servers. A decoded answer must be made
// of bytes that the input holds: the packet head (18 bytes), its text, and a body of at least 12
// bytes besides the room key and 7 bytes for each server.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "app/enter_room_job.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  nsvyra::av::multi::app::EnterRoomResponse answer;
  if (!nsvyra::av::multi::app::DecodeEnterRoomAnswer(std::span<const uint8_t>(data, size), &answer))
    return 0;
  const size_t needed =
      18 + answer.text.size() + 12 + answer.room_key.size() + 7 * answer.servers.size();
  if (needed > size || answer.room_key.size() > 255 || answer.servers.size() > 255) abort();
  return 0;
}
