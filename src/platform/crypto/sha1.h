// SHA-1 (FIPS 180-1), unchanged, as 40 lower-case hexadecimal characters: the checksum that
// uploads carry. A context belongs to one caller at a time; the functions may run on any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

struct Sha1Context {
  std::array<uint32_t, 5> state;
  std::array<uint8_t, 64> block;  // bytes of the block being filled
  size_t block_bytes;
  uint64_t blocks;  // blocks transformed
};

void Sha1Init(Sha1Context& context);
void Sha1Update(Sha1Context& context, std::span<const uint8_t> bytes);
// The digest in hexadecimal; the context starts afresh.
std::string Sha1Final(Sha1Context& context);
// One 64-byte block into the state.
void Sha1Transform(std::array<uint32_t, 5>& state, std::span<const uint8_t, 64> block);

// The digest of a byte string (any bytes, not only text).
std::string Sha1HexOfText(std::string_view data);
// The digest of a whole file, by UTF-8 path; nothing when it cannot be opened or read.
std::optional<std::string> Sha1HexOfFile(std::string_view path);
