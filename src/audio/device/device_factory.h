// The two process-wide device factory lists through which the topology creates its capture and
// render device nodes. Creating a device of a kind first registers the system's factories of
// that kind (once per process and kind; on Windows the WASAPI device, then DirectSound; none
// natively), then calls the factories in list order until one gives a node. A factory appended
// before the first creation (the wrappers, a scripted test device) is therefore asked first.
//
// Not locked: registration and creation run on the thread that builds the topology.
#pragma once

#include <memory>

class CAudCapBase;
class CAudRndBase;
class CWinDeviceEnumerator;

using CaptureDeviceFactory = std::unique_ptr<CAudCapBase> (*)();
using RenderDeviceFactory = std::unique_ptr<CAudRndBase> (*)();

void AppendCaptureDeviceFactory(CaptureDeviceFactory factory);
void AppendRenderDeviceFactory(RenderDeviceFactory factory);
// The same, unless the factory is in the list already.
void AppendCaptureDeviceFactoryOnce(CaptureDeviceFactory factory);
void AppendRenderDeviceFactoryOnce(RenderDeviceFactory factory);
// The first node a factory gives, or null when every factory gives null.
std::unique_ptr<CAudCapBase> CreateCaptureDevice();
std::unique_ptr<CAudRndBase> CreateRenderDevice();
// Tests: empties both lists and forgets the registration.
void ResetDeviceFactoriesForTest();

// The system's own factories, appended by the creation functions (win/ and posix/).
void RegisterSystemCaptureFactories();
void RegisterSystemRenderFactories();

// The system's device list that the topology hands to its device nodes (the DirectSound devices
// list and select through it). Null natively, and when its audio objects cannot be made.
struct DeleteDeviceEnumerator {
  void operator()(CWinDeviceEnumerator* enumerator) const;
};
using DeviceEnumeratorPtr = std::unique_ptr<CWinDeviceEnumerator, DeleteDeviceEnumerator>;
DeviceEnumeratorPtr CreateSystemDeviceEnumerator();
