/*
 * Passes a host's interface calls to whichever engine the slot holds at that moment. Find turns an
 * id string into a pointer to one of the objects made in the EngineFacets constructor. They refer
 * to the slot, not to an engine, so they can exist before an engine is attached and after it has
 * gone. A forwarded call takes hold of the engine through WithEngine, WithTopology or EngineCall
 * and runs on the engine, its topology or its data observer; with nothing to run on, the fallback
 * named at the call site is the answer. The microphone and speaker controllers come from the
 * speech engine object, not from Find.
 */
#include "audio/engine/engine_facets.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "audio/engine/facet_call.h"
#include "audio/engine/observer_facets.h"
#include "audio/monitor/data_interface.h"
#include "audio/nodes/prep.h"

#include "audio/graph/log.h"
#include "audio/graph/result.h"

namespace {

using facet::WithEngine;
using facet::WithTopology;

// The usual fallback when there is no engine or no topology. The same code refuses a null
// argument, so a caller that gets it cannot tell the two cases apart.
constexpr int32_t kNull = keld::kNullPointer;

// The value of the mix's output-dump setup: the three texts, by pointer, for the call.
struct OutputDumpTexts {
  // Only the first three pointers' worth of bytes is filled: 24 of the 100 where a pointer takes 8
  // bytes, 12 where it takes 4. The rest stays zero.
  uint8_t bytes[100];
};
// Ties the payload to the record's layout: 100 of the 632 bytes are the texts' block and 532 are
// everything else. A change to either part stops the build here, before a record of another size
// can reach the node.
static_assert(sizeof(PropertyRecord<OutputDumpTexts>) == 632);

// A topology call's result, logged with its text under the call's name when it failed.
int32_t Logged(const char* call, int32_t result) {
  // The result is handed back unchanged either way, so the function can wrap a call inside a
  // return statement. Success writes nothing to the log.
  if (result != keld::kOk) {
    KELD_LOG(kKeldInfo, "[ERROR] Engine -- m_pTopo->%s return error [%s]\n", call,
             GetErrorText(result));
  }
  return result;
}

// Sends a dump switch to the node by name.
int32_t SendDumpSwitch(CMOXTopo& t, const char* node, const char* property, bool enable) {
  // The switch travels as a 32-bit 1 or 0, so the type is named explicitly instead of being
  // deduced from the conditional. The record is a local variable, and its header pointer is good
  // only until SetProperty returns.
  const auto record = MakeProperty<uint32_t>(node, kEveryNodeId, property, enable ? 1 : 0);
  return t.context().SetProperty(&record.header);
}

// Systems older than Vista tell the two sides' devices apart by a suffix on the id.
void AppendSideSuffix(CMOXTopo& t, char* id, const char* suffix) {
  // On other systems the id stays exactly as the topology wrote it.
  if (!t.windows_xp()) return;
  // The length is capped one short of the field, so at least one byte is left and snprintf can end
  // the text. An id "abc" becomes "abc_Spk"; an id that already fills the field leaves room for
  // the terminator alone and stays without a suffix; one in between gets as much of the suffix as
  // fits.
  const size_t used = strnlen(id, kDeviceInfoTextBytes - 1);
  std::snprintf(id + used, kDeviceInfoTextBytes - used, "%s", suffix);
}

}  // namespace

