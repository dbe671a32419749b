/*
 * Makes file names from fresh GUIDs and passes a failure of the generator on as an empty optional.
 */
#include "voice_message/voice_file_name.h"

#include <cstdio>

#include "platform/log/log_writer.h"

std::string FormatVoiceGuid(const VoiceGuid& g) {
  char text[256];
  // The text is 36 characters long, well within the buffer. Zero padding keeps each group's width,
  // so a data2 of 0x1A is written 001A; data4 supplies the last two groups, two bytes and then
  // six.
  std::snprintf(text, sizeof text, "%08X-%04X-%04x-%02X%02X-%02X%02X%02X%02X%02X%02X",
                static_cast<unsigned>(g.data1), static_cast<unsigned>(g.data2),
                static_cast<unsigned>(g.data3), g.data4[0], g.data4[1], g.data4[2], g.data4[3],
                g.data4[4], g.data4[5], g.data4[6], g.data4[7]);
  return text;
}

std::optional<std::string> GenerateVoiceFileName() {
  const std::optional<VoiceGuid> guid = NewVoiceGuid();
  if (!guid) {
    LogWriter::GetInstance()->Log(1, "PTT", __FILE__, __LINE__, __func__, 0, "GenerateUUID error");
    return std::nullopt;
  }
  std::string name = FormatVoiceGuid(*guid);
  LogWriter::GetInstance()->Log(3, "PTT", __FILE__, __LINE__, __func__, 0, "uuid %s", name.c_str());
  return name;
}
