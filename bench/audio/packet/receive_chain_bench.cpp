// The cost of one 20 ms frame of a received Opus stream (48 kHz mono): through the whole receive
// chain (demultiplexer, FEC receive node, packet decoder, jitter buffer with its decoder and
// adaptive buffer), and, for comparison, through opus_decode alone.
#include <benchmark/benchmark.h>
#include <opus.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "audio/codec/encoders/encoder_table.h"
#include "audio/graph/render_parser.h"
#include "audio/graph/result.h"
#include "audio/graph/source_parser.h"
#include "audio/graph/topology.h"
#include "audio/packet/format/packet_format.h"
#include "audio/packet/jitter/jitter_node.h"
#include "audio/packet/receive/demux.h"
#include "audio/packet/receive/fec_receive_node.h"
#include "audio/packet/receive/packet_decoder.h"

namespace {

constexpr int32_t kOpus48kMono = 3;
constexpr uint32_t kRate = 48000;
constexpr uint32_t kFrameSamples = kRate / 50;
// At 20 ms each, 500 frames make the ten seconds that both benchmarks loop over. They are coded
// once before timing starts, so encoding is never part of the measured cost.
constexpr size_t kFrames = 500;

// Carries only a category and a type, no audio format. The feeder offers it as its output, and the
// four push links are made with it.
AVScopePtr<CParStrmType> Mux() {
  AVScopePtr<CParStrmType> t;
  CParStrmType::CreateInstance(&t);
  t->SetCategory(kStrmCatMux);
  t->SetType(kStrmTypeMox);
  return t;
}

// Ten seconds of a voiced tone, coded by the Opus encoder of the send side.
std::vector<std::vector<uint8_t>> CodedFrames() {
  // One encoder codes the whole run, because Opus carries state from frame to frame and the frames
  // must be decoded in this order.
  std::unique_ptr<CEncBase> encoder = CreateEncoder(kOpus48kMono);
  std::vector<std::vector<uint8_t>> out;
  for (size_t f = 0; f < kFrames; ++f) {
    AVScopePtr<CDatBlk> block;
    CDatBlk::Create(&block, kFrameSamples * 2);
    for (uint32_t i = 0; i < kFrameSamples; ++i) {
      // Time comes from the absolute sample index, so the phase runs on across frames. The loop's
      // seam is smooth too: ten seconds hold exactly 1800 cycles of 180 Hz and 5400 of 540 Hz. The
      // two amplitudes sum to at most 8000, well inside 16 bits.
      const double t = static_cast<double>(f * kFrameSamples + i) / kRate;
      const auto s = static_cast<int16_t>(6000 * std::sin(2 * std::numbers::pi * 180 * t) +
                                          2000 * std::sin(2 * std::numbers::pi * 540 * t));
      block->data()[2 * i] = static_cast<uint8_t>(s);
      block->data()[2 * i + 1] = static_cast<uint8_t>(s >> 8);
    }
    AVScopePtr<CDatBuf> frame = CDatBuf::Create();
    frame->SetBlock(block.get(), 0, kFrameSamples * 2);
    encoder->SetInput(frame.get());
    std::vector<uint8_t> coded(1500);
    uint64_t info = 0;
    const int32_t n = encoder->GetEncoded(coded, &info);
    // A failed or empty encode still leaves an entry, an empty one, so the index stays equal to
    // the frame number.
    coded.resize(n > 0 ? static_cast<size_t>(n) : 0);
    out.push_back(std::move(coded));
  }
  return out;
}

// The voice packet of frame n of the loop, as the packetiser writes it.
std::vector<uint8_t> Packet(const std::vector<uint8_t>& frame, uint64_t n) {
  keld_fmt_param p;
  p.flags = 0x3F;
  p.codec = kCodecOpus;
  p.mode = kMode48k;
  // Starts at 1 and wraps at 16 bits: n = 65534 gives 65535, and the next packet gives 0. The
  // timestamp counts samples, so n = 3 gives 2880.
  p.sequence = static_cast<uint16_t>(n + 1);
  p.timestamp = static_cast<uint32_t>(n * kFrameSamples);
  // The 32 bytes beyond the frame leave room for what the writer adds. The end call reports the
  // real length, and the buffer is cut to it.
  std::vector<uint8_t> out(frame.size() + 32);
  keld_fmt_writer w;
  uint32_t length = 0;
  keld_fmt_enc_v3(&p, out.data(), static_cast<uint32_t>(out.size()), &w);
  keld_fmt_enc_frame_v3(&w, frame.data(), static_cast<uint32_t>(frame.size()));
  keld_fmt_enc_end_v3(&w, &length);
  out.resize(length);
  return out;
}

// Stands for the network source: pushes what it is given.
class Feeder final : public CPushSrcParserBase {
 public:
  Feeder() : CPushSrcParserBase("feed") {}
  int32_t GetOutputType(uint32_t, uint32_t index, AVScopePtr<CParStrmType>* out) override {
    if (index != 0) return keld::kNoMoreItems;
    *out = Mux();
    return 0;
  }
  int32_t SetOutputType(uint32_t, CParStrmType*) override { return 0; }
  int32_t GetOutAllocProps(uint32_t, AllocProps* out) override {
    *out = AllocProps{1, 6250, 0};
    return 0;
  }
};

// Stands for the render thread: pulls one frame a call.
class Puller final : public CRndBase {
 public:
  Puller() : CRndBase("render") {}
  // Offers no type of its own, which is why the link from the jitter buffer is made with a null
  // type.
  int32_t GetInputType(uint32_t, uint32_t, AVScopePtr<CParStrmType>*) override {
    return keld::kNoMoreItems;
  }
  int32_t SetInputType(uint32_t, CParStrmType*) override { return 0; }
  int32_t EnumInStrmMode(uint32_t, uint32_t index, uint32_t* mode) override {
    if (index != 0) return keld::kNoMoreItems;
    *mode = PAR_STRM_MODE_PULL;
    return 0;
  }
  int32_t SetInStrmMode(uint32_t, uint32_t) override { return 0; }
  // Nothing arrives here by push: the benchmark loop fetches each frame itself through PullInput.
  int32_t ProcessInput(uint32_t, CDatBuf*) override { return 0; }
  int32_t GetInAllocProps(uint32_t, AllocProps* out) override {
    *out = AllocProps{1, 3840, 0};
    return 0;
  }
  int32_t StartParser() override { return 0; }
  int32_t StopParser() override { return 0; }
};

void BM_ReceiveChain(benchmark::State& state) {
  const auto coded = CodedFrames();
  // The nodes and the topology share this one clock. It moves only when the loop advances it, so
  // buffering decisions don't depend on how fast the machine runs.
  ManualClock clock;
  Feeder feeder;
  CDmx dmx(1);
  CFECDecParser fec(clock);
  CMOXDec decoder;
  CJitter jitter(clock);
  Puller render;
  // Declared after the nodes it refers to by pointer, so it is destroyed before them.
  CTopo topo;
  topo.Init();
  topo.context().SetTickClock(&clock);
  CTopoNode* f = topo.AddNode(&feeder);
  CTopoNode* d = topo.AddNode(&dmx);
  CTopoNode* fn = topo.AddNode(&fec);
  CTopoNode* mn = topo.AddNode(&decoder);
  CTopoNode* jn = topo.AddNode(&jitter);
  CTopoNode* rn = topo.AddNode(&render);
  const AVScopePtr<CParStrmType> mux = Mux();
  // Links run from source to render, and the first failure skips the rest, so Start is reached
  // only with the whole chain linked.
  if (topo.LinkDefault(f, d, mux.get(), PAR_STRM_MODE_PUSH) != 0 ||
      topo.LinkDefault(d, fn, mux.get(), PAR_STRM_MODE_PUSH) != 0 ||
      topo.LinkDefault(fn, mn, mux.get(), PAR_STRM_MODE_PUSH) != 0 ||
      topo.LinkDefault(mn, jn, mux.get(), PAR_STRM_MODE_PUSH) != 0 ||
      topo.LinkDefault(jn, rn, nullptr, PAR_STRM_MODE_PULL) != 0 || topo.Start() != 0) {
    state.SkipWithError("the chain does not link");
    return;
  }
  uint64_t n = 0;
  for (auto _ : state) {
    // The coded frames repeat but n does not: n = 500 sends frame 0 again with sequence 501 and
    // timestamp 480000, so the receiver sees one unbroken stream. Building the packet is inside
    // the timed loop and counts towards the result.
    const std::vector<uint8_t> packet = Packet(coded[n % coded.size()], n);
    AVScopePtr<CDatBuf> in;
    feeder.notify()->AllocOutBuf(0, &in);
    std::copy(packet.begin(), packet.end(), in->data());
    in->SetLength(static_cast<uint32_t>(packet.size()));
    in->flags = DBF_USER_ID | DBF_RECEIVED | DBF_ARRIVAL_TIME;
    in->userId = 5;
    // Counts in step with the packet's own sequence but in 32 bits, so it goes on to 65536 where
    // that one wraps to 0.
    in->senderSeq = static_cast<uint32_t>(n + 1);
    // Milliseconds become units of 100 ns: 20 ms is 200000.
    in->arrivalTime = in->timeStamp = clock.NowMs() * 10000;
    feeder.notify()->Deliver(0, in.get());
    AVScopePtr<CDatBuf> out;
    render.notify()->AllocInBuf(0, &out);
    // One packet in and one frame out per iteration, with the clock then moved by the same 20 ms,
    // keeps the buffer's input and output in balance.
    render.notify()->PullInput(0, out.get(), false);
    benchmark::DoNotOptimize(out->data());
    clock.Advance(20);
    ++n;
  }
  // A chain that concealed instead of decoding would look cheap.
  state.counters["missing"] = static_cast<double>(jitter.missing_packets());
  // Read once after the loop, so it shows the state at the end of the run, not throughout it.
  state.counters["playing"] = jitter.playing() ? 1 : 0;
  topo.Stop();
  topo.Uninit();
}
BENCHMARK(BM_ReceiveChain);

// Decodes the same coded frames without the packet wrapping, so the difference from the chain's
// time is what the nodes around the decoder cost.
void BM_BareOpusDecode(benchmark::State& state) {
  const auto coded = CodedFrames();
  int error = 0;
  OpusDecoder* decoder = opus_decoder_create(kRate, 1, &error);
  std::vector<int16_t> pcm(kFrameSamples);
  size_t n = 0;
  for (auto _ : state) {
    const std::vector<uint8_t>& frame = coded[n++ % coded.size()];
    // The decoder's state carries across iterations, as in a real stream. The final 0 asks for a
    // normal decode, not for recovery from in-band error correction data.
    benchmark::DoNotOptimize(opus_decode(decoder, frame.data(),
                                         static_cast<opus_int32>(frame.size()), pcm.data(),
                                         static_cast<int>(kFrameSamples), 0));
  }
  opus_decoder_destroy(decoder);
}
BENCHMARK(BM_BareOpusDecode);

}  // namespace
