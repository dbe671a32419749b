#include <objbase.h>

#include "voice_message/voice_file_name.h"

std::optional<VoiceGuid> NewVoiceGuid() {
  GUID guid;
  if (CoCreateGuid(&guid) != S_OK) return std::nullopt;
  VoiceGuid out{guid.Data1, guid.Data2, guid.Data3, {}};
  for (size_t i = 0; i < out.data4.size(); ++i) out.data4[i] = guid.Data4[i];
  return out;
}
