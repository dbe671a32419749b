// TEA over fuzz bytes: the first 16 bytes are the key, the rest the input. The input is
// deciphered as a double-chained padded message (it must fail cleanly or yield data that fits),
// and enciphered with both chainings, which must give back the data: the double chaining
// through TeaDecryptPadded2, the simple chaining by un-chaining its blocks here.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "platform/crypto/tea.h"

namespace {

int FixedDraw() { return 0x2A5; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kTeaKeyBytes) return 0;
  const TeaKey key(data, kTeaKeyBytes);
  const std::span<const uint8_t> input(data + kTeaKeyBytes, size - kTeaKeyBytes);

  std::vector<uint8_t> plain(input.size());
  if (const auto length = TeaDecryptPadded2(input, key, plain)) {
    if (*length > plain.size() || input.size() != TeaPaddedLength(*length)) abort();
  }

  std::vector<uint8_t> cipher(TeaPaddedLength(input.size()));
  if (TeaEncryptPadded2(input, key, cipher, FixedDraw) != cipher.size()) abort();
  const auto length = TeaDecryptPadded2(cipher, key, plain);
  if (!length || *length != input.size() ||
      !std::equal(input.begin(), input.end(), plain.begin())) {
    abort();
  }

  if (TeaEncryptPadded(input, key, cipher, FixedDraw) != cipher.size()) abort();
  std::array<uint8_t, kTeaBlockBytes> previous{};
  std::vector<uint8_t> padded(cipher.size());
  for (size_t at = 0; at < cipher.size(); at += kTeaBlockBytes) {
    std::array<uint8_t, kTeaBlockBytes> block;
    TeaDecryptBlock(std::span<const uint8_t, kTeaBlockBytes>(cipher.data() + at, kTeaBlockBytes),
                    key, block);
    for (size_t i = 0; i < block.size(); ++i) padded[at + i] = block[i] ^ previous[i];
    std::copy_n(cipher.begin() + static_cast<std::ptrdiff_t>(at), kTeaBlockBytes, previous.begin());
  }
  const size_t data_at = 1 + (padded[0] & 7) + 2;
  if (!std::equal(input.begin(), input.end(),
                  padded.begin() + static_cast<std::ptrdiff_t>(data_at)) ||
      std::any_of(padded.end() - 7, padded.end(), [](uint8_t b) { return b != 0; })) {
    abort();
  }
  return 0;
}
