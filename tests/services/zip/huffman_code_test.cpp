/*
 * Checks the code lengths built from symbol frequencies, and the canonical codes built from
 * lengths. Each frequency table is judged by properties, not by fixed lengths: the limit is kept,
 * the code is complete, and its total cost is compared with that of an independent Huffman
 * construction. The cost must be equal where the limit does not bind and greater where it does.
 * The codes themselves are compared with a published example.
 */
#include "services/zip/huffman_code.h"

#include <gtest/gtest.h>

#include <numeric>
#include <queue>
#include <vector>

namespace {

// The cost of an unrestricted optimal code (Huffman's construction), the bound that a
// length-limited code can only meet or exceed.
uint64_t HuffmanCost(const std::vector<uint32_t>& freqs) {
  // std::greater turns the queue into a min-heap, so top() is the smallest weight.
  std::priority_queue<uint64_t, std::vector<uint64_t>, std::greater<>> heap;
  for (uint32_t f : freqs) {
    if (f > 0) heap.push(f);
  }
  uint64_t cost = 0;
  while (heap.size() > 1) {
    const uint64_t a = heap.top();
    heap.pop();
    const uint64_t b = heap.top();
    heap.pop();
    // The sum of all merges equals the sum of frequency times length. Frequencies 1, 1, 2 merge to
    // 2 and then 4, cost 6, which is 1*2 + 1*2 + 2*1.
    cost += a + b;
    heap.push(a + b);
  }
  return cost;
}

struct CodeCase {
  const char* name;
  std::vector<uint32_t> freqs;
  int max_bits;
  bool limit_binds;  // whether the unrestricted code would be longer than max_bits
};

// Fibonacci weights give the deepest Huffman tree: 30 symbols need up to 29 bits and 19 need up to
// 18, well past the limits of 15 and 7.
std::vector<uint32_t> Fibonacci(size_t n) {
  std::vector<uint32_t> f(n);
  for (size_t i = 0; i < n; ++i) f[i] = i < 2 ? 1 : f[i - 1] + f[i - 2];
  return f;
}

std::vector<CodeCase> Cases() {
  std::vector<uint32_t> uniform(286, 7);
  std::vector<uint32_t> sparse(286, 0);
  sparse[3] = 1000;
  sparse[200] = 1;
  sparse[256] = 1;
  std::vector<uint32_t> one(30, 0);
  one[5] = 9;
  return {
      {"uniform", uniform, 15, false},
      {"sparse", sparse, 15, false},
      {"fibonacci_limited_to_15", Fibonacci(30), 15, true},
      {"fibonacci_code_lengths_limited_to_7", Fibonacci(19), 7, true},
      {"single_symbol", one, 15, false},
      {"no_symbol", std::vector<uint32_t>(19, 0), 7, false},
  };
}

class CodeLengths : public testing::TestWithParam<CodeCase> {};

TEST_P(CodeLengths, CompleteWithinTheLimitAndOptimalWhereItDoesNotBind) {
  const CodeCase& c = GetParam();
  // 99 is above both limits, so an entry left unwritten fails the range check.
  std::vector<uint8_t> lengths(c.freqs.size(), 99);
  BuildCodeLengths(c.freqs, c.max_bits, lengths);

  // Kraft's sum is exactly 1: the code is complete, as decoders require.
  uint64_t kraft = 0;
  size_t used = 0;
  uint64_t cost = 0;
  for (size_t s = 0; s < lengths.size(); ++s) {
    ASSERT_LE(lengths[s], c.max_bits) << s;
    if (c.freqs[s] > 0) {
      EXPECT_GT(lengths[s], 0) << s;
    }
    if (lengths[s] > 0) {
      // Kraft's sum scaled by 2^max_bits to stay in integers: with a limit of 15, a length of 1
      // adds 16384, half of the whole.
      kraft += uint64_t{1} << (c.max_bits - lengths[s]);
      ++used;
    }
    cost += uint64_t{c.freqs[s]} * lengths[s];
  }
  EXPECT_EQ(kraft, uint64_t{1} << c.max_bits);
  // Even with one symbol or none in use, two codes are expected, since a single code cannot fill
  // the sum.
  EXPECT_GE(used, 2u);
  const size_t nonzero =
      std::count_if(c.freqs.begin(), c.freqs.end(), [](uint32_t f) { return f; });
  // With fewer than two symbols in use HuffmanCost merges nothing and returns 0, which is no bound
  // to compare with.
  if (nonzero >= 2) {
    if (c.limit_binds) {
      EXPECT_GT(cost, HuffmanCost(c.freqs));
    } else {
      EXPECT_EQ(cost, HuffmanCost(c.freqs));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Distributions, CodeLengths, testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CanonicalCodes, FollowTheRfcExampleBitReversed) {
  // RFC 1951, 3.2.2: lengths (3, 3, 3, 3, 3, 2, 4, 4) give 010 011 100 101 110 00 1110 1111.
  const uint8_t lengths[] = {3, 3, 3, 3, 3, 2, 4, 4};
  uint16_t codes[8];
  BuildCanonicalCodes(lengths, codes);
  const uint16_t msb_first[] = {0b010, 0b011, 0b100, 0b101, 0b110, 0b00, 0b1110, 0b1111};
  for (int s = 0; s < 8; ++s) {
    uint16_t reversed = 0;
    // Mirrors the code within its own length: 011 of length 3 becomes 110.
    for (int b = 0; b < lengths[s]; ++b)
      reversed |= ((msb_first[s] >> b) & 1) << (lengths[s] - 1 - b);
    EXPECT_EQ(codes[s], reversed) << s;
  }
}

}  // namespace
