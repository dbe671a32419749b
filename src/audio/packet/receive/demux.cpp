/*
 * Routes received packets to per-sender channels and hands them on when the matching output pin is
 * pulled. ProcessInput decodes a packet, ends channels that were silent too long, lets
 * SelectChannel find or assign a channel, then parks the packet there until ProcessOutput empties
 * the slot. The channel table is the shared state: a channel goes from free to in use to ended and
 * back to in use, and only a start, a stop or a resize frees it again.
 */
#include "audio/packet/receive/demux.h"

#include <algorithm>

#include "audio/graph/log.h"
#include "audio/graph/parser_context.h"
#include "audio/graph/result.h"
#include "audio/monitor/engine_stat.h"
#include "audio/packet/format/packet_format.h"

namespace {

int32_t MuxType(AVScopePtr<CParStrmType>* out) {
  if (CParStrmType::CreateInstance(out) != keld::kOk) return keld::kOutOfMemory;
  (*out)->SetCategory(kStrmCatMux);
  (*out)->SetType(kStrmTypeMox);
  return keld::kOk;
}

constexpr int64_t k100nsPerMs = 10000;

}  // namespace

CDmx::CDmx(uint32_t channels) : CParserBase("dmx"), channels_(channels) {}

CDmx::~CDmx() = default;

void CDmx::SetChannelCount(uint32_t count) {
  if (count == channels_.size()) return;
  // Clearing comes first because resize alone would keep old entries with their senders and
  // pending packets.
  channels_.clear();
  channels_.resize(count);
  lastChosen_ = 0;
}

int32_t CDmx::GetInPinCount(uint32_t* count) {
  if (!count) return keld::kNullPointer;
  *count = 1;
  return keld::kOk;
}

int32_t CDmx::GetOutPinCount(uint32_t* count) {
  if (!count) return keld::kNullPointer;
  *count = channel_count();
  return keld::kOk;
}

int32_t CDmx::GetInputType(uint32_t pin, uint32_t index, AVScopePtr<CParStrmType>* out) {
  if (pin != 0) return keld::kInvalidArgument;
  if (index > 0) return keld::kNoMoreItems;
  return MuxType(out);
}

int32_t CDmx::SetInputType(uint32_t pin, CParStrmType* type) {
  return pin == 0 ? keld::kOk : keld::kInvalidArgument;
}

int32_t CDmx::GetOutputType(uint32_t pin, uint32_t index, AVScopePtr<CParStrmType>* out) {
  if (pin >= channel_count()) return keld::kInvalidArgument;
  if (index > 0) return keld::kNoMoreItems;
  return MuxType(out);
}

int32_t CDmx::SetOutputType(uint32_t pin, CParStrmType* type) {
  return pin < channel_count() ? keld::kOk : keld::kInvalidArgument;
}

int32_t CDmx::GetInAllocProps(uint32_t pin, AllocProps* out) {
  if (!out) return keld::kNullPointer;
  *out = AllocProps{1, kBlockBytes, 0};
  return keld::kOk;
}

int32_t CDmx::GetOutAllocProps(uint32_t pin, AllocProps* out) { return GetInAllocProps(pin, out); }

int32_t CDmx::StartParser() {
  // Reset leaves restart set, so the first pull on each pin yields the marker; no Leave notice
  // goes out here.
  for (CDmxCh& c : channels_) c.Reset();
  if (listener_ && context() && !listenerAdded_) {
    context()->AddNotify(kEventChannelClosed, listener_);
    listenerAdded_ = true;
  }
  return keld::kOk;
}

int32_t CDmx::StopParser() {
  for (CDmxCh& c : channels_) c.Reset();
  return keld::kOk;
}

uint64_t CDmx::Now() const {
  if (context()) return context()->MediaTimeNow();
  return 0;
}

