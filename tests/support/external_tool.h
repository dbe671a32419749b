// Runs a program of the system (an outside oracle such as unzip or Debian's Python) from a
// native test and collects what it printed. Natively only: the paths that the tests pass are
// the system's own.
#pragma once

#include <sys/wait.h>
#include <unistd.h>
#include <cstdlib>
#include <optional>
#include <string>

#include "support/temp_folder.h"

namespace testsupport {

// The text in single quotes, as the shell reads it back unchanged.
inline std::string ShellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

struct ToolResult {
  int exit_code = -1;
  std::string output;  // standard output and error together
};

// Runs `command` through the shell with its output in `scratch`. Nothing when it could not be
// started or did not exit normally.
inline std::optional<ToolResult> RunTool(const std::string& command, const TempFolder& scratch) {
  const std::string out = scratch.Child("tool_output.txt");
  const int status = std::system((command + " > " + ShellQuoted(out) + " 2>&1").c_str());
  if (status == -1 || !WIFEXITED(status)) return std::nullopt;
  ToolResult result;
  result.exit_code = WEXITSTATUS(status);
  result.output = ReadWholeFile(out);
  return result;
}

// True when the program at `path` exists and can be run.
inline bool ToolAvailable(const std::string& path) { return access(path.c_str(), X_OK) == 0; }

}  // namespace testsupport
