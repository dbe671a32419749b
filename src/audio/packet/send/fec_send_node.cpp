#include "audio/packet/send/fec_send_node.h"

#include <cstring>

#include "audio/graph/log.h"
#include "audio/graph/result.h"
#include "audio/packet/format/packet_format.h"

namespace {

constexpr uint8_t kMergedKindByte = kPacketKindMerged << 4;  // 0x50

int32_t MuxType(uint32_t index, AVScopePtr<CParStrmType>* out) {
  if (index != 0) return keld::kNoMoreItems;
  const int32_t r = CParStrmType::CreateInstance(out);
  if (r != keld::kOk) return r;
  (*out)->SetCategory(kStrmCatMux);
  (*out)->SetType(kStrmTypeMox);
  return keld::kOk;
}

bool IsMux(const CParStrmType* type) {
  return type && type->GetCategory() == kStrmCatMux && type->GetType() == kStrmTypeMox;
}

}  // namespace

CFECEncParser::CFECEncParser(const IClock& clock)
    : CXFormParserBase("FEC Enc"), clock_(clock), encoder_(*this) {}

CFECEncParser::~CFECEncParser() {
  output_.Clear();
  ClearMergeList();
}

int32_t CFECEncParser::SetRSPacketRedundance(int n, int m) {
  encoder_.SetRSPacketRedundance(n, m);
  return 0;
}

int32_t CFECEncParser::ProcessInput(uint32_t pin, CDatBuf* buffer) {
  if (pin != 0) return keld::kInvalidArgument;
  if (!buffer) return keld::kInputTaken;
  const bool endOfStream = (buffer->flags & DBF_EOS) != 0;
  if (endOfStream) ClearMergeList();
  current_ = buffer;
  encoder_.Receive(std::span<const uint8_t>(buffer->data(), buffer->data() ? buffer->length() : 0),
                   static_cast<uint16_t>(buffer->timeStamp), endOfStream);
  current_ = nullptr;
  // The history keeps the packet as it left, merged parity included. End-of-stream packets are
  // never kept: the packetiser marks them, so their header (whose reading logs a line each
  // time) is not read again for every silent frame.
  if (!endOfStream) {
    history_.Add(std::span<const uint8_t>(buffer->data(), buffer->data() ? buffer->length() : 0));
  }
  return output_.GetCount() > 0 ? keld::kOk : keld::kInputTaken;
}

void CFECEncParser::PassPacket() {
  if (current_) SendPacket(current_);
}

void CFECEncParser::SendParity(std::span<const uint8_t> payload, bool repeat) {
  // A repeated row is never merged.
  SendParityPacket(payload, !repeat && merge_.load(std::memory_order_relaxed));
}

int32_t CFECEncParser::SendPacket(CDatBuf* buffer) {
  if (arq_.load(std::memory_order_relaxed)) RepeatEOS(buffer);
  if (merge_.load(std::memory_order_relaxed)) {
    keld_fmt_info info;
    if (!buffer->data() || keld_fmt_dec(buffer->data(), buffer->length(), &info) != 0) {
      return keld::kGenericError;
    }
    if (info.kind == kPacketKindAudio) {
      buffer->data()[0] = kMergedKindByte;
      AppendMergedParity(buffer);
    }
  }
  return output_.PushBack(buffer);
}

bool CFECEncParser::AppendMergedParity(CDatBuf* audio) {
  AVScopePtr<CDatBuf> parity;
  {
    ScopedLock hold(mergeLock_);
    if (mergeCount_ == 0) return false;
    // An audio packet that has no room for the parity packet goes without it; the parity
    // packet waits for the next one.
    if (audio->capacity() - audio->length() < mergeList_[0]->length()) return false;
    parity = std::move(mergeList_[0]);
    for (size_t i = 1; i < mergeCount_; ++i) mergeList_[i - 1] = std::move(mergeList_[i]);
    --mergeCount_;
  }
  std::memcpy(audio->data() + audio->length(), parity->data(), parity->length());
  audio->SetLength(audio->length() + parity->length());
  return true;
}

void CFECEncParser::ClearMergeList() {
  ScopedLock hold(mergeLock_);
  for (size_t i = 0; i < mergeCount_; ++i) mergeList_[i].reset();
  mergeCount_ = 0;
}

int32_t CFECEncParser::SendParityPacket(std::span<const uint8_t> payload, bool merge) {
  AVScopePtr<CDatBuf> buffer;
  if (!notify() || notify()->AllocOutBuf(0, &buffer) != 0 || !buffer || !buffer->data()) {
    return keld::kGenericError;
  }
  const uint16_t sequence = ++fecSequence_;
  const uint32_t length =
      WriteParityPacket(payload, sequence, NowMs(), std::span(buffer->data(), buffer->capacity()));
  if (length == 0) return keld::kGenericError;
  buffer->SetLength(length);
  buffer->flags = DBF_PACKET;
  buffer->timeStamp = sequence;
  buffer->sequence = sequence;
  buffer->framesPerBuffer = current_ ? current_->framesPerBuffer : 1;
  if (!merge) return SendPacket(buffer.get());
  ScopedLock hold(mergeLock_);
  if (sequence == 0) {
    for (size_t i = 0; i < mergeCount_; ++i) mergeList_[i].reset();
    mergeCount_ = 0;
  }
  if (mergeCount_ == kMergeListEntries) {
    // The oldest waiting row has missed its group's repair window anyway.
    for (size_t i = 1; i < mergeCount_; ++i) mergeList_[i - 1] = std::move(mergeList_[i]);
    --mergeCount_;
  }
  size_t at = mergeCount_;
  while (at > 0 && mergeList_[at - 1]->sequence > sequence) {
    mergeList_[at] = std::move(mergeList_[at - 1]);
    --at;
  }
  mergeList_[at] = std::move(buffer);
  ++mergeCount_;
  return keld::kOk;
}

