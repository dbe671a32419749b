// The cost of writing and reading commands and bundles: packing a command of a few kilobytes
// (its block grows from 512 bytes by doubling), reading a received frame in place, and the
// binary form of a member list.
#include <benchmark/benchmark.h>

#include <vector>

#include "platform/pack/bi_array.h"
#include "platform/pack/bi_bundler.h"
#include "platform/pack/packer.h"

namespace {

// A command of the given size in 32-bit fields and one run, as the room commands write it.
void BM_PackCommand(benchmark::State& state) {
  const auto bytes = static_cast<uint32_t>(state.range(0));
  const std::vector<uint8_t> run(bytes / 2, 0x5A);
  int64_t blocks = 0;
  for (auto _ : state) {
    CBIPack pack;
    uint32_t capacity = 0;
    auto count_growth = [&] {
      if (pack.write_capacity() != capacity) {
        capacity = pack.write_capacity();
        ++blocks;
      }
    };
    for (uint32_t i = 0; i < bytes / 8; ++i) {
      pack.PutUInt32(i);
      count_growth();
    }
    pack.PutBytes(run);
    count_growth();
    CBIBuffer out;
    pack.TakePackedBuffer(out);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["blocks"] =
      benchmark::Counter(static_cast<double>(blocks), benchmark::Counter::kAvgIterations);
  state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_PackCommand)->Arg(256)->Arg(4096)->Arg(65536);

// Fixed fields and a run taken as a pointer into the frame.
void BM_ReadFrameInPlace(benchmark::State& state) {
  CBIPack writer;
  for (uint32_t i = 0; i < 16; ++i) writer.PutUInt32(i);
  const std::vector<uint8_t> payload(1200, 0x11);
  writer.PutBytes(payload);
  CBIBuffer frame;
  writer.TakePackedBuffer(frame);
  for (auto _ : state) {
    CBIPack reader;
    reader.SetUnpackBuffer(frame.bytes(), /*borrow=*/true);
    uint32_t field = 0;
    for (int i = 0; i < 16; ++i) reader.GetUInt32(field);
    std::span<const uint8_t> body;
    reader.GetBytesPtr(body, reader.GetRemaining());
    benchmark::DoNotOptimize(body.data());
  }
  state.SetBytesProcessed(state.iterations() * frame.length());
}
BENCHMARK(BM_ReadFrameInPlace);

// A bundle holding an array of user numbers and a nested bundle per member.
void BM_BundleRoundTrip(benchmark::State& state) {
  AVScopePtr<bi_bundler_impl> bundle;
  bi_create_bundler(&bundle);
  auto users = bundle->CreateArray("users");
  for (int64_t i = 0; i < state.range(0); ++i) {
    users->Insert<uint64_t>(bi_array_impl::kAtEnd, 10000 + static_cast<uint64_t>(i));
    auto member = users->CreateBundle(bi_array_impl::kAtEnd);
    member->PutText("name", "member");
    member->Put<uint32_t>("team", 3);
  }
  std::vector<uint8_t> form;
  AVScopePtr<bi_bundler_impl> copy;
  bi_create_bundler(&copy);
  for (auto _ : state) {
    bundle->Serialize(&form);
    copy->Deserialize(form);
    benchmark::DoNotOptimize(copy.get());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(form.size()));
}
BENCHMARK(BM_BundleRoundTrip)->Arg(16)->Arg(256);

}  // namespace
