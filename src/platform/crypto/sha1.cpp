/*
 * Computes SHA-1 digests of byte strings, files or data fed in pieces. The one-call functions set
 * up a context, pass their bytes through Sha1Update and take the hexadecimal text from Sha1Final.
 * Sha1Update keeps a partial block between calls and counts the blocks it has transformed;
 * Sha1Final derives the message length from that count, pads in place and resets the context.
 * Sha1Init must run before a context's first update, since the struct has no initial values.
 */
#include "platform/crypto/sha1.h"

#include <algorithm>
#include <bit>
#include <filesystem>
#include <fstream>
#include <vector>

namespace {

constexpr size_t kBlockBytes = 64;
constexpr size_t kLengthBytes = 8;
constexpr size_t kFileChunkBytes = 64 * 1024;

uint32_t LoadBig(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

std::span<const uint8_t> AsBytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

}  // namespace

void Sha1Transform(std::array<uint32_t, 5>& state, std::span<const uint8_t, 64> block) {
  uint32_t w[80];
  for (int t = 0; t < 16; ++t) w[t] = LoadBig(block.data() + 4 * t);
  for (int t = 16; t < 80; ++t) w[t] = std::rotl(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);

  uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
  for (int t = 0; t < 80; ++t) {
    uint32_t f, k;
    if (t < 20) {
      f = (b & c) | (~b & d);
      k = 0x5A827999;
    } else if (t < 40) {
      f = b ^ c ^ d;
      k = 0x6ED9EBA1;
    } else if (t < 60) {
      f = (b & c) | (b & d) | (c & d);
      k = 0x8F1BBCDC;
    } else {
      f = b ^ c ^ d;
      k = 0xCA62C1D6;
    }
    const uint32_t next = std::rotl(a, 5) + f + e + k + w[t];
    e = d;
    d = c;
    c = std::rotl(b, 30);
    b = a;
    a = next;
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
}

void Sha1Init(Sha1Context& context) {
  context.state = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
  context.block.fill(0);
  context.block_bytes = 0;
  context.blocks = 0;
}

void Sha1Update(Sha1Context& context, std::span<const uint8_t> bytes) {
  while (!bytes.empty()) {
    const size_t take = std::min(bytes.size(), kBlockBytes - context.block_bytes);
    std::copy_n(bytes.begin(), take,
                context.block.begin() + static_cast<ptrdiff_t>(context.block_bytes));
    context.block_bytes += take;
    bytes = bytes.subspan(take);
    if (context.block_bytes == kBlockBytes) {
      Sha1Transform(context.state, context.block);
      context.block_bytes = 0;
      ++context.blocks;
    }
  }
}

std::string Sha1Final(Sha1Context& context) {
  // Taken before the padding touches the block: 2 blocks and 10 bytes give (128 + 10) * 8 = 1104
  // bits.
  const uint64_t bits = (context.blocks * kBlockBytes + context.block_bytes) * 8;

  // 0x80 and zeros; a block of its own for the length when fewer than 8 bytes are left.
  const size_t length_at = kBlockBytes - kLengthBytes;
  // There is room for this byte, as Sha1Update leaves at most 63 bytes in the block.
  auto tail = context.block.begin() + static_cast<ptrdiff_t>(context.block_bytes);
  *tail++ = 0x80;
  std::fill(tail, context.block.end(), uint8_t{0});
  // With 55 bytes held the 0x80 brings the count to 56 and the length fits behind it; with 56 it
  // comes to 57, so this block goes first and a zeroed one takes the length.
  if (context.block_bytes + 1 > length_at) {
    Sha1Transform(context.state, context.block);
    context.block.fill(0);
  }
  for (size_t i = 0; i < kLengthBytes; ++i) {
    context.block[length_at + i] = static_cast<uint8_t>(bits >> (8 * (kLengthBytes - 1 - i)));
  }
  Sha1Transform(context.state, context.block);

  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(40);
  for (uint32_t word : context.state) {
    for (int shift = 28; shift >= 0; shift -= 4) hex.push_back(kDigits[(word >> shift) & 0xF]);
  }
  Sha1Init(context);
  return hex;
}

std::string Sha1HexOfText(std::string_view data) {
  Sha1Context context;
  Sha1Init(context);
  Sha1Update(context, AsBytes(data));
  return Sha1Final(context);
}

std::optional<std::string> Sha1HexOfFile(std::string_view path) {
  // A char8_t string makes the path constructor read the bytes as UTF-8 rather than in the
  // platform's narrow encoding.
  const std::u8string utf8(path.begin(), path.end());
  std::ifstream file(std::filesystem::path(utf8), std::ios::binary);
  if (!file) return std::nullopt;

  Sha1Context context;
  Sha1Init(context);
  std::vector<char> chunk(kFileChunkBytes);
  // The last, short read sets the fail state but still delivers bytes, which gcount reports. An
  // empty file skips the loop and gets the digest of no bytes.
  while (file.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || file.gcount() > 0) {
    Sha1Update(context, AsBytes({chunk.data(), static_cast<size_t>(file.gcount())}));
  }
  // A read that failed before the end of the file (a folder, an I/O error) gives no digest.
  if (file.bad() || !file.eof()) return std::nullopt;
  return Sha1Final(context);
}
