// The per-user folders of the system that the library keeps its files under. Thread-safe.
#pragma once

#include <string>

// The user's roaming application-data folder (natively $XDG_DATA_HOME, else ~/.local/share),
// UTF-8 and without a trailing separator; empty when the system has none.
std::string UserAppDataFolder();