// The main interface. Calls that touch the engine's own state, such as its notifications,
// readiness, start and stop, go through WithEngine; the others go straight to the topology and so
// need a realised configuration. A call is free to pick its own fallback, and the exceptions to
// kNull below matter to callers.
class EngineFacets::SpeechEngine final : public CSpeechEngine {
 public:
  // Keeps the whole EngineFacets, not just the slot, because the two device controllers are
  // fetched from it. The facets own this object, so the reference holds for its lifetime.
  explicit SpeechEngine(EngineFacets& f) : f_(f) {}
  // The engine itself keeps the receiver, so this needs no topology and can be called before the
  // configuration is realised.
  int32_t SetNotify(CSpeechNotify* notify) override {
    return WithEngine(f_.slot, kNull, [&](CEngine& e) { return e.SetNotify(notify); });
  }
  int32_t SetNetworkSink(CNetworkSink* sink) override {
    return WithTopology(f_.slot, kNull, [&](CMOXTopo& t) {
      return Logged("SetNetworkSink(pSink)", t.SetNetworkSink(sink));
    });
  }
  int32_t SetUserID(uint32_t low, uint32_t high) override {
    return WithTopology(f_.slot, kNull, [&](CMOXTopo& t) {
      return Logged("SetUserID(uUIDLo,uUIDHi)", t.SetUserID(low, high));
    });
  }
  int32_t SetPacketSpan(int32_t ms) override {
    return WithTopology(f_.slot, kNull, [&](CMOXTopo& t) { return t.SetPacketSpan(ms); });
  }
  int32_t StartEngine() override {
    return WithEngine(f_.slot, kNull, [](CEngine& e) { return e.StartEngine(); });
  }
  int32_t StopEngine() override {
    return WithEngine(f_.slot, kNull, [](CEngine& e) { return e.StopEngine(); });
  }
  // The count of channels arrives signed but the topology takes it unsigned. A negative one is
  // refused first, since -1 would otherwise be passed on as 4294967295. Zero is let through for
  // the topology to judge.
  int32_t SetAudioFormat(uint32_t rate, int32_t channels) override {
    if (channels < 0) return keld::kInvalidArgument;
    return WithTopology(f_.slot, kNull, [&](CMOXTopo& t) {
      return t.SetAudioFormat(rate, static_cast<uint32_t>(channels));
    });
  }
  int32_t SetCodec(uint32_t codec, bool flag) override {
    return WithTopology(f_.slot, kNull, [&](CMOXTopo& t) { return t.SetCodec(codec, flag); });
  }
  int32_t SetBitRate(int32_t rate, bool flag) override {
    return WithTopology(f_.slot, kNull, [&](CMOXTopo& t) { return t.SetBitRate(rate, flag); });
  }
  int32_t SetEncFrameCount(uint32_t frames, bool flag) override {
    return WithTopology(f_.slot, kNull,
                        [&](CMOXTopo& t) { return t.SetEncFrameCount(frames, flag); });
  }
  int32_t SetEncPacketLoss(int32_t percent, bool flag) override {
    return WithTopology(f_.slot, kNull,
                        [&](CMOXTopo& t) { return t.SetEncPacketLoss(percent, flag); });
  }
  int32_t SetRSPacketRedundance(uint32_t n, uint32_t m, bool flag) override {
    return WithTopology(f_.slot, kNull,
                        [&](CMOXTopo& t) { return t.SetRSPacketRedundance(n, m, flag); });
  }
  int32_t GetSpeakerControl(CSpeakerControl** out) override;
  int32_t GetMicControl(CMicControl** out) override;
  // Switching goes through the engine while the question below goes directly to the topology. Keep
  // the switch on the engine's path, so that whatever the engine does around it is not bypassed.
  int32_t EnableMic(bool enable) override {
    return WithEngine(f_.slot, kNull, [&](CEngine& e) { return e.EnableMic(enable); });
  }
  bool IsMicEnabled() override {
    return WithTopology(f_.slot, false, [](CMOXTopo& t) { return t.IsMicEnabled(); });
  }
  int32_t EnableSpeaker(bool enable) override {
    return WithEngine(f_.slot, kNull, [&](CEngine& e) { return e.EnableSpeaker(enable); });
  }
  bool IsSpeakerEnabled() override {
    return WithTopology(f_.slot, false, [](CMOXTopo& t) { return t.IsSpeakerEnabled(); });
  }
  // The return value is a device state and not a result code, so the fallback has to be a state
  // too: without an engine the device counts as not started.
  uint32_t GetMicState() override {
    return WithEngine(f_.slot, kDeviceNotStarted, [](CEngine& e) { return e.GetMicState(); });
  }
  uint32_t GetSpeakerState() override {
    return WithEngine(f_.slot, kDeviceNotStarted, [](CEngine& e) { return e.GetSpeakerState(); });
  }
  int32_t ReceiveNetPacket(const uint8_t* data, uint32_t length) override {
    return WithEngine(f_.slot, kNull, [&](CEngine& e) { return e.ReceiveNetPacket(data, length); });
  }
  // The fallback is 0 here and not kNull. The engine also drops packets with 0 until it is ready,
  // so a network thread sees the same answer before readiness and after the engine has gone.
  int32_t ReceiveNetPacketFromUser(const uint8_t* data, uint32_t length, uint32_t userLow,
                                   uint32_t userHigh, uint32_t playDelay, uint32_t captureTime,
                                   uint32_t sendSequence) override {
    return WithEngine(f_.slot, 0, [&](CEngine& e) {
      return e.ReceiveNetPacketFromUser(data, length, userLow, userHigh, playDelay, captureTime,
                                        sendSequence);
    });
  }
  int32_t ReceiveEOS(uint32_t userLow, uint32_t userHigh) override {
    return WithEngine(f_.slot, 0, [&](CEngine& e) { return e.ReceiveEOS(userLow, userHigh); });
  }
  // Told apart from the overload above only by the number of arguments: one value names a stream,
  // two are the halves of a user id. Their fallbacks differ as well, kNull here against 0 there.
  int32_t ReceiveEOS(uint32_t streamId) override {
    return WithEngine(f_.slot, kNull, [&](CEngine& e) { return e.ReceiveStreamEOS(streamId); });
  }
  int32_t EnableVAD(bool enable) override {
    return WithEngine(f_.slot, kNull, [&](CEngine& e) { return e.EnableVAD(enable); });
  }
  // The argument is ignored, but the answer still depends on the topology: kOk when there is one,
  // kNull when there is not. The same goes for EnableFB.
  int32_t EnableDTX(bool) override {
    return WithTopology(f_.slot, kNull, [](CMOXTopo&) { return keld::kOk; });
  }
  int32_t EnableFB(bool) override {
    return WithTopology(f_.slot, kNull, [](CMOXTopo&) { return keld::kOk; });
  }
  int32_t EnableEC(bool enable) override {
    return WithTopology(f_.slot, kNull, [&](CMOXTopo& t) { return t.EnableEC(enable); });
  }
  int32_t EnableNS(bool enable) override {
    return WithTopology(f_.slot, kNull, [&](CMOXTopo& t) { return t.EnableNS(enable); });
  }
  int32_t EnableAGC(bool enable) override {
    return WithTopology(f_.slot, kNull, [&](CMOXTopo& t) { return t.EnableAGC(enable); });
  }
  // This and the other questions that use Ask give false both when the feature is off and when
  // there is no topology to ask.
  bool IsVADEnabled() override {
    return Ask([](CMOXTopo& t) { return t.IsVADEnabled(); });
  }
  bool IsECEnabled() override {
    return Ask([](CMOXTopo& t) { return t.IsECEnabled(); });
  }
  bool IsNSEnabled() override {
    return Ask([](CMOXTopo& t) { return t.IsNSEnabled(); });
  }
  bool IsAGCEnabled() override {
    return Ask([](CMOXTopo& t) { return t.IsAGCEnabled(); });
  }
  int32_t ResetAGC() override {
    return WithTopology(f_.slot, kNull, [](CMOXTopo& t) { return t.ResetAGC(); });
  }
  bool GetCapDevState() override {
    return Ask([](CMOXTopo& t) { return t.GetCapDevState(); });
  }
  bool GetRndDevState() override {
    return Ask([](CMOXTopo& t) { return t.GetRndDevState(); });
  }
  int32_t EnableLoopback(bool enable) override {
    return WithTopology(f_.slot, kNull, [&](CMOXTopo& t) { return t.EnableLoopback(enable); });
  }
  // Returns a state through the same integer that carries kNull when there is no topology, so the
  // caller has to handle both meanings.
  int32_t GetLoopbackState() override {
    return WithTopology(f_.slot, kNull, [](CMOXTopo& t) { return t.GetLoopbackState(); });
  }
  int32_t SetLoopbackHold(bool hold) override {
    return WithTopology(f_.slot, kNull, [&](CMOXTopo& t) { return t.SetLoopbackHold(hold); });
  }
  int32_t SetLoopbackForce(bool force) override {
    return WithTopology(f_.slot, kNull, [&](CMOXTopo& t) { return t.SetLoopbackForce(force); });
  }
  int32_t GetAudioEncAbility(uint8_t* buffer, int32_t size) override {
    return WithTopology(f_.slot, kNull,
                        [&](CMOXTopo& t) { return t.GetAudioEncAbility(buffer, size); });
  }
  int32_t GetAudioEncAbilityLen(uint32_t* out) override {
    return WithTopology(f_.slot, kNull, [&](CMOXTopo& t) { return t.GetAudioEncAbilityLen(out); });
  }
  int32_t GetAudioDecAbility(uint8_t* buffer, int32_t size) override {
    return WithTopology(f_.slot, kNull,
                        [&](CMOXTopo& t) { return t.GetAudioDecAbility(buffer, size); });
  }
  int32_t GetAudioDecAbilityLen(uint32_t* out) override {
    return WithTopology(f_.slot, kNull, [&](CMOXTopo& t) { return t.GetAudioDecAbilityLen(out); });
  }
  int32_t GetRecvStatCount(uint32_t* out) override {
    return WithTopology(f_.slot, kNull, [&](CMOXTopo& t) { return t.GetRecvStatCount(out); });
  }
  int32_t EnableRecvStat(bool enable) override {
    return WithTopology(f_.slot, kNull, [&](CMOXTopo& t) { return t.EnableRecvStat(enable); });
  }
  bool IsRecvStatEnabled() override {
    return Ask([](CMOXTopo& t) { return t.IsRecvStatEnabled(); });
  }
  int32_t GetRecvStatSummary(uint32_t* items, int32_t* count) override {
    return WithTopology(f_.slot, kNull,
                        [&](CMOXTopo& t) { return t.GetRecvStatSummary(items, count); });
  }
  // The record is passed on as it came, with no check of the pointer or the contents at this
  // level. A refusal by the graph's context is logged and returned.
  int32_t SetProperty(const PropertyHeader* record) override {
    return WithTopology(f_.slot, kNull, [&](CMOXTopo& t) {
      return Logged("GetCtx()->SetProperty(p)", t.context().SetProperty(record));
    });
  }
  bool IsStarted() override {
    return WithEngine(f_.slot, false, [](CEngine& e) { return e.IsStarted(); });
  }
  int32_t RegisterDeviceNotify(IDeviceNotification* receiver) override {
    return WithTopology(f_.slot, kNull,
                        [&](CMOXTopo& t) { return t.RegisterDeviceNotify(receiver); });
  }
  int32_t UnregisterDeviceNotify() override {
    return WithTopology(f_.slot, kNull, [](CMOXTopo& t) { return t.UnregisterDeviceNotify(); });
  }
  int32_t CapDevOption38() override {
    return WithTopology(f_.slot, kNull, [](CMOXTopo& t) { return t.CapDevOption38(); });
  }
  // The four arguments are ignored. The answer says only whether the topology has a network sink
  // at this moment.
  int32_t NetSinkReserved(uint32_t, uint32_t, uint32_t, uint32_t) override {
    return WithTopology(f_.slot, kNull,
                        [](CMOXTopo& t) { return t.net_sink() ? keld::kOk : kNull; });
  }
  int32_t GetReservedStat(ReservedStat* record) override {
    // Refused before the engine is looked for, so a null record gets the same answer whether or
    // not an engine exists.
    if (!record) return kNull;
    return WithTopology(f_.slot, kNull, [&](CMOXTopo& t) {
      // The topology fills a local block first, and the caller's record is then written field by
      // field. This keeps the copy of the list under this function's control.
      ReservedStat block;
      t.GetReservedStat(&block);
      std::memcpy(record->values, block.values, sizeof(block.values));
      // The count is passed on as reported and may exceed kReservedStatItems, although no more
      // than that many items are copied. With room for N items and a count of N + 2, the caller
      // reads N + 2 but has N items, so it must apply the same limit before walking the list.
      record->count = block.count;
      // The list is copied within its room, whatever the count says.
      const uint32_t n = std::min(block.count, kReservedStatItems);
      std::memcpy(record->items, block.items, n * sizeof(uint32_t));
      return keld::kOk;
    });
  }
  // Both conditions must hold for kOk: a topology exists and the pointer is not null. The pointer
  // is compared but never read through.
  int32_t CheckArg(const void* pointer) override {
    return WithTopology(f_.slot, kNull, [&](CMOXTopo&) { return pointer ? keld::kOk : kNull; });
  }
  // The three dump switches differ in the node they address and the property they name: the input
  // and data dumps belong to "prep", the output dump to "mix". Each string has to match the name
  // that the node answers to.
  int32_t EnableInputDump(bool enable) override {
    return WithTopology(f_.slot, kNull, [&](CMOXTopo& t) {
      return SendDumpSwitch(t, "prep", "EnableInputDump", enable);
    });
  }
  int32_t EnableOutputDump(bool enable) override {
    return WithTopology(f_.slot, kNull, [&](CMOXTopo& t) {
      return SendDumpSwitch(t, "mix", "EnableOutputDump", enable);
    });
  }
  int32_t EnableDataDump(bool enable) override {
    return WithTopology(f_.slot, kNull, [&](CMOXTopo& t) {
      return SendDumpSwitch(t, "prep", "EnableDataDump", enable);
    });
  }
  int32_t SetupOutputDump(const char* first, const char* second, const char* third) override {
    return WithTopology(f_.slot, kNull, [&](CMOXTopo& t) {
      OutputDumpTexts texts{};
      const char* const list[3] = {first, second, third};
      // Copies the three pointers, not the characters they point to. The texts remain the caller's
      // and have to stay alive while SetProperty runs. A null among them is copied like any other
      // pointer.
      std::memcpy(texts.bytes, list, sizeof(list));
      const auto record = MakeProperty("mix", kEveryNodeId, "SetupOutputDump", texts);
      return t.context().SetProperty(&record.header);
    });
  }
  int32_t SetCtxText(const char* text) override {
    return WithTopology(f_.slot, kNull, [&](CMOXTopo& t) { return t.SetContextText(text); });
  }

