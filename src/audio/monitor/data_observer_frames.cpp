// Frame delivery of the data observer: the pulls from and pushes to the host's callbacks that
// the thread runs each tick, the calls that engine nodes make on their own threads, format
// conversion, fades and meters.
#include <algorithm>
#include <cstring>

#include "audio/graph/log.h"
#include "audio/monitor/data_observer.h"
#include "audio/monitor/data_observer_records.h"
#include "audio/monitor/fade_ramp.h"

namespace {

using audio_param = CKELDDataInterface::audio_param;
using extra_param = CKELDDataInterface::extra_param;

constexpr uint8_t kUnfilledByte = 0x7F;
constexpr uint32_t kNotFilledLogEvery = 500;
constexpr uint32_t kEmptyLogEvery = 100;
constexpr uint64_t kSlowCallMs = 10;

PcmFormat ProcessorFormat(const audio_param& f) {
  return PcmFormat{f.sampleRate, f.channels, f.bitsPerSample};
}

// What a callback is told of a source's frame: the source's rate and channels, and 16 bits,
// which every frame holds whatever bits the host asked for.
audio_param CallerFormat(const audio_param& source) {
  return audio_param{source.sampleRate, source.channels, 16};
}

bool SameLayout(const audio_param& a, const audio_param& b) {
  return a.sampleRate == b.sampleRate && a.channels == b.channels;
}

// A caller's description of its frame: mono or stereo at a rate the converters take.
bool IsCallerFormat(const audio_param* ap) {
  return ap && (ap->channels == 1 || ap->channels == 2) && ap->sampleRate >= 8000 &&
         ap->sampleRate <= 48000;
}

bool AllUnfilled(const int16_t* data, uint32_t bytes) {
  const auto* b = reinterpret_cast<const uint8_t*>(data);
  return std::all_of(b, b + bytes, [](uint8_t v) { return v == kUnfilledByte; });
}

// Converts 20 ms / divisor of `in` into `out` (room for outCapacity bytes). 0 when exactly
// 20 ms / divisor of the output format came out, else -1.
int32_t Resample(const int16_t* in, const audio_param* inFormat, int16_t* out, uint32_t outCapacity,
                 const audio_param* outFormat, CAudioConverter* converter, uint32_t divisor) {
  if (!in || !inFormat || !out || !outFormat) return -1;
  const uint32_t inBytes = ObserverFrameBytes(*inFormat, divisor);
  const uint32_t outBytes = ObserverFrameBytes(*outFormat, divisor);
  if (outBytes > outCapacity) return -1;
  if (SameLayout(*inFormat, *outFormat)) {
    if (out != in) std::memmove(out, in, inBytes);
    return 0;
  }
  if (!converter) return -1;
  CAudioConverter::SetFormat(converter, inFormat->sampleRate,
                             static_cast<int32_t>(inFormat->channels), outFormat->sampleRate,
                             static_cast<int32_t>(outFormat->channels));
  const uint32_t produced = converter->convert(converter, in, inBytes, out, outBytes);
  if (produced != outBytes) {
    KELD_LOG(kKeldWarning, "[DataObserver] The Resample Len Is Not match\n");
    return -1;
  }
  return 0;
}

}  // namespace

bool CKELDDataObserver::StepFade(FadeState& fade, int16_t* data, uint32_t bytes, bool fadeOut) {
  if (!fade.active) return false;
  const int32_t samples = static_cast<int32_t>(bytes / 2);
  if (fadeOut) {
    AudioFadeOut_Process(&fade.ramp, &fade.callCount, data, samples);
  } else {
    AudioFadeIn_Process(&fade.ramp, &fade.callCount, data, samples);
  }
  fade.remainingMs -= static_cast<int32_t>(kObserverTickMs);
  if (fade.remainingMs >= static_cast<int32_t>(kObserverTickMs)) return false;
  fade.remainingMs = 0;
  fade.active = 0;
  return fadeOut;
}

// From-host sources.

