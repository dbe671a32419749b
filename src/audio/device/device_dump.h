// The device nodes' raw PCM dumps: a marker file in the engine's dump folder switches a dump on
// when a node starts, and the node writes its frames into a file of that folder.
#pragma once

#include <cstdio>

// True when the marker file exists (its path is built without creating the folder).
bool DeviceDumpMarkerPresent(const char* marker);
// Opens `name` for writing in the dump folder (made when missing); null when it cannot.
std::FILE* OpenDeviceDumpFile(const char* name);
// "<prefix>HH-MM-SS<suffix>" with the local time of day, into out.
void TimedDumpName(char* out, size_t size, const char* prefix, const char* suffix);