 private:
  // The form shared by the yes-or-no questions, with false as the fixed fallback. Don't use it
  // where the caller must know that the engine is gone.
  template <class F>
  bool Ask(F&& f) {
    return WithTopology(f_.slot, false, f);
  }
  EngineFacets& f_;
};

// The microphone and speaker controllers: device work forwarded to one side of the topology.
// Device records are cleared before the topology fills them; a null record is refused before
// the topology is reached.
template <bool kSpeaker, class Base>
class DeviceControl : public Base {
 public:
  // The slot is private to this base, which is why the two derived controllers each keep a
  // reference of their own to the same slot.
  explicit DeviceControl(EngineSlot& slot) : slot_(slot) {}
  int32_t GetDeviceCount(uint32_t* count) override {
    if (!count) return kNull;
    *count = 0;
    return WithTopology(slot_, kNull, [&](CMOXTopo& t) {
      // An ordinary conditional on the template's constant, not "if constexpr": both branches are
      // compiled for both sides, so each topology method named here has to exist with matching
      // types even where that side doesn't call it.
      return kSpeaker ? Logged("GetOutDevCnt(pnCnt)", t.GetOutDevCnt(count))
                      : Logged("GetCapDevCnt(pnCnt)", t.GetCapDevCnt(count));
    });
  }
  int32_t GetDeviceName(int32_t index, DeviceInfoRecord* r) override {
    if (!r) return kNull;
    // Clearing comes before the lookup, so with no engine the caller finds empty texts in the
    // record and not what an earlier call left there.
    std::memset(r, 0, sizeof(*r));
    return WithTopology(slot_, kNull, [&](CMOXTopo& t) {
      const int32_t result =
          kSpeaker
              ? t.GetOutDevName(index, r->name, kDeviceInfoTextBytes, r->id, kDeviceInfoTextBytes)
              : t.GetCapDevName(index, r->name, kDeviceInfoTextBytes, r->id, kDeviceInfoTextBytes);
      // The suffix is added only after success, when the id is the topology's. After a failure a
      // suffix would turn an empty id into "_Spk" or "_Mic", which would look like a device.
      if (result == keld::kOk) AppendSideSuffix(t, r->id, kSideSuffix);
      return result;
    });
  }
  // Goes to the engine and not directly to the topology because the affected side has to be
  // stopped before the change and started again after it.
  int32_t SelectDevice(int32_t index) override {
    return WithEngine(slot_, kNull, [&](CEngine& e) {
      return kSpeaker ? e.SelectSpeaker(index) : e.SelectMic(index);
    });
  }
  int32_t GetVolume(uint32_t* volume) override {
    return WithTopology(slot_, kNull, [&](CMOXTopo& t) {
      return kSpeaker ? Logged("GetDigtalOutDevVol(pnVol)", t.GetDigtalOutDevVol(volume))
                      : Logged("GetDigtalCapDevVol(pnVol)", t.GetDigtalCapDevVol(volume));
    });
  }
  int32_t SetVolume(int32_t volume) override {
    // Logged before the engine is looked for, so the request appears in the log even when there is
    // no topology to carry it out.
    KELD_LOG(kKeldInfo, "%s SetVolume: %d", kSpeaker ? "CSpkCtrl" : "CMicCtrl", volume);
    return WithTopology(slot_, kNull, [&](CMOXTopo& t) {
      return kSpeaker ? Logged("SetDigtalOutDevVol(nVol)", t.SetDigtalOutDevVol(volume))
                      : Logged("SetDigtalCapDevVol(nVol)", t.SetDigtalCapDevVol(volume));
    });
  }
  int32_t GetLevel(uint32_t* level) override {
    // The pointer is checked but the value is not cleared, unlike the count and the device records
    // above. After any result other than kOk the caller should not rely on the level.
    if (!level) return kNull;
    return WithTopology(slot_, kNull, [&](CMOXTopo& t) {
      return kSpeaker ? Logged("GetOutDevLvl(pnLvl)", t.GetOutDevLvl(level))
                      : Logged("GetCapDevLvl(pnLvl)", t.GetCapDevLvl(level));
    });
  }
  int32_t GetMuteState(bool* muted) override {
    // As with the level, a null pointer is refused early, and the caller's value is not preset for
    // the case where no topology answers.
    if (!muted) return kNull;
    return WithTopology(slot_, kNull, [&](CMOXTopo& t) {
      return kSpeaker ? Logged("GetRndMuteState(bMute)", t.GetRndMuteState(muted))
                      : Logged("GetCapMuteState(bMute)", t.GetCapMuteState(muted));
    });
  }
  int32_t SetMuteState(bool mute) override {
    return WithTopology(slot_, kNull, [&](CMOXTopo& t) {
      return kSpeaker ? t.SetRndMuteState(mute) : t.SetCapMuteState(mute);
    });
  }
  int32_t GetCurrentDeviceInfo(DeviceInfoRecord* r) override {
    if (!r) return kNull;
    std::memset(r, 0, sizeof(*r));
    return WithTopology(slot_, kNull, [&](CMOXTopo& t) {
      const int32_t result =
          kSpeaker
              ? t.GetCurrentOutDevInfo(r->name, kDeviceInfoTextBytes, r->id, kDeviceInfoTextBytes)
              : t.GetCurrentCapDevInfo(r->name, kDeviceInfoTextBytes, r->id, kDeviceInfoTextBytes);
      // The same rule as in GetDeviceName, so the id of the current device can be compared with
      // the ids from the list: on systems older than Vista both carry the side's suffix, elsewhere
      // neither does.
      if (result == keld::kOk) AppendSideSuffix(t, r->id, kSideSuffix);
      return result;
    });
  }

