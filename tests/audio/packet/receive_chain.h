// The receive side as the voice room builds it, on a virtual clock: a feeding source standing
// for the network source, the demultiplexer, and per channel the FEC receive node, the packet
// decoder and the jitter buffer, whose output a test pulls frame by frame as the render thread
// would. The send side is the packetiser and the FEC send node behind a real codec.
#pragma once

#include <memory>
#include <vector>

#include "audio/codec/encoders/encoder_table.h"
#include "audio/packet/jitter/jitter_node.h"
#include "audio/packet/receive/demux.h"
#include "audio/packet/receive/fec_receive_node.h"
#include "audio/packet/receive/packet_decoder.h"
#include "audio/packet/send/fec_send_node.h"
#include "audio/packet/send/packetiser.h"
#include "node_harness.h"

// Hands decode feedback from a jitter buffer to its stream's retransmission receiver, as the
// topology's delegate does.
struct NackRoad : IJitterNackDelegate {
  CFECDecParser* fec = nullptr;
  int32_t ResetNack(uint32_t, uint32_t) override {
    fec->arq().ResetNack();
    return 0;
  }
  int32_t Decoded(uint32_t sequence, uint32_t timestamp, uint32_t, uint32_t low) override {
    fec->arq().UpdateLastDecodedPacket(sequence, timestamp, low);
    return 0;
  }
};

class ReceiveChain {
 public:
  struct Stream {
    std::unique_ptr<CFECDecParser> fec;
    std::unique_ptr<CMOXDec> decoder;
    std::unique_ptr<CJitter> jitter;
    std::unique_ptr<ScriptNode> render;
    NackRoad nack;
  };

  ReceiveChain(ManualClock& clock, uint32_t channels = 1)
      : clock_(clock), feeder_("net", nullptr, 0, 1, kParserSource), dmx_(channels) {
    topo_.Init();
    topo_.context().SetTickClock(&clock_);
    feeder_.outNeeds = AllocProps{1, 6250, 0};
    CTopoNode* f = topo_.AddNode(&feeder_);
    CTopoNode* d = topo_.AddNode(&dmx_);
    linked_ = topo_.LinkDefault(f, d, MuxType().get(), PAR_STRM_MODE_PUSH) == 0;
    for (uint32_t i = 0; i < channels; ++i) {
      Stream s;
      s.fec = std::make_unique<CFECDecParser>(clock_);
      s.decoder = std::make_unique<CMOXDec>();
      s.jitter = std::make_unique<CJitter>(clock_);
      s.render = std::make_unique<ScriptNode>("render", nullptr, 1, 0, kParserRenderer);
      s.render->inModes = {PAR_STRM_MODE_PULL};
      s.render->inNeeds = AllocProps{1, 3840, 0};
      streams_.push_back(std::move(s));
    }
    for (uint32_t i = 0; i < channels; ++i) {
      Stream& s = streams_[i];
      s.nack.fec = s.fec.get();
      s.jitter->SetNackDelegate(&s.nack);
      CTopoNode* fn = topo_.AddNode(s.fec.get());
      CTopoNode* mn = topo_.AddNode(s.decoder.get());
      CTopoNode* jn = topo_.AddNode(s.jitter.get());
      CTopoNode* rn = topo_.AddNode(s.render.get());
      linked_ &= topo_.Link(d, i, fn, 0, MuxType().get(), PAR_STRM_MODE_PUSH) == 0;
      linked_ &= topo_.LinkDefault(fn, mn, MuxType().get(), PAR_STRM_MODE_PUSH) == 0;
      linked_ &= topo_.LinkDefault(mn, jn, MuxType().get(), PAR_STRM_MODE_PUSH) == 0;
      linked_ &= topo_.LinkDefault(jn, rn, nullptr, PAR_STRM_MODE_PULL) == 0;
    }
  }
  ~ReceiveChain() {
    if (topo_.started()) topo_.Stop();
    topo_.Uninit();
  }

  bool linked() const { return linked_; }
  int32_t Start() { return topo_.Start(); }
  Stream& stream(uint32_t i) { return streams_[i]; }
  CDmx& dmx() { return dmx_; }

