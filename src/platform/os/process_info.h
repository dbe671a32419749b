// Facts about the running process that the log needs: its id for the start line and the file
// name of its executable for the default log folder. Thread-safe.
#pragma once

#include <cstdint>
#include <string>

uint32_t CurrentProcessId();
// The executable's file name without its folder ("game.exe" on Windows), UTF-8; empty when the
// system does not tell.
std::string ExecutableFileName();