 private:
  // Fixed at compile time by the side. It is appended to ids that the host sees, so changing it
  // changes ids that a host may compare.
  static constexpr const char* kSideSuffix = kSpeaker ? "_Spk" : "_Mic";
  EngineSlot& slot_;
};

// Adds to the shared device work what the microphone has: the hardware volume and the boost.
class EngineFacets::MicControl final : public DeviceControl<false, CMicControl> {
 public:
  explicit MicControl(EngineSlot& slot) : DeviceControl(slot), slot_(slot) {}
  int32_t GetHardwareVolume(uint32_t* volume) override {
    return WithTopology(slot_, kNull, [&](CMOXTopo& t) {
      return Logged("GetHardwareCapDevVol(pnVol)", t.GetHardwareCapDevVol(volume));
    });
  }
  int32_t SetHardwareVolume(int32_t volume) override {
    KELD_LOG(kKeldInfo, "CMicCtrl SetHardwareVolume: %d", volume);
    // Asks for the engine alone, since the statistic has to be recorded even while there is no
    // topology. WithTopology would skip the lambda in that case and the attempt would go
    // uncounted.
    return WithEngine(slot_, kNull, [&](CEngine& e) {
      e.stat().OnReportEverSetHardwareMicVol();
      // The check that WithTopology would otherwise make. The topology stays fixed once it is set
      // and the engine is held for the whole call, so reading it again on the next line gives the
      // same non-null pointer.
      if (!e.topology()) return kNull;
      return Logged("SetHardwareCapDevVol(nVol)", e.topology()->SetHardwareCapDevVol(volume));
    });
  }
  int32_t GetMicBoost(bool* on) override {
    return WithTopology(slot_, kNull, [&](CMOXTopo& t) {
      return Logged("GetCapMicBoost(pEnabled)", t.GetCapMicBoost(on));
    });
  }
  int32_t SetMicBoost(bool on) override {
    return WithTopology(slot_, kNull, [&](CMOXTopo& t) {
      return Logged("SetCapMicBoost(bEnabled)", t.SetCapMicBoost(on));
    });
  }

