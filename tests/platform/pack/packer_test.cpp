#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/pack/packer.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Take(CBIPack& pack) {
  CBIBuffer out;
  EXPECT_TRUE(pack.TakePackedBuffer(out));
  return {out.bytes().begin(), out.bytes().end()};
}

TEST(Packer, WritesIntegersMostSignificantByteFirst) {
  struct Case {
    const char* name;
    bool (*put)(CBIPack&);
    Bytes wire;
  };
  const Case cases[] = {
      {"u8", [](CBIPack& p) { return p.PutUInt8(0xAB); }, {0xAB}},
      {"u16 raw of the network form of 258",
       [](CBIPack& p) { return p.PutUInt16Raw(ToNetworkOrder16(258)); },
       {0x01, 0x02}},
      {"u32 1", [](CBIPack& p) { return p.PutUInt32(1); }, {0, 0, 0, 1}},
      {"u64 1", [](CBIPack& p) { return p.PutUInt64(1); }, {0, 0, 0, 0, 0, 0, 0, 1}},
      {"u64 raw 1", [](CBIPack& p) { return p.PutUInt64Raw(1); }, {1, 0, 0, 0, 0, 0, 0, 0}},
      {"u32 0x01020304", [](CBIPack& p) { return p.PutUInt32(0x01020304); }, {1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    CBIPack pack;
    ASSERT_TRUE(c.put(pack)) << c.name;
    EXPECT_EQ(Take(pack), c.wire) << c.name;
  }
}

TEST(Packer, FieldsFollowEachOtherWithoutPadding) {
  CBIPack pack;
  const uint8_t run[] = {'h', 'i'};
  EXPECT_TRUE(pack.PutUInt8(7));
  EXPECT_TRUE(pack.PutUInt32(2));
  EXPECT_TRUE(pack.PutBytes(run));
  EXPECT_TRUE(pack.PutUInt16Raw(ToNetworkOrder16(0xBEEF)));
  EXPECT_EQ(Take(pack), (Bytes{7, 0, 0, 0, 2, 'h', 'i', 0xBE, 0xEF}));
  // The write side is empty afterwards.
  EXPECT_EQ(pack.packed_length(), 0u);
  CBIBuffer again;
  EXPECT_FALSE(pack.TakePackedBuffer(again));
}

TEST(Packer, ReadsThirtyTwoBitsInEitherOrder) {
  const uint8_t wire[] = {1, 0, 0, 0, 1, 0, 0, 0};
  CBIPack pack;
  pack.SetUnpackBuffer(wire, /*borrow=*/true);
  uint32_t host = 0, network = 0;
  EXPECT_TRUE(pack.GetUInt32(host, /*convert=*/false));
  EXPECT_TRUE(pack.GetUInt32(network, /*convert=*/true));
  EXPECT_EQ(host, 1u);
  EXPECT_EQ(network, 16777216u);

  const uint8_t wide[] = {0, 0, 0, 0, 0, 0, 1, 2, 2, 1, 0, 0, 0, 0, 0, 0, 0xCA, 0xFE};
  pack.SetUnpackBuffer(wide, /*borrow=*/false);
  uint64_t a = 0, b = 0;
  uint16_t c = 0;
  EXPECT_TRUE(pack.GetUInt64(a));
  EXPECT_TRUE(pack.GetUInt64(b, /*convert=*/false));
  EXPECT_TRUE(pack.GetUInt16(c));
  EXPECT_EQ(a, 0x0102u);
  EXPECT_EQ(b, 0x0102u);
  EXPECT_EQ(c, 0xCAFE);
  EXPECT_EQ(pack.GetRemaining(), 0u);
  EXPECT_FALSE(pack.failed());
}

TEST(Packer, AShortReadConsumesNothingAndLeavesItsOutputAlone) {
  const uint8_t wire[] = {0x11, 0x22, 0x33};
  CBIPack pack;
  pack.SetUnpackBuffer(wire, /*borrow=*/true);
  uint32_t word = 0xA1B2C3D4;
  uint64_t wide = 5;
  uint8_t run[4] = {};
  EXPECT_FALSE(pack.GetUInt32(word));
  EXPECT_FALSE(pack.GetUInt64(wide));
  EXPECT_FALSE(pack.GetBytes(run));
  EXPECT_EQ(word, 0xA1B2C3D4u);
  EXPECT_EQ(wide, 5u);
  EXPECT_TRUE(pack.failed());
  uint8_t first = 0;
  EXPECT_TRUE(pack.GetUInt8(first));
  EXPECT_EQ(first, 0x11);
  EXPECT_EQ(pack.GetRemaining(), 2u);
}

TEST(Packer, TheFirstOperationFixesTheMode) {
  CBIPack reader;
  uint8_t byte = 0;
  EXPECT_FALSE(reader.GetUInt8(byte));  // a read packer without data
  EXPECT_EQ(reader.mode(), CBIPack::Mode::kRead);
  EXPECT_FALSE(reader.PutUInt8(1));
  EXPECT_FALSE(reader.PutUInt32(1));
  EXPECT_FALSE(reader.PutBytes(nullptr, 0));
  CBIBuffer out;
  EXPECT_FALSE(reader.TakePackedBuffer(out));
  EXPECT_EQ(reader.GetRemaining(), 0u);

  CBIPack writer;
  EXPECT_TRUE(writer.PutBytes(nullptr, 0));  // packs nothing, but makes a write packer
  EXPECT_EQ(writer.mode(), CBIPack::Mode::kWrite);
  EXPECT_FALSE(writer.TakePackedBuffer(out));  // no block was ever made
  const uint8_t wire[] = {1};
  EXPECT_FALSE(writer.SetUnpackBuffer(wire, true));
  EXPECT_FALSE(writer.GetUInt8(byte));
  EXPECT_EQ(writer.GetRemaining(), 0u);
}

TEST(Packer, RefusesRunsOfAQuarterGigabyteAndNullBytes) {
  const uint8_t small[1] = {};
  CBIPack pack;
  // Both are refused before any byte is read.
  EXPECT_FALSE(pack.PutBytes(small, CBIPack::kMaxRun));
  EXPECT_FALSE(pack.PutBytes(nullptr, 1));
  EXPECT_TRUE(pack.failed());
  EXPECT_EQ(pack.packed_length(), 0u);
}

TEST(Packer, GrowsFromTheStepThenDoubles) {
  struct Case {
    uint32_t put;
    uint32_t capacity_after;
  };
  // From empty: 512; doubling while the shortfall is no larger than the block; a put larger
  // than the block grows by whole steps past the shortfall.
  const Case steps[] = {{1, 512}, {511, 512}, {1, 1024}, {1000, 2048}, {5000, 6656}};
  CBIPack pack;
  std::vector<uint8_t> bytes(5000, 0x5A);
  uint32_t total = 0;
  for (const Case& c : steps) {
    ASSERT_TRUE(pack.PutBytes(bytes.data(), c.put));
    total += c.put;
    EXPECT_EQ(pack.write_capacity(), c.capacity_after) << "after " << total;
  }
  EXPECT_EQ(pack.packed_length(), total);
  const Bytes packed = Take(pack);
  EXPECT_EQ(packed.size(), total);
  EXPECT_EQ(packed.back(), 0x5A);
}

TEST(Packer, BorrowedReadsYieldPointersIntoTheCallersBytes) {
  const uint8_t wire[] = {0, 3, 'a', 'b', 'c', 'z'};
  CBIPack borrowed;
  borrowed.SetUnpackBuffer(wire, /*borrow=*/true);
  uint16_t length = 0;
  std::span<const uint8_t> run;
  ASSERT_TRUE(borrowed.GetUInt16(length));
  ASSERT_TRUE(borrowed.GetBytesPtr(run, length));
  EXPECT_EQ(run.data(), wire + 2);
  EXPECT_EQ(run.size(), 3u);
  EXPECT_FALSE(borrowed.GetBytesPtr(run, 2));
  EXPECT_EQ(borrowed.GetRemaining(), 1u);

  CBIPack copied;
  copied.SetUnpackBuffer(wire, /*borrow=*/false);
  EXPECT_FALSE(copied.GetBytesPtr(run, 1));
  uint8_t out[6] = {};
  EXPECT_TRUE(copied.GetBytes(out));
  EXPECT_EQ(std::memcmp(out, wire, 6), 0);
}

TEST(Packer, TakesItsBytesIntoAnEmptyRecordOnly) {
  CBIPack pack;
  pack.PutUInt32(0x0A0B0C0D);
  tag_bi_buf occupied;
  const uint8_t old[] = {1};
  occupied.Assign(old, 1);
  EXPECT_FALSE(pack.TakePackedBytes(occupied));
  tag_bi_buf record;
  ASSERT_TRUE(pack.TakePackedBytes(record));
  EXPECT_EQ(Bytes(record.bytes().begin(), record.bytes().end()), (Bytes{0x0A, 0x0B, 0x0C, 0x0D}));

  // A block filled to the last byte still gets the record's two zero bytes after the run.
  CBIPack full;
  const Bytes rest(CBIPack::kGrowthStep - 1, 0x77);
  full.PutUInt8(0x77);
  full.PutBytes(rest);
  ASSERT_EQ(full.write_capacity(), full.packed_length());
  tag_bi_buf whole;
  ASSERT_TRUE(full.TakePackedBytes(whole));
  ASSERT_EQ(whole.length(), CBIPack::kGrowthStep);
  EXPECT_EQ(whole.data()[CBIPack::kGrowthStep], 0);
  EXPECT_EQ(whole.data()[CBIPack::kGrowthStep + 1], 0);
}

}  // namespace