uint32_t CKELDDataObserver::PullFromHost(int32_t src) {
  Source& s = sources_[src];
  if (!s.enabled) return kDataObserverFailed;
  bool switchOff = false;
  {
    ScopedLock pull(pullLock_);
    ScopedLock hold(s.lock);
    for (int frame = 0; frame < 2 && s.enabled && !s.ring.IsFull(); ++frame) {
      PullDataInternal(src);
    }
    switchOff = s.listeners.empty() && s.enabled;
  }
  // The last callback faded out: the source goes off, outside its lock (see AddListener).
  if (switchOff) SwitchOffIfUnused(src);
  return 0;
}

int32_t CKELDDataObserver::PullDataInternal(int32_t src) {
  Source& s = sources_[src];
  const uint32_t frameBytes = ObserverFrameBytes(s.format);
  std::memset(bufB_, 0, sizeof bufB_);
  if (s.listeners.empty()) return 0;
  const PcmFormat mixFormat = ProcessorFormat(s.format);
  const auto samples = static_cast<int32_t>(frameBytes / 2);
  bool mixed = false;
  for (size_t i = 0; i < s.listeners.size();) {
    Listener& listener = *s.listeners[i];
    audio_param format = CallerFormat(s.format);
    extra_param extra{listener.user, 0, 0};
    std::memset(bufA_, kUnfilledByte, sizeof bufA_);
    uint32_t len = frameBytes;
    const int32_t result = listener.callback(src, bufA_, &len, &format, &extra);
    // The length comes from the callback: one beyond the frame buffer is refused before a
    // byte of it is read.
    if (len > kObserverFrameBytes) {
      KELD_LOG(kKeldWarning,
               "[DataObserver] The buf Len Is Not match,fcb = %p,src = %s,bufLen = %d,ap:(%d,%d)\n",
               reinterpret_cast<void*>(listener.callback), DataSrcName(src), len, format.sampleRate,
               format.channels);
      return -1;
    }
    if (AllUnfilled(bufA_, len)) {
      if (++s.notFilled >= kNotFilledLogEvery) {
        KELD_LOG(kKeldWarning,
                 "[Warning]Pull One Frame Invaild Data,may be client not fill data,src = %s,nLen "
                 "= %d,sr = %d,ch = %d nSilenceCount = %d\n",
                 DataSrcName(src), len, format.sampleRate, format.channels, s.notFilled);
        s.notFilled = 0;
      }
      ++i;
      continue;
    }
    if (result != 0 || len == 0) {
      ++i;
      continue;
    }
    if (!IsObserverFormat(format.sampleRate, format.channels) ||
        len != ObserverFrameBytes(format)) {
      KELD_LOG(kKeldWarning,
               "[DataObserver] The buf Len Is Not match,fcb = %p,src = %s,bufLen = %d,ap:(%d,%d)\n",
               reinterpret_cast<void*>(listener.callback), DataSrcName(src), len, format.sampleRate,
               format.channels);
      return -1;
    }
    const bool converted =
        Resample(bufA_, &format, bufC_, sizeof bufC_, &s.format, listener.converter.get(), 1) == 0;
    const bool gained =
        converted && listener.gainStage &&
        listener.gainStage->Process(mixFormat, bufC_, samples, bufC_, listener.volume) == 0;
    StepFade(listener.fadeIn, bufC_, frameBytes, false);
    const bool fadedOut = StepFade(listener.fadeOut, bufC_, frameBytes, true);
    const bool limited = gained && s.limiter.Process(mixFormat, bufC_, bufB_, bufB_, samples) == 0;
    UpdateMeter(src, bufB_, frameBytes);
    mixed = mixed || limited;
    if (fadedOut) {
      EraseListener(s, i);
    } else {
      ++i;
    }
  }
  if (mixed && s.ring.WriteFrame(bufB_, static_cast<int32_t>(frameBytes)) <= 0) {
    KELD_LOG(kKeldInfo, "[DataObserver] XXXX src = %s ringbuf is full\n", DataSrcName(src));
  }
  return 0;
}

// To-host sources.

uint32_t CKELDDataObserver::PushToHost(int32_t src) {
  Source& s = sources_[src];
  if (!s.enabled) return kDataObserverFailed;
  ScopedLock hold(s.lock);
  for (int frame = 0; frame < 2 && s.enabled; ++frame) PushDataInternal(src);
  return 0;
}