 private:
  EngineSlot& slot_;
};

// Adds the hardware volume and the render session's volume and mute to the shared device work. Its
// hardware volume setter records no statistic, so unlike the microphone's it needs only the
// topology.
class EngineFacets::SpeakerControl final : public DeviceControl<true, CSpeakerControl> {
 public:
  explicit SpeakerControl(EngineSlot& slot) : DeviceControl(slot), slot_(slot) {}
  int32_t GetHardwareVolume(uint32_t* volume) override {
    return WithTopology(slot_, kNull, [&](CMOXTopo& t) {
      return Logged("GetHardwareOutDevVol(pnVol)", t.GetHardwareOutDevVol(volume));
    });
  }
  int32_t SetHardwareVolume(int32_t volume) override {
    KELD_LOG(kKeldInfo, "CSpkCtrl SetHardwareVolume: %d", volume);
    return WithTopology(slot_, kNull, [&](CMOXTopo& t) {
      return Logged("SetHardwareOutDevVol(nVol)", t.SetHardwareOutDevVol(volume));
    });
  }
  int32_t GetRenderSessionVolume(float* volume) override {
    return WithTopology(slot_, kNull, [&](CMOXTopo& t) {
      return Logged("GetRenderSessionVolume(pVolume)", t.GetRenderSessionVolume(volume));
    });
  }
  int32_t GetRenderSessionMute(bool* mute) override {
    return WithTopology(slot_, kNull, [&](CMOXTopo& t) {
      return Logged("GetRenderSessionMute(pMute)", t.GetRenderSessionMute(mute));
    });
  }
  // The session volume is a float, while the device volumes above are integers. It is forwarded
  // without a range check or conversion.
  int32_t SetRenderSessionVolume(float volume) override {
    return WithTopology(slot_, kNull, [&](CMOXTopo& t) {
      return Logged("SetRenderSessionVolume(fVolume)", t.SetRenderSessionVolume(volume));
    });
  }
  int32_t SetRenderSessionMute(bool mute) override {
    return WithTopology(slot_, kNull, [&](CMOXTopo& t) {
      return Logged("SetRenderSessionMute(bMute)", t.SetRenderSessionMute(mute));
    });
  }

 private:
  EngineSlot& slot_;
};

// Defined down here because turning the stored pointer into a CSpeakerControl pointer needs the
// complete SpeakerControl class, which is not yet defined inside SpeechEngine.
int32_t EngineFacets::SpeechEngine::GetSpeakerControl(CSpeakerControl** out) {
  // The slot is not consulted, so a host gets the controller even when no engine is attached, and
  // calls on that controller then return their fallbacks. The facets keep ownership: the host must
  // not delete the pointer. GetMicControl follows the same rules.
  if (!out) return kNull;
  *out = f_.speaker.get();
  return keld::kOk;
}

int32_t EngineFacets::SpeechEngine::GetMicControl(CMicControl** out) {
  if (!out) return kNull;
  *out = f_.mic.get();
  return keld::kOk;
}

// Both settings go to the topology at once and nothing is remembered here. A value sent while
// there is no topology is refused with kNull and not applied later.
class EngineFacets::CodecConfig final : public CKELDCodecConfig {
 public:
  explicit CodecConfig(EngineSlot& slot) : slot_(slot) {}
  int32_t SetInternalSampleRate(int32_t rate) override {
    return WithTopology(slot_, kNull, [&](CMOXTopo& t) { return t.SetInternalSampleRate(rate); });
  }
  int32_t SetComplexity(uint32_t complexity) override {
    return WithTopology(slot_, kNull, [&](CMOXTopo& t) { return t.SetComplexity(complexity); });
  }

 private:
  EngineSlot& slot_;
};

class EngineFacets::JitterCtrl final : public CKELDJitterCtrl {
 public:
  explicit JitterCtrl(EngineSlot& slot) : slot_(slot) {}
  // The same count that the speech engine object, RsFec and Arq hand out: all four call
  // GetRecvStatCount on the topology.
  int32_t GetRecvStatCount(uint32_t* out) override {
    return WithTopology(slot_, kNull, [&](CMOXTopo& t) { return t.GetRecvStatCount(out); });
  }
  int32_t GetJitterStat(uint32_t* items, int32_t* count) override {
    return WithTopology(slot_, kNull, [&](CMOXTopo& t) { return t.GetJitterStat(items, count); });
  }
  int32_t SetJitterMinDelay(uint32_t ms) override {
    return WithTopology(slot_, kNull, [&](CMOXTopo& t) { return t.SetJitterMinDelay(ms); });
  }
  int32_t SetJitterDelayParams(uint32_t a, uint32_t maxDelay, uint32_t c) override {
    return WithTopology(slot_, kNull,
                        [&](CMOXTopo& t) { return t.SetJitterDelayParams(a, maxDelay, c); });
  }

 private:
  EngineSlot& slot_;
};

// The setters report a missing topology as kNull, while the two statistics getters answer kOk.
class EngineFacets::Arq final : public CKELDArq {
 public:
  explicit Arq(EngineSlot& slot) : slot_(slot) {}
  int32_t UpdateRtt(uint32_t rtt) override {
    return WithTopology(slot_, kNull, [&](CMOXTopo& t) { return t.UpdateRtt(rtt); });
  }
  int32_t EnableKeldArq(bool on) override {
    return WithTopology(slot_, kNull, [&](CMOXTopo& t) { return t.EnableKeldArq(on); });
  }
  int32_t SetKeldArqParam(const KeldArqParam* p) override {
    return WithTopology(slot_, kNull, [&](CMOXTopo& t) { return t.SetKeldArqParam(p); });
  }
  // Accepted and ignored.
  int32_t SetKeldArqMode(uint32_t) override {
    return WithTopology(slot_, kNull, [](CMOXTopo&) { return keld::kOk; });
  }
  // Without a topology the answer is kOk but nothing is written to the output, and the same holds
  // for GetArqStat. The caller has to set its variables beforehand to recognise that case.
  int32_t GetArqStatCount(uint32_t* out) override {
    return WithTopology(slot_, keld::kOk, [&](CMOXTopo& t) { return t.GetRecvStatCount(out); });
  }
  int32_t GetArqStat(uint32_t* items, int32_t* count) override {
    return WithTopology(slot_, keld::kOk, [&](CMOXTopo& t) { return t.GetArqStat(items, count); });
  }
  // The function and its user pointer are passed on as a pair. Nothing is kept here, so destroying
  // this object does not unregister them.
  int32_t SetArqCallbacks(ArqRequestFn function, void* user) override {
    return WithTopology(slot_, kNull,
                        [&](CMOXTopo& t) { return t.SetArqCallbacks(function, user); });
  }

