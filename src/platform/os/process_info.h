// The file name of the running program, which names its default log folder. Thread-safe.
#pragma once

#include <string>

// The executable's file name without its folder ("game.exe" on Windows), UTF-8; empty when the
// system does not tell.
std::string ExecutableFileName();