uint32_t CKELDDataObserver::PushDataInternal(int32_t src) {
  Source& s = sources_[src];
  const uint32_t frameBytes = ObserverFrameBytes(s.format);
  // A frame is taken only whole, so that the next one still starts on its first sample.
  if (!s.ring.Exists() || static_cast<uint32_t>(s.ring.GetBufferedSize()) < frameBytes ||
      frameBytes > kObserverFrameBytes) {
    return kDataObserverFailed;
  }
  s.ring.ReadBuffer(bufA_, static_cast<int32_t>(frameBytes));
  const PcmFormat format = ProcessorFormat(s.format);
  uint32_t result = 0;
  for (const auto& listener : s.listeners) {
    std::memcpy(bufD_, bufA_, frameBytes);
    const int32_t gain =
        listener->gainStage
            ? listener->gainStage->Process(format, bufD_, static_cast<int32_t>(frameBytes / 2),
                                           bufD_, listener->volume)
            : -1;
    int32_t called = -1;
    if (gain == 0) {
      uint32_t len = frameBytes;
      audio_param callerFormat = CallerFormat(s.format);
      extra_param extra{listener->user, 0, 0};
      called = listener->callback(src, bufD_, &len, &callerFormat, &extra);
    }
    if (gain != 0 || called != 0) {
      KELD_LOG(kKeldInfo, "[DataObserver] Notify Buf Something Wrong,fcb = %p,src = %s\n",
               reinterpret_cast<void*>(listener->callback), DataSrcName(src));
    } else {
      UpdateMeter(src, bufD_, frameBytes);
    }
    result = static_cast<uint32_t>(called);
  }
  return result;
}

// Engine-side calls.

int32_t CKELDDataObserver::ReadData(int32_t src, int16_t* data, uint32_t len,
                                    const audio_param* ap) {
  if (!IsActive() || !data || !IsCallerFormat(ap) || len != ObserverFrameBytes(*ap) || src < 0 ||
      src >= kDataSrcCount || !sources_[src].enabled) {
    return -1;
  }
  Source& s = sources_[src];
  const uint64_t startMs = clock_.NowMs();
  int32_t result = -1;
  {
    ScopedLock hold(s.lock);
    const bool mixSource = src == eMixToSend || src == eMixToPlay;
    const uint32_t frameBytes = ObserverFrameBytes(s.format);
    if (mixSource && s.ring.IsEmpty() && s.listeners.empty()) {
      std::memset(data, 0, len);
      KELD_LOG(kKeldInfo, "[Info][DataObserver] src = %s setDataEnableTofalse\n", DataSrcName(src));
      s.enabled = false;
      result = 0;
    } else {
      if (mixSource && s.ring.IsEmpty() && ++s.emptyReads % kEmptyLogEvery == 0) {
        KELD_LOG(kKeldInfo,
                 src == eMixToSend
                     ? "[Info][DataObserver] src = %s ringbuf is empty,iLogCountRingBufSendEmpty: "
                       "%d\n"
                     : "[Info][DataObserver] src = %s ringbuf is empty,iLogCountRingBufPlayEmpty: "
                       "%d\n",
                 DataSrcName(src), s.emptyReads);
      }
      if (s.work && static_cast<uint32_t>(s.ring.GetBufferedSize()) >= frameBytes &&
          frameBytes <= static_cast<uint32_t>(s.workBytes) &&
          s.ring.ReadBuffer(s.work.get(), static_cast<int32_t>(frameBytes)) ==
              static_cast<int32_t>(frameBytes)) {
        result = Resample(s.work.get(), &s.format, data, len, ap, s.outbound.get(), 1);
        if (s.muted) std::memset(data, 0, len);
      }
    }
  }
  const uint64_t costMs = clock_.NowMs() - startMs;
  if (costMs >= kSlowCallMs) {
    KELD_LOG(kKeldInfo, "[Info][DataObserver] src = %s ReadDta cost %d ms\n", DataSrcName(src),
             static_cast<int32_t>(costMs));
  }
  return result;
}

