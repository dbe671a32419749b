// Reads whether a SILK-only libopus packet carries in-band recovery data for the packet before
// it: the flag that follows the voice-activity flags at the start of its first frame's range-
// coded bit stream. Used by the recovery search of this folder.
#pragma once

#include <cstdint>
#include <span>

// False for anything that is not a well-formed mono SILK-only packet.
bool SilkPacketHasRecovery(std::span<const uint8_t> coded);
