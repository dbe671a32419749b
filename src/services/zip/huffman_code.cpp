#include "services/zip/huffman_code.h"

#include <algorithm>
#include <cassert>
#include <vector>

namespace {

constexpr int kNoChild = -1;

// An item of the package-merge lists: a leaf (one symbol) or a package of two items.
struct Item {
  uint64_t weight;
  int symbol;  // a leaf's symbol, or kNoChild for a package
  int left;
  int right;
};

uint16_t ReverseBits(uint16_t code, int length) {
  uint16_t reversed = 0;
  for (int i = 0; i < length; ++i) {
    reversed = static_cast<uint16_t>((reversed << 1) | (code & 1));
    code >>= 1;
  }
  return reversed;
}

}  // namespace

void BuildCodeLengths(std::span<const uint32_t> freqs, int max_bits, std::span<uint8_t> lengths) {
  assert(freqs.size() == lengths.size());
  std::fill(lengths.begin(), lengths.end(), uint8_t{0});

  std::vector<Item> pool;
  std::vector<int> leaves;
  for (size_t s = 0; s < freqs.size(); ++s) {
    if (freqs[s] == 0) continue;
    leaves.push_back(static_cast<int>(pool.size()));
    pool.push_back({freqs[s], static_cast<int>(s), kNoChild, kNoChild});
  }
  if (leaves.size() < 2) {
    // One symbol (or none) still needs a complete code: give two symbols one bit each.
    for (const int leaf : leaves) lengths[pool[leaf].symbol] = 1;
    size_t used = leaves.size();
    for (size_t s = 0; s < lengths.size() && used < 2; ++s) {
      if (lengths[s] == 0) {
        lengths[s] = 1;
        ++used;
      }
    }
    return;
  }
  std::stable_sort(leaves.begin(), leaves.end(),
                   [&](int a, int b) { return pool[a].weight < pool[b].weight; });

  // Only the first 2n - 2 items of any list can be chosen, so longer lists are cut there.
  const size_t keep = 2 * leaves.size() - 2;
  std::vector<int> list(leaves.begin(), leaves.begin() + std::min(keep, leaves.size()));
  for (int level = 1; level < max_bits; ++level) {
    std::vector<int> packages;
    for (size_t i = 0; i + 1 < list.size(); i += 2) {
      packages.push_back(static_cast<int>(pool.size()));
      pool.push_back(
          {pool[list[i]].weight + pool[list[i + 1]].weight, kNoChild, list[i], list[i + 1]});
    }
    std::vector<int> merged;
    merged.reserve(std::min(keep, leaves.size() + packages.size()));
    size_t a = 0, b = 0;
    while (merged.size() < keep && (a < leaves.size() || b < packages.size())) {
      // A leaf goes before a package of equal weight, which keeps codes short.
      if (b == packages.size() ||
          (a < leaves.size() && pool[leaves[a]].weight <= pool[packages[b]].weight)) {
        merged.push_back(leaves[a++]);
      } else {
        merged.push_back(packages[b++]);
      }
    }
    list = std::move(merged);
  }

  // Each time a symbol's leaf is among the chosen items its code grows by one bit.
  std::vector<int> stack;
  for (size_t i = 0; i < keep && i < list.size(); ++i) {
    stack.push_back(list[i]);
    while (!stack.empty()) {
      const Item& item = pool[stack.back()];
      stack.pop_back();
      if (item.symbol != kNoChild) {
        ++lengths[item.symbol];
      } else {
        stack.push_back(item.left);
        stack.push_back(item.right);
      }
    }
  }
}

void BuildCanonicalCodes(std::span<const uint8_t> lengths, std::span<uint16_t> codes) {
  constexpr int kMaxBits = 15;
  uint16_t count[kMaxBits + 1] = {};
  for (const uint8_t length : lengths) ++count[length];
  count[0] = 0;
  uint16_t next[kMaxBits + 2] = {};
  uint16_t code = 0;
  for (int bits = 1; bits <= kMaxBits; ++bits) {
    code = static_cast<uint16_t>((code + count[bits - 1]) << 1);
    next[bits] = code;
  }
  for (size_t s = 0; s < lengths.size(); ++s) {
    const int length = lengths[s];
    codes[s] = length == 0 ? 0 : ReverseBits(next[length]++, length);
  }
}
