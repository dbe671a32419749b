// TEA, the Tiny Encryption Algorithm, as the system's peers use it: 16 rounds, key and blocks
// read as big-endian 32-bit words, and a padded message form that turns data of any length
// into whole 8-byte blocks:
//
//   (random & 0xF8) | pad   pad random bytes   2 random bytes   the data   7 zero bytes
//
// with pad = (8 - (n + 10) mod 8) mod 8. Two chainings of the blocks exist: the simple one
// (TeaEncryptPadded, used for the authentication buffer) and the double one (TeaEncryptPadded2
// and TeaDecryptPadded2, used for the bodies of service commands).
//
// Keys always come from the caller; nothing here keeps one. Every function works on caller
// memory only and may run on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "platform/os/thread.h"

inline constexpr size_t kTeaBlockBytes = 8;
inline constexpr size_t kTeaKeyBytes = 16;

using TeaBlockIn = std::span<const uint8_t, kTeaBlockBytes>;
using TeaBlockOut = std::span<uint8_t, kTeaBlockBytes>;
using TeaKey = std::span<const uint8_t, kTeaKeyBytes>;
// Draws of 0 to 32767, as kyb_rand gives them; each fill byte is the low 8 bits of one draw.
using TeaRandom = int (*)();

// One block; `in` and `out` may be the same bytes.
void TeaEncryptBlock(TeaBlockIn in, TeaKey key, TeaBlockOut out);
void TeaDecryptBlock(TeaBlockIn in, TeaKey key, TeaBlockOut out);

// The length of the enciphered padded form of `data_length` bytes: data_length + 10 rounded up
// to a whole number of blocks.
constexpr size_t TeaPaddedLength(size_t data_length) {
  return (data_length + 10 + kTeaBlockBytes - 1) / kTeaBlockBytes * kTeaBlockBytes;
}

// Enciphers the padded form of `data` with simple chaining (each block is XORed with the
// previous cipher block before it is enciphered). Writes TeaPaddedLength(data.size()) bytes to
// `out` and answers that count; 0, writing nothing, when `out` is shorter.
size_t TeaEncryptPadded(std::span<const uint8_t> data, TeaKey key, std::span<uint8_t> out,
                        TeaRandom random = kyb_rand);

// The same with double chaining: each block is XORed with the previous cipher block, enciphered,
// and the result XORed with the previous block's enciphered input.
size_t TeaEncryptPadded2(std::span<const uint8_t> data, TeaKey key, std::span<uint8_t> out,
                         TeaRandom random = kyb_rand);

// Reverses TeaEncryptPadded2 into `out`. Answers the data length, or nothing for input shorter
// than two blocks or not a whole number of blocks, an inconsistent pad count, data longer than
// `out`, or trailing bytes that are not zero (as a wrong key gives, but for rare chance). `out`
// may then hold part of the data.
std::optional<size_t> TeaDecryptPadded2(std::span<const uint8_t> cipher, TeaKey key,
                                        std::span<uint8_t> out);
