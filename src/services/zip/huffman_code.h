// Prefix codes for the deflate encoder: code lengths limited to a maximum, and the canonical
// codes that RFC 1951 derives from them. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <span>

// Writes into `lengths` (one per symbol) the lengths of an optimal prefix code for the
// frequencies among the codes whose lengths do not exceed `max_bits` (package-merge). Unused
// symbols get 0. Every decoder wants a complete code, so when fewer than two symbols are used
// the lowest unused ones are added with length 1 until there are two. `freqs.size()` must not
// exceed 2^max_bits and equals `lengths.size()`.
void BuildCodeLengths(std::span<const uint32_t> freqs, int max_bits, std::span<uint8_t> lengths);

// The canonical codes of the lengths (shorter codes first, then by symbol), bit-reversed so that
// they can be written least significant bit first, as deflate packs Huffman codes.
void BuildCanonicalCodes(std::span<const uint8_t> lengths, std::span<uint16_t> codes);
