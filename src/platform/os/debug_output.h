// The system's debugger output: OutputDebugString on Windows. Natively the lines go to standard
// error, and only when the environment variable VZ_LOG_STDERR is "1" (so tests stay quiet).
// Thread-safe.
#pragma once

#include <string_view>

// Writes one UTF-8 text as it stands (the caller ends it with a line feed).
void WriteToDebugger(std::string_view utf8_text);