 private:
  EngineSlot& slot_;
};

class EngineFacets::FecConfig final : public CKELDFecConfig {
 public:
  explicit FecConfig(EngineSlot& slot) : slot_(slot) {}
  // Answers kOk without a topology, so success does not prove that the mode was set.
  int32_t SetMergePacketMode(bool on) override {
    return WithTopology(slot_, keld::kOk, [&](CMOXTopo& t) { return t.SetMergePacketMode(on); });
  }

 private:
  EngineSlot& slot_;
};

class EngineFacets::SpeakerByUid final : public CKELDEnableSpeakerByUid {
 public:
  explicit SpeakerByUid(EngineSlot& slot) : slot_(slot) {}
  int32_t EnableSpeakerByUid(bool enable, uint32_t low, uint32_t high) override {
    return WithTopology(slot_, kNull, [&](CMOXTopo& t) {
      return Logged("EnableSpeakerByUid(bEnable, uUIDLo, uUIDHi)",
                    t.EnableSpeakerByUid(enable, low, high));
    });
  }
  // The two arrays run in parallel: lows[k] and highs[k] together name one user, and both must
  // hold at least count entries. With lows {5, 6}, highs {0, 0} and a count of 2, the log shows
  // (5,0) and (6,0).
  int32_t WhiteListClearAudioRecvState(const uint32_t* lows, const uint32_t* highs,
                                       uint32_t count) override {
    // This has to come before the loop, which reads both arrays. A missing list is logged and
    // answered with kOk, and the topology is not called.
    if (!lows || !highs) {
      KELD_LOG(kKeldInfo, "WhiteListClearAudioRecvState, uUIDLo == NULL || uUIDHi == NULL");
      return keld::kOk;
    }
    // A count of 0 logs no user here, but the call still goes on to the topology with an empty
    // list.
    for (uint32_t k = 0; k < count; ++k) {
      KELD_LOG(kKeldInfo, "WhiteListClearAudioRecvState, (%u,%u)", lows[k], highs[k]);
    }
    return WithTopology(slot_, kNull, [&](CMOXTopo& t) {
      return Logged("WhiteListClearAudioRecvState(uUIDLo, uUIDHi, nListNum)",
                    t.WhiteListClearAudioRecvState(lows, highs, count));
    });
  }

 private:
  EngineSlot& slot_;
};

// A way into the graph's context by method name or number, with the data passed as an untyped
// block. The size has to describe that block, as nothing here checks it. The fallback is
// kGenericError and not kNull.
class EngineFacets::Methods final : public CKELDMethods {
 public:
  explicit Methods(EngineSlot& slot) : slot_(slot) {}
  int32_t call_method_name(const char* name, void* data, uint32_t size) override {
    return WithTopology(slot_, keld::kGenericError, [&](CMOXTopo& t) {
      return t.context().call_method_name(name, data, size);
    });
  }
  int32_t call_method_id(uint32_t id, void* data, uint32_t size) override {
    return WithTopology(slot_, keld::kGenericError,
                        [&](CMOXTopo& t) { return t.context().call_method_id(id, data, size); });
  }

 private:
  EngineSlot& slot_;
};

class EngineFacets::RsFec final : public CKELDRsFEC {
 public:
  explicit RsFec(EngineSlot& slot) : slot_(slot) {}
  int32_t GetRecvStatCount(uint32_t* out) override {
    return WithTopology(slot_, kNull, [&](CMOXTopo& t) { return t.GetRecvStatCount(out); });
  }
  int32_t GetRecvStatList(uint32_t* items, int32_t* count, uint32_t* ratio) override {
    return WithTopology(slot_, kNull,
                        [&](CMOXTopo& t) { return t.GetRecvStatList(items, count, ratio); });
  }
  // Names one user by the two halves of the id, low first, as SetUserID and EnableSpeakerByUid do.
  // Both halves are unsigned integers, so the compiler would not notice them swapped.
  int32_t GetRecvStatListByUser(uint32_t low, uint32_t high, uint32_t* items,
                                int32_t* count) override {
    return WithTopology(slot_, kNull, [&](CMOXTopo& t) {
      return t.GetRecvStatListByUser(low, high, items, count);
    });
  }

 private:
  EngineSlot& slot_;
};

class EngineFacets::SpeechBreak final : public CKELDSpeechBreakDetect {
 public:
  explicit SpeechBreak(EngineSlot& slot) : slot_(slot) {}
  int32_t GetSpeechBreakInfo(SenderBreakRecord* records, int32_t* count) override {
    if (!records || !count) return kNull;
    // Uses EngineCall directly because the fallback has to do more than return a value: it also
    // writes the count. The object lives until the function returns, so the engine cannot go away
    // while the topology fills the records.
    EngineCall engine(slot_);
    // The order of the two tests matters: the arrow operator gives a null pointer when the slot is
    // empty, so the engine has to be tested before its topology. Either way the caller gets
    // success with no records, so a poll before the start is not an error.
    if (!engine || !engine->topology()) {
      *count = 0;
      return keld::kOk;
    }
    return engine->topology()->GetSpeechBreakInfo(records, count);
  }

 private:
  EngineSlot& slot_;
};

class EngineFacets::ModuleReport final : public CKELDModuleReport {
 public:
  explicit ModuleReport(EngineSlot& slot) : slot_(slot) {}
  // Without a topology this is kOk with nothing written to the output, so the caller should set
  // the value before the call.
  int32_t GetModuleReport(uint64_t* out) override {
    return WithTopology(slot_, keld::kOk, [&](CMOXTopo& t) { return t.GetModuleReport(out); });
  }

 private:
  EngineSlot& slot_;
};

