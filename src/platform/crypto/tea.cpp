/*
 * Enciphers and deciphers 8-byte blocks with a 16-byte key, and wraps data of any length in the
 * padded form. The two padded encryptors differ only in the chaining lambda they hand to
 * EncryptPadded, which checks the room, builds the padded message in the output and replaces it
 * there block by block. TeaDecryptPadded2 walks the cipher once, learns the pad count from the
 * first block and checks the zero trailer at the end. The chaining state lives in local variables
 * and starts at zero for each message.
 */
#include "platform/crypto/tea.h"

#include <algorithm>
#include <array>

namespace {

constexpr uint32_t kDelta = 0x9E3779B9;
constexpr int kRounds = 16;
constexpr uint32_t kDecryptSum = kDelta * kRounds;  // 0xE3779B90, modulo 2^32

constexpr size_t kHeadBytes = 1;     // pad count and random bits
constexpr size_t kSaltBytes = 2;     // random bytes after the pad
constexpr size_t kTrailerBytes = 7;  // zero bytes after the data
constexpr uint8_t kPadCountMask = 0x07;

using Block = std::array<uint8_t, kTeaBlockBytes>;

uint32_t LoadBig(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

void StoreBig(uint32_t value, uint8_t* p) {
  p[0] = static_cast<uint8_t>(value >> 24);
  p[1] = static_cast<uint8_t>(value >> 16);
  p[2] = static_cast<uint8_t>(value >> 8);
  p[3] = static_cast<uint8_t>(value);
}

Block Xor(const Block& a, const Block& b) {
  Block out;
  for (size_t i = 0; i < out.size(); ++i) out[i] = a[i] ^ b[i];
  return out;
}

Block Encrypt(const Block& in, TeaKey key) {
  Block out;
  TeaEncryptBlock(in, key, out);
  return out;
}

Block Decrypt(const Block& in, TeaKey key) {
  Block out;
  TeaDecryptBlock(in, key, out);
  return out;
}

Block LoadBlock(const uint8_t* p) {
  Block block;
  std::copy(p, p + block.size(), block.begin());
  return block;
}

// For 5 bytes, 15 % 8 = 7 gives a pad of 1 and 16 bytes in all. For 6 bytes the remainder is 0 and
// the inner difference 8; the outer modulo turns that into 0 rather than a needless extra block.
size_t PadCount(size_t data_length) {
  return (kTeaBlockBytes -
          (data_length + kHeadBytes + kSaltBytes + kTrailerBytes) % kTeaBlockBytes) %
         kTeaBlockBytes;
}

// Builds the padded message in `out` (TeaPaddedLength bytes), ready to be enciphered in place.
void BuildPaddedMessage(std::span<const uint8_t> data, std::span<uint8_t> out, TeaRandom random) {
  const size_t pad = PadCount(data.size());
  size_t at = 0;
  // The pad is at most 7, so it fits the low three bits that 0xF8 clears.
  out[at++] = static_cast<uint8_t>((random() & 0xF8) | static_cast<int>(pad));
  for (size_t i = 0; i < pad + kSaltBytes; ++i) out[at++] = static_cast<uint8_t>(random());
  // The bytes before the data are already written at this point, so `data` must not overlap `out`.
  std::copy(data.begin(), data.end(), out.begin() + static_cast<ptrdiff_t>(at));
  at += data.size();
  std::fill_n(out.begin() + static_cast<ptrdiff_t>(at), kTrailerBytes, uint8_t{0});
}

// `chain` maps a plain block to its cipher block and carries state from call to call, so blocks
// must go through it in order. LoadBlock copies the block out first, which lets the result
// overwrite it.
template <typename Chain>
size_t EncryptPadded(std::span<const uint8_t> data, std::span<uint8_t> out, TeaRandom random,
                     Chain chain) {
  const size_t length = TeaPaddedLength(data.size());
  if (out.size() < length) return 0;
  BuildPaddedMessage(data, out.first(length), random);
  for (size_t at = 0; at < length; at += kTeaBlockBytes) {
    const Block cipher = chain(LoadBlock(out.data() + at));
    std::copy(cipher.begin(), cipher.end(), out.begin() + static_cast<ptrdiff_t>(at));
  }
  return length;
}

}  // namespace

void TeaEncryptBlock(TeaBlockIn in, TeaKey key, TeaBlockOut out) {
  uint32_t y = LoadBig(in.data());
  uint32_t z = LoadBig(in.data() + 4);
  const uint32_t k0 = LoadBig(key.data()), k1 = LoadBig(key.data() + 4);
  const uint32_t k2 = LoadBig(key.data() + 8), k3 = LoadBig(key.data() + 12);
  uint32_t sum = 0;
  for (int round = 0; round < kRounds; ++round) {
    sum += kDelta;
    // y is changed first and z then uses the new y; decryption has to undo the two in the opposite
    // order.
    y += ((z << 4) + k0) ^ (z + sum) ^ ((z >> 5) + k1);
    z += ((y << 4) + k2) ^ (y + sum) ^ ((y >> 5) + k3);
  }
  StoreBig(y, out.data());
  StoreBig(z, out.data() + 4);
}

void TeaDecryptBlock(TeaBlockIn in, TeaKey key, TeaBlockOut out) {
  uint32_t y = LoadBig(in.data());
  uint32_t z = LoadBig(in.data() + 4);
  const uint32_t k0 = LoadBig(key.data()), k1 = LoadBig(key.data() + 4);
  const uint32_t k2 = LoadBig(key.data() + 8), k3 = LoadBig(key.data() + 12);
  // Starts from the sum that encryption ended with and steps it down after each round, so matching
  // rounds of both directions use the same sum.
  uint32_t sum = kDecryptSum;
  for (int round = 0; round < kRounds; ++round) {
    z -= ((y << 4) + k2) ^ (y + sum) ^ ((y >> 5) + k3);
    y -= ((z << 4) + k0) ^ (z + sum) ^ ((z >> 5) + k1);
    sum -= kDelta;
  }
  StoreBig(y, out.data());
  StoreBig(z, out.data() + 4);
}

size_t TeaEncryptPadded(std::span<const uint8_t> data, TeaKey key, std::span<uint8_t> out,
                        TeaRandom random) {
  Block previous_cipher{};
  return EncryptPadded(data, out, random, [&](const Block& plain) {
    previous_cipher = Encrypt(Xor(plain, previous_cipher), key);
    return previous_cipher;
  });
}

size_t TeaEncryptPadded2(std::span<const uint8_t> data, TeaKey key, std::span<uint8_t> out,
                         TeaRandom random) {
  Block previous_cipher{};
  Block previous_input{};
  return EncryptPadded(data, out, random, [&](const Block& plain) {
    const Block input = Xor(plain, previous_cipher);
    // The old previous_input is needed here, so it is replaced only afterwards.
    previous_cipher = Xor(Encrypt(input, key), previous_input);
    previous_input = input;
    return previous_cipher;
  });
}

std::optional<size_t> TeaDecryptPadded2(std::span<const uint8_t> cipher, TeaKey key,
                                        std::span<uint8_t> out) {
  // Even empty data has 10 bytes of overhead, which round up to two blocks.
  if (cipher.size() < 2 * kTeaBlockBytes || cipher.size() % kTeaBlockBytes != 0) {
    return std::nullopt;
  }

  Block previous_cipher{};
  Block previous_input{};
  size_t data_begin = 0;
  size_t data_end = 0;
  for (size_t at = 0; at < cipher.size(); at += kTeaBlockBytes) {
    const Block block = LoadBlock(cipher.data() + at);
    // The steps of TeaEncryptPadded2 in reverse: undo the outer XOR, decipher, then XOR with the
    // previous cipher block.
    const Block input = Decrypt(Xor(block, previous_input), key);
    const Block plain = Xor(input, previous_cipher);
    previous_cipher = block;
    previous_input = input;

    if (at == 0) {
      const size_t pad = plain[0] & kPadCountMask;
      const size_t overhead = kHeadBytes + pad + kSaltBytes + kTrailerBytes;
      // A pad of 7 makes the overhead 17, more than a 16-byte cipher holds; testing that first
      // keeps the subtraction from wrapping. With a pad of 1, 16 bytes hold 5 bytes of data, at
      // offsets 4 to 8.
      if (cipher.size() < overhead || cipher.size() - overhead > out.size()) return std::nullopt;
      data_begin = kHeadBytes + pad + kSaltBytes;
      data_end = cipher.size() - kTrailerBytes;
    }
    for (size_t i = 0; i < plain.size(); ++i) {
      const size_t position = at + i;
      if (position >= data_end) {
        if (plain[i] != 0) return std::nullopt;
      } else if (position >= data_begin) {
        out[position - data_begin] = plain[i];
      }
    }
  }
  return data_end - data_begin;
}
