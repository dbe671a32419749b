// The log level that a user or a support engineer fixes without touching the host: the file
// "av_config.json" in the library's default log folder, {"log": {"Level": "debug"}}. While it
// names a level, that level is the logger's, whatever the host asks for.
//
// Loaded once, by the room object when it is made; afterwards only read, from any thread.
#pragma once

#include <string>

#include "app/config_value.h"

namespace nsvyra::av {

inline constexpr const char* kLogConfigFileName = "av_config.json";
// At most this much of the file is read; a longer file is cut and then fails to parse.
inline constexpr size_t kLogConfigMaxBytes = 1024;

class AVLogConfig {
 public:
  // Fills the process's default configuration with {"log": {"Level": "error"}} when it is
  // still none.
  AVLogConfig();
  virtual ~AVLogConfig() = default;

  // Reads "av_config.json" in the default log folder (or in `folder` when it is not empty).
  // True, keeping the document, when it is an object whose "log" is an object.
  bool Load(const std::string& folder = std::string());
  // The loaded document's "log"."Level" is a text.
  bool HasLevel() const;
  // That text, else the default's.
  std::string GetLevelText() const;
  // The logger's level of GetLevelText: "error" 1, "info" 2, "debug" 3, "verbose" 4, else 0.
  int GetLevel() const;

  static int LevelOfText(const std::string& text);

 private:
  AVConfigValue loaded_;
};

}  // namespace nsvyra::av
