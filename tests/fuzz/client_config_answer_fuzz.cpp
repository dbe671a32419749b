// The client configuration answer over fuzz bytes, as it comes from the signalling gateway and
// as it is read back from its cache file: the answer is accepted or refused, never read past,
// and an accepted answer gives a valid record whose texts and buffers fit in the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "session/config/config_push.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  S2CConfigInfoPBProtocol answer;
  if (answer.UnpackResponse(std::span<const uint8_t>(data, size)) != 0) return 0;
  const ConfigSysSt& config = answer.config();
  if (!config.valid) abort();
  size_t held =
      config.m_audioPointInfo.firstText.size() + config.m_audioPointInfo.secondText.size();
  for (const ConfigSysSt::TransferBuffer& buffer : config.transferBuffers) {
    held += buffer.content.size();
  }
  if (held > size) abort();
  return 0;
}
