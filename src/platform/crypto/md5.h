// MD5 (RFC 1321), unchanged. Used to sign queries to the log service; not for secrecy.
// A context belongs to one caller at a time; the functions may run on any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

inline constexpr size_t kMd5DigestBytes = 16;

struct Md5Context {
  std::array<uint32_t, 4> state;
  std::array<uint32_t, 2> bit_count;  // bits processed, low word first
  std::array<uint8_t, 64> block;      // bytes of the block being filled
  size_t block_bytes;
};

void Md5Init(Md5Context& context);
void Md5Update(Md5Context& context, std::span<const uint8_t> bytes);
// Writes the digest (the state words little-endian) and starts the context afresh, its block
// buffer empty.
void Md5Final(std::span<uint8_t, kMd5DigestBytes> digest, Md5Context& context);
