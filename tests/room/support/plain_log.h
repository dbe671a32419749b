// The process-wide logger pointed at a plain file of a test's own, for tests that read what
// the room objects log.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

#include "platform/log/log_writer.h"
#include "support/temp_folder.h"

namespace room_test {

// Points the process-wide logger at a plain file in a folder of its own for one test, and
// puts everything back afterwards.
class PlainLog {
 public:
  PlainLog()
      : writer_(*LogWriter::GetInstance()),
        old_folder_(writer_.GetLogDir()),
        old_file_level_(writer_.file_level()),
        old_debug_level_(writer_.debug_output_level()),
        old_scrambled_(writer_.scrambled()),
        old_enabled_(writer_.enabled()) {
    writer_.DisableEncryptLog(true);
    writer_.SetLogLevel(kLogLevelVerbose, old_debug_level_);
    writer_.SetLogDir(folder_.path() + "/");
    writer_.Enable(true);
  }
  ~PlainLog() {
    writer_.SetLogDir(old_folder_);
    writer_.SetLogLevel(old_file_level_, old_debug_level_);
    writer_.DisableEncryptLog(!old_scrambled_);
    writer_.Enable(old_enabled_);
  }
  // What the file holds so far.
  std::string Text() {
    const std::string path = writer_.GetLogFilePath();
    writer_.Close();
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    writer_.Open();
    return text.str();
  }

 private:
  testsupport::TempFolder folder_;
  LogWriter& writer_;
  const std::string old_folder_;
  const uint32_t old_file_level_;
  const uint32_t old_debug_level_;
  const bool old_scrambled_;
  const bool old_enabled_;
};

}  // namespace room_test