int32_t CDmx::ProcessInput(uint32_t pin, CDatBuf* buffer) {
  if (pin != 0) return keld::kInvalidArgument;
  // A null buffer works as a tick that lets silent channels end while no packets arrive.
  if (!buffer) {
    PurgeChannels(Now());
    return keld::kOk;
  }
  Decoded d;
  if (DecodePacket(buffer, &d) != 0) return keld::kInputTaken;
  // Purging precedes the choice, so that a channel whose time has just run out can serve this very
  // packet.
  PurgeChannels(buffer->timeStamp);
  int32_t code = keld::kOk;
  const int32_t index = SelectChannel(d.key, d.endOfStream, buffer->timeStamp, &code);
  lastResult_ = index;
  if (index < 0) return code;
  CDmxCh& c = channels_[static_cast<size_t>(index)];
  // Only the newest packet waits for its pull.
  c.pending = AVScopePtr<CDatBuf>::Retain(buffer);
  // Set here, past the early return, so that an end-of-stream packet does not prolong its
  // channel's life.
  c.lastPacket = buffer->timeStamp;
  return keld::kOk;
}

int32_t CDmx::DecodePacket(CDatBuf* buffer, Decoded* out) {
  keld_fmt_info info;
  if (!buffer->data() || keld_fmt_dec(buffer->data(), buffer->length(), &info) != 0 ||
      buffer->length() == 0) {
    return keld::kGenericError;
  }
  out->endOfStream = info.kind == kPacketKindCommand && info.command == kPacketCommandEndOfStream;
  if (out->endOfStream) {
    buffer->flags |= DBF_EOS;
    KELD_LOG(kKeldInfo, "EOS packet, Ts: %u, Sn: %u. \n.", info.timestamp, info.sequence);
  }
  // A user ID attached to the buffer takes precedence over the id in the packet header.
  out->key = (buffer->flags & DBF_USER_ID) ? buffer->userId : info.id;
  if (CKELDEngineStat* stat = CKELDEngineStat::GetInstance()) {
    stat->onReportTalkPacket(out->key, out->endOfStream, info.timestamp);
  }
  return keld::kOk;
}

void CDmx::NotifyChannelChanged(uint32_t index, uint64_t userId, bool enter) {
  const uint32_t low = static_cast<uint32_t>(userId);
  KELD_LOG(kKeldInfo, " Dmx -- Channel Changed [%ld] [%s]\n", static_cast<long>(low),
           enter ? "Enter" : "Leave");
  if (context()) {
    context()->NotifyEngine(kEventMemberAudio, low, enter ? 1 : 0);
    if (!enter) context()->Notify(kEventChannelClosed, low, static_cast<uint32_t>(userId >> 32));
  }
  if (CKELDEngineStat* stat = CKELDEngineStat::GetInstance()) {
    stat->addDeleteDecChannel(static_cast<int32_t>(index), enter, userId);
  }
}

void CDmx::PurgeChannels(uint64_t now) {
  for (uint32_t i = 0; i < channel_count(); ++i) {
    CDmxCh& c = channels_[i];
    if (c.state != CDmxCh::kInUse) continue;
    const int64_t silence = now >= c.lastPacket ? static_cast<int64_t>(now - c.lastPacket) : 0;
    // With eosDelayMs at 4500 the channel ends once its silence exceeds 500 ms, which is 5,000,000
    // units of 100 ns.
    if (silence <= (kSilenceLimitMs - c.eosDelayMs) * k100nsPerMs) continue;
    KELD_LOG(kKeldInfo, "%s ,DelayEOSTime: %d", "CDmx::PurgeChannels",
             static_cast<int>(c.eosDelayMs));
    NotifyChannelChanged(i, c.userId, false);
    // userId stays in the ended channel, so that SelectChannel can recognise a returning sender.
    c.state = CDmxCh::kEnded;
    c.restart = true;
    c.pending.reset();
  }
}