class EngineFacets::HookSystemVolume final : public CKELDHookSystemVolume {
 public:
  explicit HookSystemVolume(EngineSlot& slot) : slot_(slot) {}
  int32_t GetLoopbackLevel(uint32_t* level) override {
    return WithTopology(slot_, kNull, [&](CMOXTopo& t) { return t.GetLoopbackLevel(level); });
  }
  // The playout source exists on systems older than Vista only (-1 elsewhere).
  int32_t SetSrcWaveOutDev(uint32_t value) override {
    return WithTopology(slot_, kNull, [&](CMOXTopo& t) { return t.SetSrcWaveOutDev(value); });
  }
  int32_t GetSrcWaveOutDev(uint32_t* value) override {
    return WithTopology(slot_, kNull, [&](CMOXTopo& t) { return t.GetSrcWaveOutDev(value); });
  }

 private:
  EngineSlot& slot_;
};

// Both methods answer kGenericError whatever their arguments are, with or without an engine.
class EngineFacets::AudioRoute final : public CKELDiOSAudioRoute {
 public:
  explicit AudioRoute(EngineSlot& slot) : slot_(slot) {}
  int32_t SetAudioRoute(uint32_t) override {
    return WithEngine(slot_, keld::kGenericError, [](CEngine& e) {
      // Taken even though the result is fixed, so this call waits while another thread holds the
      // start/stop lock. A caller that must not block should keep this in mind.
      ScopedLock hold(e.startStopLock());
      return keld::kGenericError;
    });
  }
  int32_t SetAudioRouteOption(uint32_t, uint32_t) override { return keld::kGenericError; }

 private:
  EngineSlot& slot_;
};

class EngineFacets::InfoReceiver final : public CKELDInfoRecv {
 public:
  explicit InfoReceiver(EngineSlot& slot) : slot_(slot) {}
  // Goes through the engine and not directly to the topology, because it is the engine that
  // refuses the lists once it has been uninitialised.
  int32_t InfoRecv(uint32_t kind, const DeviceListEntry* records, uint32_t count) override {
    return WithEngine(slot_, kNull, [&](CEngine& e) { return e.InfoRecv(kind, records, count); });
  }

 private:
  EngineSlot& slot_;
};

class EngineFacets::AecCtrl final : public CKELDAecCtrl {
 public:
  explicit AecCtrl(EngineSlot& slot) : slot_(slot) {}
  int32_t GetAecStatus(AecStatusReport* out) override {
    return WithTopology(slot_, kNull, [&](CMOXTopo& t) { return t.GetAecStatus(out); });
  }
  // The value is an untyped block described only by its size, and the option's name decides how it
  // is read. GetAecOption takes the same three arguments with a writable block.
  int32_t SetAecOption(const char* name, const void* value, int32_t size) override {
    return WithTopology(slot_, kNull,
                        [&](CMOXTopo& t) { return t.SetAecOption(name, value, size); });
  }
  int32_t GetAecOption(const char* name, void* value, int32_t size) override {
    return WithTopology(slot_, kNull,
                        [&](CMOXTopo& t) { return t.GetAecOption(name, value, size); });
  }

 private:
  EngineSlot& slot_;
};

class EngineFacets::DspCtrl final : public CKELDDSPCtrl {
 public:
  explicit DspCtrl(EngineSlot& slot) : slot_(slot) {}
  int32_t SetDspParam(const char* block, const char* name, float value, int32_t flag) override {
    return WithTopology(slot_, kNull,
                        [&](CMOXTopo& t) { return t.SetDspParam(block, name, value, flag); });
  }
  int32_t GetDspInfo(const char* tag, void* buffer, int32_t size) override {
    return WithTopology(slot_, kNull, [&](CMOXTopo& t) { return t.GetDspInfo(tag, buffer, size); });
  }
  // One length is passed for both texts, so the two buffers have to be equally large, or the
  // length has to be that of the smaller.
  int32_t GetDspVersion(char* text1, char* text2, int32_t length,
                        PrepLevelRecord* levels) override {
    return WithTopology(slot_, kNull,
                        [&](CMOXTopo& t) { return t.GetDspVersion(text1, text2, length, levels); });
  }

 private:
  EngineSlot& slot_;
};

// Works on the engine's data observer and its loopback stream, so it asks only for an engine and
// not for a topology. This is separate from EnableLoopback of the speech engine object, which
// switches the topology's loopback.
class EngineFacets::Loopback final : public CKELDLoopback {
 public:
  explicit Loopback(EngineSlot& slot) : slot_(slot) {}
  bool EnableLoopback(bool enable) override {
    return WithEngine(slot_, false, [&](CEngine& e) {
      // Reported before the observer is asked, so the statistics hold what was requested, even if
      // the observer then refuses.
      e.stat().onReportLoopbackState(enable);
      // The observer reports success as 0, which becomes true here; any other result becomes
      // false, which is also the answer when there is no engine.
      return e.observer().enable(eLoopback, enable) == 0;
    });
  }
  bool IsLoopbackEnabled() override {
    return WithEngine(slot_, false, [](CEngine& e) { return e.observer().isEnabled(eLoopback); });
  }
  // The size in bytes and the error for a missing engine share one return value, so the result has
  // to be checked against kNull before it is used as a size. The same applies to the buffered
  // bytes below.
  int32_t GetLoopbackRingBytes() override {
    return WithEngine(slot_, kNull,
                      [](CEngine& e) { return e.observer().GetRingBufSize(eLoopback); });
  }
  int32_t GetLoopbackBufferedBytes() override {
    return WithEngine(slot_, kNull,
                      [](CEngine& e) { return e.observer().GetBufferedSize(eLoopback); });
  }

 private:
  EngineSlot& slot_;
};

// The methods that return a code fall back to kGenericError and not to kNull, so a host that tests
// for kNull alone would miss a missing topology here.
class EngineFacets::Spatializer final : public CKELDSpatializer {
 public:
  explicit Spatializer(EngineSlot& slot) : slot_(slot) {}
  int32_t EnableSpatializer(bool on) override {
    return WithTopology(slot_, keld::kGenericError,
                        [&](CMOXTopo& t) { return t.EnableSpatializer(on); });
  }
  bool IsEnableSpatializer() override {
    return WithTopology(slot_, false, [](CMOXTopo& t) { return t.IsEnableSpatializer(); });
  }
  // Neither update takes a position or any other value: they only tell the topology to update, in
  // its plain or its xyz form.
  int32_t UpdateSpatializer() override {
    return WithTopology(slot_, keld::kGenericError,
                        [](CMOXTopo& t) { return t.UpdateSpatializer(); });
  }
  int32_t UpdateSpatializer_xyz() override {
    return WithTopology(slot_, keld::kGenericError,
                        [](CMOXTopo& t) { return t.UpdateSpatializerXyz(); });
  }