int32_t CKELDDataObserver::WriteData(int32_t src, const int16_t* data, uint32_t len,
                                     const audio_param* ap) {
  if (!IsActive() || !data || !IsCallerFormat(ap) || len != ObserverFrameBytes(*ap) || src < 0 ||
      src >= kDataSrcCount || !sources_[src].enabled) {
    return -1;
  }
  Source& s = sources_[src];
  const uint64_t startMs = clock_.NowMs();
  int32_t result = -1;
  {
    ScopedLock hold(s.lock);
    if (s.work && Resample(data, ap, s.work.get(), static_cast<uint32_t>(s.workBytes), &s.format,
                           s.inbound.get(), 1) == 0) {
      const auto frameBytes = static_cast<int32_t>(ObserverFrameBytes(s.format));
      result = s.ring.WriteFrame(s.work.get(), frameBytes) == frameBytes ? 0 : -1;
    }
  }
  const uint64_t costMs = clock_.NowMs() - startMs;
  if (costMs >= kSlowCallMs) {
    KELD_LOG(kKeldInfo, "[Info][DataObserver] src = %s ReadDta cost %d ms\n", DataSrcName(src),
             static_cast<int32_t>(costMs));
  }
  return result;
}

void CKELDDataObserver::UserDefinedVoiceDispose(int32_t src, int16_t* data, uint32_t len,
                                                const audio_param* ap) {
  if (!IsActive() || !data || !IsCallerFormat(ap) || src < 0 || src >= kDataSrcCount) return;
  Source& s = sources_[src];
  bool switchOff = false;
  {
    ScopedLock hold(s.lock);
    if (s.listeners.empty() || !s.enabled || !s.work) return;
    uint32_t divisor = 0;
    if (len == ObserverFrameBytes(*ap)) {
      divisor = 1;
    } else if (len == ObserverFrameBytes(*ap, 2)) {
      divisor = 2;
    } else {
      KELD_LOG(kKeldWarning,
               "[DataObserver] Only Support 10ms or 20ms process,nbytelen = %d,nrlen = %d\n", len,
               ObserverFrameBytes(*ap, 2));
      return;
    }
    CAudioConverter* in = divisor == 1 ? s.inbound.get() : s.tenMsInbound.get();
    CAudioConverter* out = divisor == 1 ? s.outbound.get() : s.tenMsOutbound.get();
    int16_t* work = s.work.get();
    if (Resample(data, ap, work, static_cast<uint32_t>(s.workBytes), &s.format, in, divisor) != 0) {
      KELD_LOG(kKeldWarning, "[DataObserver] Notify %s Resample Out Wrong,src = %s\n", __func__,
               DataSrcName(src));
      return;
    }
    const uint32_t frameBytes = ObserverFrameBytes(s.format, divisor);
    const int32_t reportedId = src == eSrcSyncMic ? 0 : src == eSrcSyncMixtoPlay ? 1 : src;
    const PcmFormat format = ProcessorFormat(s.format);
    for (size_t i = 0; i < s.listeners.size();) {
      Listener& listener = *s.listeners[i];
      uint32_t frameLen = frameBytes;
      audio_param callerFormat = CallerFormat(s.format);
      extra_param extra{listener.user, 0, 0};
      const int32_t result = listener.callback(reportedId, work, &frameLen, &callerFormat, &extra);
      const int32_t gain =
          listener.gainStage
              ? listener.gainStage->Process(format, work, static_cast<int32_t>(frameBytes / 2),
                                            work, listener.volume)
              : -1;
      if (result != 0) {
        KELD_LOG(kKeldInfo, "[DataObserver] Notify %s Something Wrong,fcb = %p,src = %s\n",
                 __func__, reinterpret_cast<void*>(listener.callback), DataSrcName(src));
      }
      if (gain != 0) {
        KELD_LOG(kKeldInfo, "[DataObserver] Notify %s ApplyDigtalVolume Wrong,src = %s\n", __func__,
                 DataSrcName(src));
      }
      bool fadedOut = false;
      if (src == eSyncMixtosend && result == 0) {
        StepFade(listener.fadeIn, work, frameBytes, false);
        fadedOut = StepFade(listener.fadeOut, work, frameBytes, true);
      }
      if (fadedOut) {
        EraseListener(s, i);
      } else {
        ++i;
      }
    }
    if (Resample(work, &s.format, data, len, ap, out, divisor) != 0) {
      KELD_LOG(kKeldWarning, "[DataObserver] Notify %s Resample back Wrong,fcb = %p,src = %s\n",
               __func__, nullptr, DataSrcName(src));
    }
    switchOff = s.listeners.empty() && s.enabled;
  }
  if (switchOff) SwitchOffIfUnused(src);
}

