// Walks an endpoint's device topology upstream (from the endpoint's connector 0 through the
// connected adapter's parts), to reach its jacks, its mute node, its microphone boost or its
// gain control. Every interface taken is released on every path.
#pragma once

#include <windows.h>

#include <devicetopology.h>
#include <mmdeviceapi.h>

#include <cstdint>
#include <functional>

#include "platform/object/object.h"

// Subtypes of topology parts (kernel-streaming node and pin categories).
inline constexpr GUID kNodeMute = {
    0x02B223C0, 0xC557, 0x11D0, {0x8A, 0x2B, 0x00, 0xA0, 0xC9, 0x25, 0x5A, 0xC1}};
inline constexpr GUID kNodeSum = {
    0xDA441A60, 0xC556, 0x11D0, {0x8A, 0x2B, 0x00, 0xA0, 0xC9, 0x25, 0x5A, 0xC1}};
inline constexpr GUID kNodeMicrophone = {
    0xDFF21BE1, 0xF70F, 0x11D0, {0xB9, 0x17, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};
inline constexpr GUID kNodeLineInput = {
    0xDFF21FE1, 0xF70F, 0x11D0, {0xB9, 0x17, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};

// Sub-formats of an extensible wave format.
inline constexpr GUID kSubFormatPcm = {
    0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr GUID kSubFormatFloat = {
    0x00000003, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

// A part's automatic gain control. Declared here because the toolchain's header gives its two
// methods the wrong order and arguments; this is the layout that the system implements.
struct PartGainControl : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetEnabled(BOOL* enabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetEnabled(BOOL enable, LPCGUID eventContext) = 0;
};
__CRT_UUID_DECL(PartGainControl, 0x85401fd4, 0x6de4, 0x4b9d, 0x98, 0x69, 0x2d, 0x67, 0x53, 0xa8,
                0x2f, 0x3c)

// The part that the endpoint's connector 0 is connected to.
HRESULT EndpointConnectedPart(IMMDevice* endpoint, AVScopePtr<IPart>* out);
// Calls visit on each part upstream of the endpoint's connected part, following the first
// incoming part and crossing connectors through their connections, until visit answers true
// (S_OK) or the walk ends (E_FAIL).
HRESULT WalkUpstream(IMMDevice* endpoint, const std::function<bool(IPart*)>& visit);
HRESULT WalkUpstreamFrom(IPart* start, const std::function<bool(IPart*)>& visit);
bool PartHasSubtype(IPart* part, const GUID& subtype);
// The first part upstream with that subtype.
HRESULT FindUpstreamPart(IMMDevice* endpoint, const GUID& subtype, AVScopePtr<IPart>* out);

// The jacks of the endpoint's connected part: -1 without a jack description or jacks.
int32_t GetJackCount(IMMDevice* endpoint);
// Connection type and geometric location of jack `index`; -1 outside 0..count-1.
int32_t GetJackDescription(IMMDevice* endpoint, uint32_t index, uint32_t* connectionType,
                           uint32_t* location);
// The subtype of the endpoint's connected part (the jack: microphone, line input).
HRESULT GetJackSubtype(IMMDevice* endpoint, GUID* subtype);