  // A packet as the network source hands it on, arriving now.
  void Receive(std::span<const uint8_t> packet, uint64_t user, uint32_t sendSequence,
               uint32_t captureMs = 0) {
    AVScopePtr<CDatBuf> b;
    if (feeder_.notify()->AllocOutBuf(0, &b) != 0 || packet.size() > b->capacity()) return;
    std::copy(packet.begin(), packet.end(), b->data());
    b->SetLength(static_cast<uint32_t>(packet.size()));
    b->flags = DBF_STAMPED | DBF_ARRIVAL_TIME | DBF_USER_ID | DBF_RECEIVED;
    b->userId = user;
    b->senderSeq = sendSequence;
    b->captureTimeMs = captureMs;
    b->arrivalTime = clock_.NowMs() * 10000;
    b->timeStamp = b->arrivalTime;
    b->arrivalTickMs = static_cast<uint32_t>(clock_.NowMs());
    feeder_.notify()->Deliver(0, b.get());
  }
  void Tick() { feeder_.notify()->Deliver(0, nullptr); }

  // One 20 ms pull of stream i: the frame's bytes, empty when it gave none.
  Bytes Pull(uint32_t i = 0) {
    ScriptNode& r = *streams_[i].render;
    AVScopePtr<CDatBuf> b;
    if (r.notify()->AllocInBuf(0, &b) != 0) return {};
    if (r.notify()->PullInput(0, b.get(), false) != 0) return {};
    return Bytes(b->data(), b->data() + b->length());
  }

 private:
  ManualClock& clock_;
  CTopo topo_;
  ScriptNode feeder_;
  CDmx dmx_;
  std::vector<Stream> streams_;
  bool linked_ = false;
};

// The send side behind a real encoder: PCM frames in, the packets for the network out.
class SendRoad {
 public:
  SendRoad(int32_t encoderRow, uint32_t userLow, int n = 0, int m = 0)
      : encoder_(CreateEncoder(encoderRow)), row_(EncoderTable()[static_cast<size_t>(encoderRow)]) {
    type_ = CodecType(row_.type, row_.rateHz, row_.channels);
    packetiser_ = std::make_unique<NodeHarness>(&mox_, type_.get(), 1, MuxType().get());
    PinFormat user;
    user.word[0] = userLow;
    user.word[1] = 0;
    mox_.SetInFormat(0, &user);
    fec_.SetRSPacketRedundance(n, m);
    fecRoad_ = std::make_unique<NodeHarness>(&fec_, MuxType().get());
    packetiser_->Start();
    fecRoad_->Start();
  }
  CFECEncParser& fec() { return fec_; }
  // Coded buffers per packet, as the topology asks of the packetiser for a PCM stream.
  void SetFramesPerPacket(uint32_t n) { mox_.SetFramesPerPacket(n); }
  uint32_t frame_bytes() const { return row_.rateHz / 50 * 2 * row_.channels; }

  // Codes one 20 ms frame and returns the packets it completed, as they leave for the network.
  std::vector<Bytes> Frame(std::span<const uint8_t> pcm, uint64_t time100ns) {
    AVScopePtr<CDatBuf> in = CDatBuf::Create();
    AVScopePtr<CDatBlk> block;
    CDatBlk::Create(&block, static_cast<uint32_t>(pcm.size()));
    std::copy(pcm.begin(), pcm.end(), block->data());
    in->SetBlock(block.get(), 0, static_cast<uint32_t>(pcm.size()));
    encoder_->SetInput(in.get());
    uint8_t coded[1500];
    uint64_t info = 0;
    const int32_t n = encoder_->GetEncoded(coded, &info);
    if (n <= 0) return {};
    DatBufProps props;
    props.timeStamp = time100ns;
    props.flags = DBF_PACKET | (first_ ? DBF_TYPE_CHANGED : 0);
    first_ = false;
    packetiser_->Push(std::span<const uint8_t>(coded, static_cast<size_t>(n)), props, type_.get());
    std::vector<Bytes> out;
    for (Seen& s : packetiser_->seen()) {
      DatBufProps p;
      p.timeStamp = s.props.timeStamp;
      p.flags = s.props.flags;
      fecRoad_->Push(s.bytes, p);
    }
    packetiser_->seen().clear();
    for (Seen& s : fecRoad_->seen()) out.push_back(std::move(s.bytes));
    fecRoad_->seen().clear();
    return out;
  }

 private:
  std::unique_ptr<CEncBase> encoder_;
  const EncoderRow& row_;
  AVScopePtr<CParStrmType> type_;
  CMOXEnc mox_;
  CFECEncParser fec_;
  std::unique_ptr<NodeHarness> packetiser_;
  std::unique_ptr<NodeHarness> fecRoad_;
  bool first_ = true;
};
