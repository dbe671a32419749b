#include "audio/device/win/device_topology.h"

#include <vector>

#include "audio/device/win/com_util.h"

namespace {
// A topology is a finite graph; a broken driver's loop ends here.
constexpr int kMaxWalkSteps = 64;
}  // namespace

HRESULT EndpointConnectedPart(IMMDevice* endpoint, AVScopePtr<IPart>* out) {
  if (!endpoint || !out) return E_POINTER;
  AVScopePtr<IDeviceTopology> topology;
  AVScopePtr<IConnector> connector;
  AVScopePtr<IConnector> connected;
  HRESULT hr = endpoint->Activate(__uuidof(IDeviceTopology), CLSCTX_INPROC_SERVER, nullptr,
                                  ComOut(&topology));
  if (FAILED(hr) || !topology) return FAILED(hr) ? hr : E_FAIL;
  hr = topology->GetConnector(0, ComOut(&connector));
  if (FAILED(hr) || !connector) return FAILED(hr) ? hr : E_FAIL;
  hr = connector->GetConnectedTo(ComOut(&connected));
  if (FAILED(hr) || !connected) return FAILED(hr) ? hr : E_NOINTERFACE;
  hr = connected->QueryInterface(__uuidof(IPart), ComOut(out));
  return FAILED(hr) || !*out ? (FAILED(hr) ? hr : E_NOINTERFACE) : S_OK;
}

bool PartHasSubtype(IPart* part, const GUID& subtype) {
  GUID g{};
  return part && SUCCEEDED(part->GetSubType(&g)) && IsEqualGUID(g, subtype);
}

HRESULT WalkUpstreamFrom(IPart* start, const std::function<bool(IPart*)>& visit) {
  AVScopePtr<IPart> part = ComRetain(start);
  for (int step = 0; part && step < kMaxWalkSteps; ++step) {
    AVScopePtr<IPartsList> incoming;
    AVScopePtr<IPart> next;
    if (FAILED(part->EnumPartsIncoming(ComOut(&incoming))) || !incoming ||
        FAILED(incoming->GetPart(0, ComOut(&next))) || !next) {
      return E_FAIL;
    }
    PartType type = Subunit;
    if (SUCCEEDED(next->GetPartType(&type)) && type == Connector) {
      // A bridge to another filter: continue on the far side of its connection.
      AVScopePtr<IConnector> connector;
      AVScopePtr<IConnector> farSide;
      AVScopePtr<IPart> farPart;
      if (FAILED(next->QueryInterface(__uuidof(IConnector), ComOut(&connector))) || !connector ||
          FAILED(connector->GetConnectedTo(ComOut(&farSide))) || !farSide ||
          FAILED(farSide->QueryInterface(__uuidof(IPart), ComOut(&farPart))) || !farPart) {
        return E_FAIL;
      }
      part = farPart;
      continue;
    }
    if (visit(next.get())) return S_OK;
    part = next;
  }
  return E_FAIL;
}

HRESULT WalkUpstream(IMMDevice* endpoint, const std::function<bool(IPart*)>& visit) {
  AVScopePtr<IPart> start;
  const HRESULT hr = EndpointConnectedPart(endpoint, &start);
  if (FAILED(hr)) return hr;
  return WalkUpstreamFrom(start.get(), visit);
}

HRESULT FindUpstreamPart(IMMDevice* endpoint, const GUID& subtype, AVScopePtr<IPart>* out) {
  return WalkUpstream(endpoint, [&](IPart* part) {
    if (!PartHasSubtype(part, subtype)) return false;
    *out = ComRetain(part);
    return true;
  });
}

namespace {

HRESULT JackDescription(IMMDevice* endpoint, AVScopePtr<IKsJackDescription>* out) {
  AVScopePtr<IPart> part;
  const HRESULT hr = EndpointConnectedPart(endpoint, &part);
  if (FAILED(hr)) return hr;
  return part->Activate(CLSCTX_INPROC_SERVER, __uuidof(IKsJackDescription), ComOut(out));
}

}  // namespace

int32_t GetJackCount(IMMDevice* endpoint) {
  AVScopePtr<IKsJackDescription> jacks;
  UINT count = 0;
  if (FAILED(JackDescription(endpoint, &jacks)) || !jacks || FAILED(jacks->GetJackCount(&count)) ||
      count < 1) {
    return -1;
  }
  return static_cast<int32_t>(count);
}

int32_t GetJackDescription(IMMDevice* endpoint, uint32_t index, uint32_t* connectionType,
                           uint32_t* location) {
  AVScopePtr<IKsJackDescription> jacks;
  UINT count = 0;
  if (FAILED(JackDescription(endpoint, &jacks)) || !jacks || FAILED(jacks->GetJackCount(&count)) ||
      index >= count) {
    return -1;
  }
  KSJACK_DESCRIPTION d{};
  if (FAILED(jacks->GetJackDescription(index, &d))) return -1;
  // The driver's values are passed on only when they name a known type and place.
  const auto type = static_cast<uint32_t>(d.ConnectionType);
  const auto place = static_cast<uint32_t>(d.GeoLocation);
  if (type > static_cast<uint32_t>(eConnTypeCombination) ||
      place > static_cast<uint32_t>(eGeoLocReserved6)) {
    return -1;
  }
  if (connectionType) *connectionType = type;
  if (location) *location = place;
  return 0;
}

HRESULT GetJackSubtype(IMMDevice* endpoint, GUID* subtype) {
  AVScopePtr<IPart> part;
  const HRESULT hr = EndpointConnectedPart(endpoint, &part);
  if (FAILED(hr)) return hr;
  return part->GetSubType(subtype);
}
