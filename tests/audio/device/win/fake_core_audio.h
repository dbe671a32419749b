// Fake Core Audio for the device tests: an endpoint enumerator with endpoints of both data
// flows, each with a property store (name, engine format), an endpoint volume, and optionally a
// device topology of parts (jacks, volume levels, gain control, mute), which Wine does not
// offer. Installed as the devices' system with an injected Windows version. Hot-plug is played
// by changing an endpoint's state and calling the registered notification client.
//
// Not thread-safe beyond what the tests need: they change the fakes only while no device
// thread runs.
#pragma once

#include <audioclient.h>
#include <devicetopology.h>
#include <endpointvolume.h>
#include <mmdeviceapi.h>
#include <windows.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "audio/device/win/com_util.h"
#include "audio/device/win/core_audio_system.h"
#include "audio/device/win/device_topology.h"

namespace fake {

// IUnknown for a fake implementing `Interfaces`, which it answers by their uuids.
template <class... Interfaces>
class Com : public Interfaces... {
 public:
  // Virtual because Release deletes through Com's own `this`: without it the members of the
  // derived fake, such as the references a Part holds, would not be released.
  virtual ~Com() = default;
  // Walks the interface list with a fold expression. The `!*out` test lets the first match win,
  // and each static_cast moves the pointer to that interface's own base, so a fake with several
  // interfaces returns a different address for each of them.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    // IUnknown is reached through several bases when a fake has more than one interface, so a
    // direct cast would be ambiguous. Going through the first one also gives the same IUnknown
    // pointer every time, which COM uses to compare identity.
    if (IsEqualIID(iid, IID_IUnknown)) {
      *out = static_cast<IUnknown*>(
          static_cast<std::tuple_element_t<0, std::tuple<Interfaces...>>*>(this));
    } else {
      ((IsEqualIID(iid, __uuidof(Interfaces)) && !*out ? (*out = static_cast<Interfaces*>(this))
                                                       : nullptr),
       ...);
    }
    if (!*out) return E_NOINTERFACE;
    // The pointer handed out carries its own reference, which the caller releases. An unknown iid
    // has already returned above with `*out` null and the count unchanged.
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    // The count is kept in a local because `refs_` no longer exists after the delete. The atomic
    // decrement lets only one of several releasing threads see zero.
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 private:
  // Starts at 1 for the creator, so `new` must be paired with Adopt, as in Make; retaining the raw
  // pointer again would leave one reference too many.
  std::atomic<ULONG> refs_{1};
};

// A new fake with one reference, held.
template <class T, class... Args>
AVScopePtr<T> Make(Args&&... args) {
  return AVScopePtr<T>::Adopt(new T(std::forward<Args>(args)...));
}

// Copies a string, terminator included, into COM task memory, because the receivers of these
// strings release them with CoTaskMemFree or PropVariantClear. Three characters take four wchar_t,
// which is 8 bytes on Windows.
inline LPWSTR CoText(const std::wstring& text) {
  auto* out = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  std::memcpy(out, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
  return out;
}

// The master volume and mute of an endpoint as plain fields that a test can preset and read back.
// The scalar and the decibel level are separate: setting one does not convert or change the other.
class EndpointVolume final : public Com<IAudioEndpointVolume> {
 public:
  float scalar = 0.5f;
  float levelDb = -6.0f;
  BOOL mute = TRUE;
  float range[3] = {-64.0f, 0.0f, 0.5f};
  // Refused, so changes made through the setters below are not announced to a listener; they have
  // to be read back.
  HRESULT STDMETHODCALLTYPE RegisterControlChangeNotify(IAudioEndpointVolumeCallback*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE UnregisterControlChangeNotify(IAudioEndpointVolumeCallback*) override {
    return E_NOTIMPL;
  }
  // The comma form used throughout these fakes: the assignment is done first, then S_OK is the
  // value returned.
  HRESULT STDMETHODCALLTYPE GetChannelCount(UINT* n) override { return *n = 2, S_OK; }
  HRESULT STDMETHODCALLTYPE SetMasterVolumeLevel(float db, LPCGUID) override {
    return levelDb = db, S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetMasterVolumeLevelScalar(float v, LPCGUID) override {
    return scalar = v, S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetMasterVolumeLevel(float* db) override { return *db = levelDb, S_OK; }
  HRESULT STDMETHODCALLTYPE GetMasterVolumeLevelScalar(float* v) override {
    return *v = scalar, S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetChannelVolumeLevel(UINT, float, LPCGUID) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE SetChannelVolumeLevelScalar(UINT, float, LPCGUID) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetChannelVolumeLevel(UINT, float*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetChannelVolumeLevelScalar(UINT, float*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetMute(BOOL m, LPCGUID) override { return mute = m, S_OK; }
  HRESULT STDMETHODCALLTYPE GetMute(BOOL* m) override { return *m = mute, S_OK; }
  HRESULT STDMETHODCALLTYPE GetVolumeStepInfo(UINT*, UINT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE VolumeStepUp(LPCGUID) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE VolumeStepDown(LPCGUID) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryHardwareSupport(DWORD*) override { return E_NOTIMPL; }
  // Gives minimum, maximum and step in decibels. The starting values span 64 dB in steps of 0.5,
  // so 128 steps. The setters do not hold a level to this range.
  HRESULT STDMETHODCALLTYPE GetVolumeRange(float* a, float* b, float* c) override {
    *a = range[0], *b = range[1], *c = range[2];
    return S_OK;
  }
};

// A volume control inside a topology, with one channel. The channel argument is ignored, so each
// index reads and writes the same level.
class VolumeLevel final : public Com<IAudioVolumeLevel> {
 public:
  VolumeLevel(float lo, float hi, float st, float now)
      : minimum(lo), maximum(hi), step(st), level(now) {}
  float minimum, maximum, step, level;
  // Counts SetLevel calls, so a test can tell a write of the value already present from no write
  // at all.
  uint32_t sets = 0;
  HRESULT STDMETHODCALLTYPE GetChannelCount(UINT* n) override { return *n = 1, S_OK; }
  HRESULT STDMETHODCALLTYPE GetLevelRange(UINT, float* a, float* b, float* c) override {
    *a = minimum, *b = maximum, *c = step;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetLevel(UINT, float* v) override { return *v = level, S_OK; }
  // Stores the level as given, without clamping it to minimum and maximum or rounding it to the
  // step, so a test sees exactly what the caller computed.
  HRESULT STDMETHODCALLTYPE SetLevel(UINT, float v, LPCGUID) override {
    ++sets;
    return level = v, S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetLevelUniform(float, LPCGUID) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetLevelAllChannels(float*, ULONG, LPCGUID) override {
    return E_NOTIMPL;
  }
};

// An on/off gain control, off at first. Com finds it through `__uuidof(PartGainControl)`, so that
// interface has to carry a uuid.
class GainControl final : public Com<PartGainControl> {
 public:
  BOOL enabled = FALSE;
  HRESULT STDMETHODCALLTYPE GetEnabled(BOOL* e) override { return *e = enabled, S_OK; }
  HRESULT STDMETHODCALLTYPE SetEnabled(BOOL e, LPCGUID) override { return enabled = e, S_OK; }
};

// The mute of a topology part. Unlike EndpointVolume, which starts muted, this one starts unmuted.
class Mute final : public Com<IAudioMute> {
 public:
  BOOL mute = FALSE;
  HRESULT STDMETHODCALLTYPE SetMute(BOOL m, LPCGUID) override { return mute = m, S_OK; }
  HRESULT STDMETHODCALLTYPE GetMute(BOOL* m) override { return *m = mute, S_OK; }
};

// Describes the jacks of a connector. It is reached through Part::Activate when it is set in that
// part's `jacks` slot.
class Jacks final : public Com<IKsJackDescription> {
 public:
  std::vector<std::pair<uint32_t, uint32_t>> jacks;  // connection type, location
  HRESULT STDMETHODCALLTYPE GetJackCount(UINT* n) override {
    return *n = static_cast<UINT>(jacks.size()), S_OK;
  }
  // Only the connection type and the location are filled in; the other fields of the description
  // stay zero. With two jacks, indexes 0 and 1 succeed and 2 gives E_INVALIDARG.
  HRESULT STDMETHODCALLTYPE GetJackDescription(UINT i, KSJACK_DESCRIPTION* d) override {
    if (i >= jacks.size()) return E_INVALIDARG;
    *d = KSJACK_DESCRIPTION{};
    d->ConnectionType = static_cast<EPcxConnectionType>(jacks[i].first);
    d->GeoLocation = static_cast<EPcxGeoLocation>(jacks[i].second);
    return S_OK;
  }
};

class Part;

// The list that Part::EnumPartsIncoming hands out. It holds its own references, so it stays usable
// when the part's links are cleared afterwards.
class PartsList final : public Com<IPartsList> {
 public:
  std::vector<AVScopePtr<IPart>> parts;
  HRESULT STDMETHODCALLTYPE GetCount(UINT* n) override {
    return *n = static_cast<UINT>(parts.size()), S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetPart(UINT i, IPart** out) override {
    if (i >= parts.size()) return E_INVALIDARG;
    *out = parts[i].get();
    (*out)->AddRef();
    return S_OK;
  }
};

// A part of a topology: a subunit, or a connector (with its connection).
class Part final : public Com<IPart, IConnector> {
 public:
  // Takes what a topology walk reads first: the kind of part, its subtype and a name that may be
  // left out. Links and controls are set on the fields afterwards. Since Part implements both
  // IPart and IConnector, a walk can change from one view to the other with QueryInterface.
  Part(PartType t, const GUID& sub, std::wstring n = L"")
      : type(t), subtype(sub), name(std::move(n)) {}
  PartType type;
  GUID subtype;
  std::wstring name;
  // The parts that EnumPartsIncoming reports, in this order. More than one entry makes a branch in
  // the topology.
  std::vector<AVScopePtr<Part>> incoming;
  // The other end of a connector. The link goes one way: setting it here does not set it on the
  // other part, which reports itself unconnected until its own field is set.
  AVScopePtr<Part> connectedTo;
  // The controls this part offers through Activate; an empty slot means that the part lacks the
  // control. They are kept as IUnknown because Activate finds the right one by asking, not by
  // type.
  AVScopePtr<IUnknown> volume, agc, mute, jacks;
  // Links hold counted references, so parts linked in a ring would keep each other alive. Clearing
  // the links of one of them breaks the ring and lets them be deleted.
  void ClearLinks() {
    incoming.clear();
    connectedTo.reset();
  }
  // IPart.
  HRESULT STDMETHODCALLTYPE GetName(LPWSTR* out) override { return *out = CoText(name), S_OK; }
  HRESULT STDMETHODCALLTYPE GetLocalId(UINT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetGlobalId(LPWSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetPartType(PartType* t) override { return *t = type, S_OK; }
  HRESULT STDMETHODCALLTYPE GetSubType(GUID* g) override { return *g = subtype, S_OK; }
  HRESULT STDMETHODCALLTYPE GetControlInterfaceCount(UINT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetControlInterface(UINT, IControlInterface**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE EnumPartsIncoming(IPartsList** out) override {
    // The end of a chain is reported as an error code, not as an empty list, so a walk has to
    // treat this failure as having nothing further to visit.
    if (incoming.empty()) return E_NOTFOUND;
    auto list = Make<PartsList>();
    // Each entry gets a reference of its own. The list is a snapshot: links added to this part
    // later do not appear in it.
    for (const auto& p : incoming) list->parts.push_back(ComRetain<IPart>(p.get()));
    *out = list.Detach();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE EnumPartsOutgoing(IPartsList**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTopologyObjects(IDeviceTopology**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Activate(DWORD, REFIID iid, void** out) override {
    // Asks each control present in turn, and the first that knows the iid supplies the pointer,
    // with its reference already added by QueryInterface. A request for a mute on a part with only
    // a volume passes the volume, which refuses, and ends in E_NOINTERFACE.
    for (IUnknown* u : {volume.get(), agc.get(), mute.get(), jacks.get()}) {
      if (u && SUCCEEDED(u->QueryInterface(iid, out))) return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT STDMETHODCALLTYPE RegisterControlChangeCallback(REFGUID, IControlChangeNotify*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE UnregisterControlChangeCallback(IControlChangeNotify*) override {
    return E_NOTIMPL;
  }
  // IConnector.
  HRESULT STDMETHODCALLTYPE GetType(ConnectorType*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetDataFlow(DataFlow*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ConnectTo(IConnector*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Disconnect() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE IsConnected(BOOL* c) override { return *c = connectedTo ? 1 : 0, S_OK; }
  // Returns the IConnector side of the other part, with a reference for the caller. To go on into
  // that part's incoming links, the caller queries it for IPart.
  HRESULT STDMETHODCALLTYPE GetConnectedTo(IConnector** out) override {
    if (!connectedTo) return E_NOTFOUND;
    *out = static_cast<IConnector*>(connectedTo.get());
    (*out)->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetConnectorIdConnectedTo(LPWSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetDeviceIdConnectedTo(LPWSTR*) override { return E_NOTIMPL; }
};

// The topology as seen from the endpoint: a single connector, whose connection leads to the
// adapter's parts. MakeTopology builds the usual shape.
class Topology final : public Com<IDeviceTopology> {
 public:
  AVScopePtr<Part> connector0;  // the endpoint's connector
  HRESULT STDMETHODCALLTYPE GetConnectorCount(UINT* n) override { return *n = 1, S_OK; }
  HRESULT STDMETHODCALLTYPE GetConnector(UINT i, IConnector** out) override {
    // An unset connector is answered like a bad index, although GetConnectorCount still reports 1.
    if (i != 0 || !connector0) return E_INVALIDARG;
    *out = static_cast<IConnector*>(connector0.get());
    (*out)->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetSubunitCount(UINT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetSubunit(UINT, ISubUnit**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetPartById(UINT, IPart**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetDeviceId(LPWSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetSignalPath(IPart*, IPart*, BOOL, IPartsList**) override {
    return E_NOTIMPL;
  }
};

// An adapter topology for an endpoint: connector 0 is connected to a jack connector of the
// given subtype, whose incoming chain is `chain` (first element nearest to the jack).
inline AVScopePtr<Topology> MakeTopology(const GUID& jack, std::vector<AVScopePtr<Part>> chain,
                                         AVScopePtr<Jacks> jacks = nullptr) {
  // With the chain {volume, mute} the path is connector0, connected to the jack part, whose
  // incoming part is the volume, whose incoming part is the mute. An empty chain leaves the jack
  // part without incoming parts.
  auto topology = Make<Topology>();
  topology->connector0 = Make<Part>(Connector, GUID{});
  auto jackPart = Make<Part>(Connector, jack);
  // The jack descriptions belong to the jack part, not to connector0, so a caller has to cross the
  // connection before activating them.
  if (jacks) jackPart->jacks = AVScopePtr<IUnknown>(jacks);
  topology->connector0->connectedTo = jackPart;
  // A borrowed pointer to the part that gets the next link. The part stays alive through the
  // topology and the `chain` argument.
  Part* at = jackPart.get();
  for (auto& p : chain) {
    // Appends to the links already there, so a part that arrives with incoming parts of its own
    // keeps them, and the chain's next part comes after them.
    at->incoming.push_back(p);
    at = p.get();
  }
  return topology;
}

// The properties of an endpoint that the devices ask for. The fields are read at each GetValue, so
// a change by the test shows in the next read, even through a store opened earlier.
class PropertyStore final : public Com<IPropertyStore> {
 public:
  std::wstring name;
  std::wstring guid;  // the DirectSound GUID as text
  std::vector<uint8_t> format;
  HRESULT STDMETHODCALLTYPE GetCount(DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetAt(DWORD, PROPERTYKEY*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetValue(REFPROPERTYKEY key, PROPVARIANT* v) override {
    // Makes the result VT_EMPTY first, so that the fall-through at the end returns a valid, empty
    // variant.
    PropVariantInit(v);
    // A key is a format id plus a number. Both are compared, because different properties can
    // share one format id.
    if (IsEqualGUID(key.fmtid, kKeyFriendlyName.fmtid) && key.pid == kKeyFriendlyName.pid) {
      v->vt = VT_LPWSTR;
      v->pwszVal = CoText(name);
      return S_OK;
    }
    // With no GUID set, this property is treated as absent and reads as VT_EMPTY, while the name
    // above is returned even when it is empty.
    if (IsEqualGUID(key.fmtid, kKeyEndpointGuid.fmtid) && key.pid == kKeyEndpointGuid.pid &&
        !guid.empty()) {
      v->vt = VT_LPWSTR;
      v->pwszVal = CoText(guid);
      return S_OK;
    }
    if (IsEqualGUID(key.fmtid, kKeyDeviceFormat.fmtid) && key.pid == kKeyDeviceFormat.pid &&
        !format.empty()) {
      v->vt = VT_BLOB;
      v->blob.cbSize = static_cast<ULONG>(format.size());
      // A copy in task memory, since PropVariantClear frees the blob. Pointing at `format` itself
      // would have the caller free memory that the vector owns.
      v->blob.pBlobData = static_cast<BYTE*>(CoTaskMemAlloc(format.size()));
      std::memcpy(v->blob.pBlobData, format.data(), format.size());
      return S_OK;
    }
    // A missing property is a success with an empty variant, so callers have to check `vt` as well
    // as the HRESULT.
    return S_OK;  // VT_EMPTY
  }
  HRESULT STDMETHODCALLTYPE SetValue(REFPROPERTYKEY, REFPROPVARIANT) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Commit() override { return E_NOTIMPL; }
};

// A shared-mode stream of one endpoint: the audio client, its capture client and its clock.
// The test queues the packets that the capture client hands out and sets the clock's time.
class AudioClient final : public Com<IAudioClient, IAudioCaptureClient, IAudioClock> {
 public:
  // One captured block. `frames` is set separately and is not derived from `bytes`, so the test
  // has to keep the two in agreement with the stream's format.
  struct Packet {
    std::vector<uint8_t> bytes;
    UINT32 frames;
    DWORD flags;
    UINT64 qpc;
  };
  // What Initialize was given.
  DWORD streamFlags = 0;
  // In units of 100 ns, as REFERENCE_TIME is: 10 ms is 100000.
  REFERENCE_TIME bufferUnits = 0;
  WAVEFORMATEX format{};
  int initializeCalls = 0;
  int busyAnswers = 0;  // Initialize answers "in use" this many times first
  HANDLE event = nullptr;
  std::vector<Packet> packets;
  UINT64 qpcNow = 0;
  UINT32 padding = 0;

  HRESULT STDMETHODCALLTYPE Initialize(AUDCLNT_SHAREMODE, DWORD flags, REFERENCE_TIME buffer,
                                       REFERENCE_TIME, const WAVEFORMATEX* f, LPCGUID) override {
    // Counts the refused calls too. With busyAnswers at 2, the first two calls answer that the
    // device is in use, the third stores its arguments, and the count is then 3.
    ++initializeCalls;
    if (busyAnswers > 0) {
      --busyAnswers;
      return AUDCLNT_E_DEVICE_IN_USE;
    }
    streamFlags = flags;
    bufferUnits = buffer;
    // Copies only the WAVEFORMATEX part; extra data that an extensible format carries behind it is
    // not kept.
    format = *f;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetBufferSize(UINT32*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetStreamLatency(REFERENCE_TIME*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetCurrentPadding(UINT32* frames) override {
    return *frames = padding, S_OK;
  }
  // The formats asked about. Only `acceptRate` with `acceptChannels` is supported; with
  // `proposeClosest` every other one is answered S_FALSE with a closest match in the system's
  // memory, which the caller must free (each pointer handed out is kept in `closestGiven`).
  std::vector<WAVEFORMATEX> asked;
  // Both start at zero, so until a test sets them an ordinary format with a rate and channels is
  // not accepted.
  uint32_t acceptRate = 0, acceptChannels = 0;
  bool proposeClosest = false;
  std::vector<void*> closestGiven;
  HRESULT STDMETHODCALLTYPE IsFormatSupported(AUDCLNT_SHAREMODE, const WAVEFORMATEX* f,
                                              WAVEFORMATEX** closest) override {
    // Recorded before the decision, so `asked` shows the order in which the caller tried its
    // formats, the refused ones included.
    asked.push_back(*f);
    if (closest) *closest = nullptr;
    if (f->nSamplesPerSec == acceptRate && f->nChannels == acceptChannels) return S_OK;
    // A proposal needs somewhere to be put: when the caller passes no `closest`, the answer is a
    // plain refusal even with proposeClosest set.
    if (!proposeClosest || !closest) return AUDCLNT_E_UNSUPPORTED_FORMAT;
    auto* match = static_cast<WAVEFORMATEX*>(CoTaskMemAlloc(sizeof(WAVEFORMATEX)));
    *match = *f;
    match->nSamplesPerSec = 48000;
    // The byte rate has to follow the changed sample rate. Mono 16-bit at 44100 Hz has a block of
    // 2 bytes, so the proposal says 96000 bytes per second. Channels and sample size stay as
    // asked.
    match->nAvgBytesPerSec = match->nBlockAlign * 48000;
    // Kept as an address to compare with, not as an owner: the caller frees the memory, after
    // which the pointer must not be read.
    closestGiven.push_back(match);
    *closest = match;
    return S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE GetMixFormat(WAVEFORMATEX**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetDevicePeriod(REFERENCE_TIME*, REFERENCE_TIME*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Start() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Stop() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Reset() override { return S_OK; }
  // Only remembers the handle. Neither Start nor a queued packet signals it, so a test that wants
  // the capture thread to wake has to set the event itself.
  HRESULT STDMETHODCALLTYPE SetEventHandle(HANDLE h) override { return event = h, S_OK; }
  // The client, its capture service and its clock are one object here, so they share one reference
  // count and the same packets and times.
  HRESULT STDMETHODCALLTYPE GetService(REFIID iid, void** out) override {
    return QueryInterface(iid, out);
  }
  // Capture client: the oldest queued packet, released by ReleaseBuffer.
  HRESULT STDMETHODCALLTYPE GetBuffer(BYTE** data, UINT32* frames, DWORD* flags, UINT64* position,
                                      UINT64* qpc) override {
    if (packets.empty()) {
      *frames = 0;
      return AUDCLNT_S_BUFFER_EMPTY;
    }
    // The packet stays in the queue while the caller reads it, and `*data` points into its bytes.
    // Calling again without a release returns the same packet.
    Packet& p = packets.front();
    *data = p.bytes.data();
    *frames = p.frames;
    *flags = p.flags;
    // The position and the time are optional for the caller, hence the null checks; the other
    // three outputs are written without one.
    if (position) *position = 0;
    if (qpc) *qpc = p.qpc;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ReleaseBuffer(UINT32 frames) override {
    // A release of zero frames keeps the packet, so the next GetBuffer hands it out again. A
    // release of more than zero removes the whole packet, whatever the number: 100 frames of a
    // 480-frame packet drop all 480.
    if (frames > 0 && !packets.empty()) packets.erase(packets.begin());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetNextPacketSize(UINT32* frames) override {
    return *frames = packets.empty() ? 0 : packets.front().frames, S_OK;
  }
  // Clock.
  HRESULT STDMETHODCALLTYPE GetFrequency(UINT64* f) override { return *f = 10000000, S_OK; }
  HRESULT STDMETHODCALLTYPE GetPosition(UINT64* position, UINT64* qpc) override {
    if (position) *position = 0;
    // Here, as in GetBuffer, the time is in units of 100 ns, so a packet's age is qpcNow minus its
    // `qpc`: a difference of 100000 means 10 ms.
    if (qpc) *qpc = qpcNow;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetCharacteristics(DWORD*) override { return E_NOTIMPL; }
};

// An endpoint with its properties, volume and optional topology and stream. Tests keep a pointer
// to it and change its fields, which the next call by the code under test then sees. IMMEndpoint
// is implemented as well, because the data flow is asked for through that interface.
class Device final : public Com<IMMDevice, IMMEndpoint> {
 public:
  Device(std::wstring i, EDataFlow f, std::wstring n) : id(std::move(i)), flow(f) {
    store = Make<PropertyStore>();
    store->name = std::move(n);
    volume = Make<EndpointVolume>();
    // The default engine format, 48000 Hz stereo with 16 bits: 4 bytes per frame and 192000 per
    // second.
    SetFormat(48000, 2, 16);
  }
  std::wstring id;
  EDataFlow flow;
  DWORD state = DEVICE_STATE_ACTIVE;
  AVScopePtr<PropertyStore> store;
  AVScopePtr<EndpointVolume> volume;
  AVScopePtr<Topology> topology;   // none: E_NOINTERFACE, as under Wine
  AVScopePtr<AudioClient> client;  // none: no stream can be opened
  // Replaces the engine format in the property store. The rest of the header is derived from the
  // three arguments, so block size and byte rate agree with them.
  void SetFormat(uint32_t rate, uint16_t channels, uint16_t bits) {
    WAVEFORMATEX f{};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = channels;
    f.nSamplesPerSec = rate;
    f.wBitsPerSample = bits;
    f.nBlockAlign = static_cast<WORD>(channels * bits / 8);
    f.nAvgBytesPerSec = f.nBlockAlign * rate;
    // The store returns the format as a blob, so the structure is kept as its raw bytes.
    store->format.assign(reinterpret_cast<uint8_t*>(&f),
                         reinterpret_cast<uint8_t*>(&f) + sizeof(f));
  }
  // Hands out the endpoint's own fakes, not new ones: two activations of the volume reach the same
  // object, so what the code sets can be read in `volume`.
  HRESULT STDMETHODCALLTYPE Activate(REFIID iid, DWORD, PROPVARIANT*, void** out) override {
    *out = nullptr;
    if (IsEqualIID(iid, __uuidof(IAudioEndpointVolume))) {
      return volume->QueryInterface(iid, out);
    }
    if (IsEqualIID(iid, __uuidof(IDeviceTopology)) && topology) {
      return topology->QueryInterface(iid, out);
    }
    if (IsEqualIID(iid, __uuidof(IAudioClient)) && client) {
      return client->QueryInterface(iid, out);
    }
    return E_NOINTERFACE;
  }
  HRESULT STDMETHODCALLTYPE OpenPropertyStore(DWORD, IPropertyStore** out) override {
    *out = store.get();
    (*out)->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetId(LPWSTR* out) override { return *out = CoText(id), S_OK; }
  HRESULT STDMETHODCALLTYPE GetState(DWORD* s) override { return *s = state, S_OK; }
  HRESULT STDMETHODCALLTYPE GetDataFlow(EDataFlow* f) override { return *f = flow, S_OK; }
};

// The result of one enumeration. It keeps references to its devices, so its count and indexes stay
// the same when an endpoint changes state later; a new enumeration is needed to see the change.
class Collection final : public Com<IMMDeviceCollection> {
 public:
  std::vector<AVScopePtr<Device>> devices;
  HRESULT STDMETHODCALLTYPE GetCount(UINT* n) override {
    return *n = static_cast<UINT>(devices.size()), S_OK;
  }
  HRESULT STDMETHODCALLTYPE Item(UINT i, IMMDevice** out) override {
    if (i >= devices.size()) return E_INVALIDARG;
    *out = devices[i].get();
    (*out)->AddRef();
    return S_OK;
  }
};

class Enumerator final : public Com<IMMDeviceEnumerator> {
 public:
  std::vector<AVScopePtr<Device>> devices;
  std::wstring defaultRender, defaultCapture;
  std::vector<IMMNotificationClient*> clients;
  // Adds an active endpoint at the end of the enumeration order and returns it for further setup.
  // It does not become the default and no client is told of it.
  AVScopePtr<Device> Add(const std::wstring& id, EDataFlow flow, const std::wstring& name) {
    auto d = Make<Device>(id, flow, name);
    devices.push_back(d);
    return d;
  }
  HRESULT STDMETHODCALLTYPE EnumAudioEndpoints(EDataFlow flow, DWORD mask,
                                               IMMDeviceCollection** out) override {
    auto list = Make<Collection>();
    for (const auto& d : devices) {
      // The state is a bit and the mask selects states. An unplugged endpoint (8) under a mask of
      // active (1) gives 8 & 1 = 0 and is left out, so the endpoints after it move down by one
      // index.
      if ((d->flow == flow || flow == eAll) && (d->state & mask)) list->devices.push_back(d);
    }
    *out = list.Detach();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDefaultAudioEndpoint(EDataFlow flow, ERole,
                                                    IMMDevice** out) override {
    // The role is ignored, so the console and communications defaults are the same endpoint. A
    // default id that names no added device ends in E_NOTFOUND, which is how a test plays a system
    // without a default.
    return GetDevice((flow == eRender ? defaultRender : defaultCapture).c_str(), out);
  }
  HRESULT STDMETHODCALLTYPE GetDevice(LPCWSTR id, IMMDevice** out) override {
    *out = nullptr;
    // Looks by id only. The state is not considered, so an unplugged endpoint can still be opened
    // by its id although an enumeration of active ones omits it.
    for (const auto& d : devices) {
      if (id && d->id == id) {
        *out = d.get();
        (*out)->AddRef();
        return S_OK;
      }
    }
    return E_NOTFOUND;
  }
  HRESULT STDMETHODCALLTYPE
  RegisterEndpointNotificationCallback(IMMNotificationClient* client) override {
    std::lock_guard<std::mutex> hold(clientsLock);
    clients.push_back(client);
    // The registration holds a reference until it is removed. A client registered twice is listed
    // twice, is told twice, and needs two removals.
    client->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  UnregisterEndpointNotificationCallback(IMMNotificationClient* client) override {
    std::lock_guard<std::mutex> hold(clientsLock);
    for (auto it = clients.begin(); it != clients.end(); ++it) {
      if (*it == client) {
        // The iterator is invalid after the erase, so the loop is left at once. This removes one
        // registration; a client not in the list gives E_NOTFOUND and loses no reference.
        clients.erase(it);
        client->Release();
        return S_OK;
      }
    }
    return E_NOTFOUND;
  }
  // Tells every client registered now of an endpoint's new state, from the caller's thread, as
  // the system's notification thread would: clients may be registered and unregistered
  // meanwhile, and one unregistered during the call may still hear it.
  void TellStateChanged(const std::wstring& id, DWORD state) {
    // References of this call's own, so a client unregistered by another thread in the meantime is
    // not deleted before it has been told.
    std::vector<AVScopePtr<IMMNotificationClient>> held;
    {
      std::lock_guard<std::mutex> hold(clientsLock);
      for (IMMNotificationClient* c : clients) {
        c->AddRef();
        held.push_back(AVScopePtr<IMMNotificationClient>::Adopt(c));
      }
    }
    // Called with clientsLock released: the mutex is not recursive, so a client that registers or
    // unregisters from its callback would otherwise block on its own thread. Only the message is
    // sent; the test sets the device's `state` itself, before this call if clients are to read the
    // new value.
    for (const auto& c : held) c->OnDeviceStateChanged(id.c_str(), state);
  }
  // Held by the registration calls, which the library makes from its own threads.
  std::mutex clientsLock;
};

// The system of the fakes: every enumerator handed out is the same fake.
class System final : public ICoreAudioSystem {
 public:
  // The enumerator is made before the system is installed, so a CreateEnumerator call that follows
  // finds it ready. The destructor installs null, not an earlier system, so these objects should
  // not be nested.
  System() : enumerator(Make<Enumerator>()) { SetCoreAudioSystemForTest(this); }
  ~System() { SetCoreAudioSystemForTest(nullptr); }
  HRESULT CreateEnumerator(IMMDeviceEnumerator** out) override {
    // Plays a machine on which the enumerator class is not registered; `*out` is left untouched.
    if (failCreate) return REGDB_E_CLASSNOTREG;
    *out = enumerator.get();
    (*out)->AddRef();
    return S_OK;
  }
  WindowsVersion Version() override { return version; }
  AVScopePtr<Enumerator> enumerator;
  // Starts with 6.1, the version number of Windows 7. A test for another version has to change it
  // before the code under test asks.
  WindowsVersion version{6, 1, 1, 0, true};
  bool failCreate = false;
};

}  // namespace fake