void CFECEncParser::RepeatEOS(CDatBuf* buffer) {
  if (!buffer->data()) return;
  keld_fmt_info info;
  if (keld_fmt_dec(buffer->data(), buffer->length(), &info) != 0 ||
      info.kind != kPacketKindCommand) {
    return;
  }
  ++eosCounter_;
  const std::span<const uint8_t> packet(buffer->data(), buffer->length());
  for (int i = 0; i < kEndOfStreamRepeats; ++i) {
    AVScopePtr<CDatBuf> repeat;
    if (!notify() || notify()->AllocOutBuf(0, &repeat) != 0 || !repeat || !repeat->data()) return;
    const uint32_t length = WriteEndOfStreamRepeat(packet, eosCounter_, NowMs(),
                                                   std::span(repeat->data(), repeat->capacity()));
    if (length == 0) return;
    repeat->SetLength(length);
    repeat->flags = DBF_EOS;
    repeat->framesPerBuffer = 1;
    output_.PushBack(repeat.get());
  }
}

int32_t CFECEncParser::SendArqRequest(const ArqRequestRecord* record) {
  IBandWidthNotify* notify = bandwidth_.load(std::memory_order_acquire);
  if (!record || !record->item || !notify) return 0;
  std::array<uint8_t, kArqItemBytes> item{};
  if (!MakeArqRequestItem(std::span(record->item, record->length), item))
    return keld::kGenericError;
  notify->SendArqRequestPacket(kArqItemBytes, item.data());
  return 0;
}

int32_t CFECEncParser::OnArqRequest(const ArqRequestRecord* record) {
  if (!record || !record->item || !bandwidth_.load(std::memory_order_acquire)) return 0;
  std::array<uint8_t, kArqItemBytes> item{};
  const std::span<const uint8_t> peer(record->item, record->length);
  if (!MakeArqAnswerItem(peer, NowMs(), item)) return keld::kGenericError;
  ArqItem fields;
  ReadArqItem(item, fields);
  return CarryAudioHistoryPacket(item, fields.sequence);
}

int32_t CFECEncParser::CarryAudioHistoryPacket(std::span<const uint8_t> item, uint32_t sequence) {
  AVScopePtr<CDatBuf> buffer;
  if (!notify() || notify()->AllocOutBuf(0, &buffer) != 0 || !buffer || !buffer->data() ||
      buffer->capacity() < item.size()) {
    return keld::kGenericError;
  }
  const int32_t length = history_.CarryAudioHistoryPacket(
      item, sequence, std::span(buffer->data(), buffer->capacity()));
  if (length <= 0) return length;
  IBandWidthNotify* notify = bandwidth_.load(std::memory_order_acquire);
  return notify ? notify->SendArqResendPacket(static_cast<uint32_t>(length), buffer->data())
                : keld::kGenericError;
}

int32_t CFECEncParser::ProcessOutput(uint32_t pin, CDatBuf* buffer) {
  if (pin != 0) return keld::kInvalidArgument;
  AVScopePtr<CDatBuf> packet;
  if (output_.PopFront(&packet) != 0 || !packet) return keld::kNoMoreItems;
  if (!buffer) return keld::kNullPointer;
  packet->CopyTo(buffer);
  return keld::kOk;
}

int32_t CFECEncParser::GetInAllocProps(uint32_t pin, AllocProps* out) {
  if (pin != 0) return keld::kInvalidArgument;
  if (!out) return keld::kNullPointer;
  *out = AllocProps{1, kBlockBytes, 0};
  return keld::kOk;
}

int32_t CFECEncParser::GetOutAllocProps(uint32_t pin, AllocProps* out) {
  return GetInAllocProps(pin, out);
}

int32_t CFECEncParser::StartParser() {
  encoder_.Reset();
  output_.Clear();
  return keld::kOk;
}

int32_t CFECEncParser::StopParser() { return StartParser(); }

int32_t CFECEncParser::EnumInputType(uint32_t index, AVScopePtr<CParStrmType>* out) {
  return MuxType(index, out);
}

int32_t CFECEncParser::EnumOutputType(uint32_t index, AVScopePtr<CParStrmType>* out) {
  return MuxType(index, out);
}

int32_t CFECEncParser::CheckInputType(CParStrmType* type) {
  return IsMux(type) ? keld::kOk : keld::kGenericError;
}

int32_t CFECEncParser::CheckOutputType(CParStrmType* type) { return CheckInputType(type); }