 private:
  EngineSlot& slot_;
};

class EngineFacets::EnergyReport final : public CKELDEnergyReport {
 public:
  explicit EnergyReport(EngineSlot& slot) : slot_(slot) {}
  int32_t EnableEnergyReport(bool on) override {
    return WithTopology(slot_, kNull, [&](CMOXTopo& t) { return t.EnableEnergyReport(on); });
  }
  // The report comes back as the return value, in the same integer that carries kNull when there
  // is no topology.
  int32_t GetEnergyReport() override {
    return WithTopology(slot_, kNull, [](CMOXTopo& t) { return t.GetEnergyReport(); });
  }

 private:
  EngineSlot& slot_;
};

// Sends the lookup through the engine, since some ids need the topology to be created before the
// interface is handed out. EngineCall is used directly because the fallback also has to write to
// the output.
int32_t EngineFacets::Instance::GetInterface(const char* id, void** out) {
  EngineCall engine(slot_);
  if (!engine) {
    // Cleared so that a host that ignores the result holds a null pointer and not an old or
    // uninitialised one. A null output pointer is tolerated on this path.
    if (out) *out = nullptr;
    return kNull;
  }
  return engine->GetInterface(id, out);
}

// None of the objects defined above needs an engine to be built: their constructors just store a
// reference. SpeechEngine receives this object while it is still being built, so its constructor
// must not touch any member of it.
EngineFacets::EngineFacets(EngineSlot& s)
    : slot(s),
      instance(s),
      mox(std::make_unique<SpeechEngine>(*this)),
      mic(std::make_unique<MicControl>(s)),
      speaker(std::make_unique<SpeakerControl>(s)),
      codecConfig(std::make_unique<CodecConfig>(s)),
      jitter(std::make_unique<JitterCtrl>(s)),
      arq(std::make_unique<Arq>(s)),
      fecConfig(std::make_unique<FecConfig>(s)),
      speakerByUid(std::make_unique<SpeakerByUid>(s)),
      methods(std::make_unique<Methods>(s)),
      rsFec(std::make_unique<RsFec>(s)),
      config(std::make_unique<Config>(s)),
      stat(std::make_unique<Stat>(s)),
      data(std::make_unique<Data>(s)),
      fileAccompany(std::make_unique<FileAccompany>(s)),
      effect(std::make_unique<Effect>(s)),
      speechBreak(std::make_unique<SpeechBreak>(s)),
      moduleReport(std::make_unique<ModuleReport>(s)),
      hookSystemVolume(std::make_unique<HookSystemVolume>(s)),
      audioRoute(std::make_unique<AudioRoute>(s)),
      infoRecv(std::make_unique<InfoReceiver>(s)),
      aecCtrl(std::make_unique<AecCtrl>(s)),
      dspCtrl(std::make_unique<DspCtrl>(s)),
      loopback(std::make_unique<Loopback>(s)),
      spatializer(std::make_unique<Spatializer>(s)),
      energyReport(std::make_unique<EnergyReport>(s)) {}

// Placed after the nested classes because the unique_ptr members delete through their types, and
// that needs complete definitions, which exist only from this point on.
EngineFacets::~EngineFacets() = default;

// The id is compared without a null check, so it has to be a valid text. Matching is exact and
// case-sensitive: "keld_EFFECT" is found, "keld_effect" is not. The pointer returned still belongs
// to this object.
void* EngineFacets::Find(const char* id) {
  struct Row {
    const char* id;
    // The type is lost here, so whoever receives the pointer has to cast it back to exactly the
    // interface named in the row's cast. An added row should cast to the interface first, because
    // a base class may sit at another address than the object itself.
    void* facet;
  };
  // Built anew on each call, since the rows hold the pointers of this particular object. A static
  // table would keep those of the first object that was asked.
  const Row rows[] = {
      {"keld_config", static_cast<CKELDConfiguration*>(config.get())},
      {"keld_engine_stat_interface_id", static_cast<CKELDEngieStatInterface*>(stat.get())},
      {"keld_do", static_cast<CKELDDataInterface*>(data.get())},
      {"keld_fileAccompany", static_cast<CKELDFileAccompyInterface*>(fileAccompany.get())},
      {"keld_EFFECT", static_cast<CKELDEffectInterface*>(effect.get())},
      {"keld_mox", static_cast<CSpeechEngine*>(mox.get())},
      {"keld_rsfec", static_cast<CKELDRsFEC*>(rsFec.get())},
      {"keld_codec_config", static_cast<CKELDCodecConfig*>(codecConfig.get())},
      {"keld_JitterInfo", static_cast<CKELDJitterCtrl*>(jitter.get())},
      {"keld_fecconfig", static_cast<CKELDFecConfig*>(fecConfig.get())},
      {"keld_enable_speaker_by_id", static_cast<CKELDEnableSpeakerByUid*>(speakerByUid.get())},
      {"keld_methods", static_cast<CKELDMethods*>(methods.get())},
      {"keld_arq", static_cast<CKELDArq*>(arq.get())},
      {"keld_SpeechBreakDetect", static_cast<CKELDSpeechBreakDetect*>(speechBreak.get())},
      {"keld_ModuleReport", static_cast<CKELDModuleReport*>(moduleReport.get())},
      {"keld_apv", static_cast<CKELDHookSystemVolume*>(hookSystemVolume.get())},
      {"keld_ios_audio_route", static_cast<CKELDiOSAudioRoute*>(audioRoute.get())},
      {"keld_InfoRecv", static_cast<CKELDInfoRecv*>(infoRecv.get())},
      {"keld_AecInfo", static_cast<CKELDAecCtrl*>(aecCtrl.get())},
      {"keld_DSPctrl", static_cast<CKELDDSPCtrl*>(dspCtrl.get())},
      {"keld_loopback", static_cast<CKELDLoopback*>(loopback.get())},
      {"keld_spatializer", static_cast<CKELDSpatializer*>(spatializer.get())},
      {"keld_energyreport", static_cast<CKELDEnergyReport*>(energyReport.get())},
  };
  for (const Row& r : rows) {
    if (std::strcmp(r.id, id) == 0) return r.facet;
  }
  // An unknown id gives null and not an error code, so the caller has to turn that into its own
  // result.
  return nullptr;
}
