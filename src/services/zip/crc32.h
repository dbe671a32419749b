// The CRC-32 of the ZIP format (ISO 3309 / ITU-T V.42: reflected polynomial 0xEDB88320, initial
// value and final XOR all ones). Stateless apart from the running value; any thread.
#pragma once

#include <cstdint>
#include <span>

// The CRC-32 of the bytes that `crc` was computed over, followed by `bytes`. Start with 0.
uint32_t Crc32Update(uint32_t crc, std::span<const uint8_t> bytes);
