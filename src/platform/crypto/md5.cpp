/*
 * Computes an MD5 digest of input that arrives in pieces of any size. Md5Update gathers the bytes
 * into the context's 64-byte block and runs Transform over it whenever it is full, which mixes the
 * block into the four state words. Md5Final sends the padding and the length through that same
 * path, so the digest is simply the state after the last full block. Md5Init must come before the
 * first update; Md5Final calls it again at the end.
 */
#include "platform/crypto/md5.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace {

constexpr size_t kBlockBytes = 64;

// The constant added in step i is floor(2^32 * |sin(i + 1)|), as the standard defines it.
const std::array<uint32_t, 64>& SineTable() {
  static const std::array<uint32_t, 64> table = [] {
    std::array<uint32_t, 64> t{};
    for (size_t i = 0; i < t.size(); ++i) {
      // The absolute sine stays below 1 for these whole-number arguments, so the product stays
      // below 2^32 and fits the conversion.
      t[i] = static_cast<uint32_t>(
          std::floor(std::fabs(std::sin(static_cast<double>(i + 1))) * 4294967296.0));
    }
    return t;
  }();
  return table;
}

// Left-rotation amounts: four per round, each used in turn.
constexpr uint8_t kShifts[4][4] = {
    {7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

uint32_t LoadLittle(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

void StoreLittle(uint32_t value, uint8_t* p) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
}

void Transform(std::array<uint32_t, 4>& state, const uint8_t* block) {
  const std::array<uint32_t, 64>& sine = SineTable();
  uint32_t x[16];
  for (int i = 0; i < 16; ++i) x[i] = LoadLittle(block + 4 * i);

  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  for (int step = 0; step < 64; ++step) {
    const int round = step / 16;
    uint32_t f;
    int word;
    switch (round) {
      case 0:
        f = (b & c) | (~b & d);
        word = step;
        break;
      case 1:
        f = (b & d) | (c & ~d);
        // The later rounds visit all 16 words in an order of their own: here step 16 takes word 81
        // % 16 = 1, step 17 word 6, step 18 word 11.
        word = (5 * step + 1) % 16;
        break;
      case 2:
        f = b ^ c ^ d;
        word = (3 * step + 5) % 16;
        break;
      default:
        f = c ^ (b | ~d);
        word = (7 * step) % 16;
        break;
    }
    const uint32_t rotated =
        std::rotl(a + f + x[word] + sine[static_cast<size_t>(step)], kShifts[round][step % 4]);
    a = d;
    d = c;
    c = b;
    b += rotated;
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

}  // namespace

void Md5Init(Md5Context& context) {
  context.state = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476};
  context.bit_count = {0, 0};
  context.block.fill(0);
  context.block_bytes = 0;
}

void Md5Update(Md5Context& context, std::span<const uint8_t> bytes) {
  const uint64_t bits =
      (uint64_t{context.bit_count[1]} << 32 | context.bit_count[0]) + (uint64_t{bytes.size()} << 3);
  context.bit_count = {static_cast<uint32_t>(bits), static_cast<uint32_t>(bits >> 32)};

  while (!bytes.empty()) {
    // With 60 bytes held and 10 arriving, 4 fill the block and are transformed with it, then 6
    // start the next one.
    const size_t take = std::min(bytes.size(), kBlockBytes - context.block_bytes);
    std::copy_n(bytes.begin(), take,
                context.block.begin() + static_cast<ptrdiff_t>(context.block_bytes));
    context.block_bytes += take;
    bytes = bytes.subspan(take);
    if (context.block_bytes == kBlockBytes) {
      Transform(context.state, context.block.data());
      context.block_bytes = 0;
    }
  }
}

void Md5Final(std::span<uint8_t, kMd5DigestBytes> digest, Md5Context& context) {
  // The count is saved first because the padding passes through Md5Update, which adds it to
  // bit_count.
  uint8_t length[8];
  StoreLittle(context.bit_count[0], length);
  StoreLittle(context.bit_count[1], length + 4);

  // 0x80, then zeros up to 56 bytes into a block, then the length in bits.
  static constexpr uint8_t kPadding[kBlockBytes] = {0x80};
  const size_t used = context.block_bytes;
  // 55 bytes held need 1 byte of padding; 56 leave no room for the length after the 0x80, so 64
  // bytes run on into another block.
  const size_t pad = used < 56 ? 56 - used : 120 - used;
  Md5Update(context, std::span(kPadding, pad));
  Md5Update(context, length);

  for (size_t i = 0; i < 4; ++i) StoreLittle(context.state[i], digest.data() + 4 * i);
  Md5Init(context);
}