int32_t CDmx::SelectChannel(uint64_t key, bool endOfStream, uint64_t time, int32_t* code) {
  const uint32_t n = channel_count();
  *code = keld::kOk;
  if (n == 0) return -1;
  int32_t firstFree = -1, firstEnded = -1, oldest = -1, owned = -1;
  for (uint32_t k = 0; k < n; ++k) {
    // The scan starts at the channel chosen last, so a run of packets from one sender matches on
    // the first step. With 6 channels and lastChosen_ at 4 the order is 4, 5, 0, 1, 2, 3.
    const uint32_t i = (lastChosen_ + k) % n;
    const CDmxCh& c = channels_[i];
    if (c.state == CDmxCh::kFree) {
      if (firstFree < 0) firstFree = static_cast<int32_t>(i);
    } else if (c.state == CDmxCh::kEnded) {
      if (firstEnded < 0) firstEnded = static_cast<int32_t>(i);
    } else {
      if (c.userId == key) {
        owned = static_cast<int32_t>(i);
        break;
      }
      if (oldest < 0 || c.lastPacket < channels_[static_cast<size_t>(oldest)].lastPacket) {
        oldest = static_cast<int32_t>(i);
      }
    }
  }
  if (owned >= 0) {
    lastChosen_ = static_cast<uint32_t>(owned);
    if (!endOfStream) return owned;
    CDmxCh& c = channels_[static_cast<size_t>(owned)];
    int32_t target = 0;
    if (CKELDEngineStat* stat = CKELDEngineStat::GetInstance())
      target = stat->GetTargetJitterMs(key);
    // The channel is left the jitter target plus 200 ms of silence: a target of 300 gives 4500,
    // and 5000 - 4500 is 500 ms. From a target of 4800 on, the full limit applies.
    c.eosDelayMs = std::max<int64_t>(0, kEosDelayBaseMs - target);
    KELD_LOG(kKeldInfo, "%s, %d", "CDmxCh::SetDelayResetEOSTime", static_cast<int>(c.eosDelayMs));
    return -1;
  }
  if (endOfStream) {
    *code = keld::kInputTaken;
    return -1;
  }
  int32_t chosen = -1;
  // The first ended channel in scan order wins if this key used it last; next comes a free one,
  // then that ended one whoever held it.
  if (firstEnded >= 0 && channels_[static_cast<size_t>(firstEnded)].userId == key) {
    chosen = firstEnded;
  } else if (firstFree >= 0) {
    chosen = firstFree;
  } else if (firstEnded >= 0) {
    chosen = firstEnded;
  }
  if (chosen >= 0) {
    CDmxCh& c = channels_[static_cast<size_t>(chosen)];
    c.state = CDmxCh::kInUse;
    c.userId = key;
    c.eosDelayMs = 0;
    NotifyChannelChanged(static_cast<uint32_t>(chosen), key, true);
  } else {
    // Every channel is in use by another sender here, so oldest is set. Until its last packet is
    // more than a second old, the new sender's packet is dropped.
    CDmxCh& c = channels_[static_cast<size_t>(oldest)];
    if (time <= c.lastPacket + kTakeOverQuiet100ns) return -1;
    chosen = oldest;
    // Leave must be reported before userId is overwritten, as it names the departing sender.
    NotifyChannelChanged(static_cast<uint32_t>(chosen), c.userId, false);
    c.userId = key;
    c.pending.reset();
    c.restart = true;
    NotifyChannelChanged(static_cast<uint32_t>(chosen), key, true);
  }
  lastChosen_ = static_cast<uint32_t>(chosen);
  return chosen;
}

int32_t CDmx::ProcessOutput(uint32_t pin, CDatBuf* buffer) {
  if (pin >= channel_count()) return keld::kInvalidArgument;
  if (!buffer) return keld::kNullPointer;
  CDmxCh& c = channels_[pin];
  // The marker goes out ahead of a pending packet, which stays in its slot for the next pull.
  if (c.restart) {
    c.restart = false;
    buffer->flags = DBF_EOS;
    buffer->SetLength(0);
    return keld::kOk;
  }
  if (!c.pending) return keld::kNeedInput;
  c.pending->CopyTo(buffer);
  c.pending.reset();
  return keld::kOk;
}