int32_t CKELDDataObserver::WriteDataWithUin(int16_t* data, uint32_t len, const audio_param* ap,
                                            uint32_t high, uint32_t low) {
  if (!IsActive()) return -1;
  Source& s = sources_[eNetStream];
  ScopedLock hold(s.lock);
  if (s.listeners.empty() || !s.enabled || !data || !IsCallerFormat(ap) ||
      len != ObserverFrameBytes(*ap) || !s.work) {
    return -1;
  }
  Member& member = MemberFor(high, low);
  int16_t* work = s.work.get();
  if (Resample(data, ap, work, static_cast<uint32_t>(s.workBytes), &s.format, member.inbound.get(),
               1) != 0) {
    return -1;
  }
  const uint32_t frameBytes = ObserverFrameBytes(s.format);
  for (const auto& listener : s.listeners) {
    uint32_t frameLen = frameBytes;
    audio_param callerFormat = CallerFormat(s.format);
    extra_param extra{listener->user, high, low};
    if (listener->callback(eNetStream, work, &frameLen, &callerFormat, &extra) != 0) {
      KELD_LOG(kKeldInfo, "[DataObserver] Notify BufWithUin Something Wrong,fcb = %p,src = %s\n",
               reinterpret_cast<void*>(listener->callback), DataSrcName(eNetStream));
      return 0;
    }
    UpdateMeter(eNetStream, work, frameBytes);
  }
  // Back into the caller's format once, after every callback has seen the frame: the member's
  // converter keeps filter history, which a second pass over the same frame would disturb.
  Resample(work, &s.format, data, len, ap, member.outbound.get(), 1);
  return 0;
}

// Member records of eNetStream (under that source's lock).

CKELDDataObserver::Member& CKELDDataObserver::MemberFor(uint32_t high, uint32_t low) {
  const uint64_t now = clock_.NowMs();
  Member* oldest = &members_[0];
  for (int32_t i = 0; i < kObserverMembers; ++i) {
    Member& m = members_[i];
    if (m.high == high && m.low == low && (high | low) != 0) {
      m.stampMs = now;
      return m;
    }
    if (m.stampMs < oldest->stampMs) oldest = &m;
  }
  for (int32_t i = 0; i < kObserverMembers; ++i) {
    Member& m = members_[i];
    if ((m.high | m.low) == 0) {
      m.high = high;
      m.low = low;
      m.stampMs = now;
      KELD_LOG(kKeldInfo,
               "[DataObserver] NetStremOutputResampleIndex = %d,uhiid = %d ,ulowid = %d,timestamp "
               "= %ul\n",
               i, high, low, static_cast<uint32_t>(now));
      return m;
    }
  }
  const auto index = static_cast<int32_t>(oldest - &members_[0]);
  KELD_LOG(kKeldInfo,
           "[DataObserver][warning] NetStremOutputResampleIndex OverWrite %d index,the old "
           "uidHigh = %d,uidLow = %d,timestamp = %ul\n",
           index, oldest->high, oldest->low, static_cast<uint32_t>(oldest->stampMs));
  if (oldest->inbound) CAudioConverter::Prime(oldest->inbound.get());
  oldest->high = high;
  oldest->low = low;
  oldest->stampMs = now;
  KELD_LOG(kKeldInfo,
           "[DataObserver] NetStremOutputResampleIndex = %d,uhiid = %d ,ulowid = %d,NewStamp = "
           "%ul\n",
           index, high, low, static_cast<uint32_t>(now));
  return *oldest;
}

void CKELDDataObserver::ReleaseMembers() {
  for (int32_t i = 0; i < kObserverMembers; ++i) {
    Member& m = members_[i];
    if ((m.high | m.low) == 0) continue;
    m.high = 0;
    m.low = 0;
    m.stampMs = 0;
    if (m.inbound && m.inbound->rateActive) CAudioConverter::Prime(m.inbound.get());
  }
}
