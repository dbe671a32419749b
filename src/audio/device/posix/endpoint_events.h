// The native build's stand-in for the system's audio endpoint events. There are no system
// endpoints natively, so whoever plays the system (a test with scripted devices) tells of an
// endpoint that was pulled out or plugged in, and every active device-change registration
// hears of it on the caller's thread, as it would on the system's notification thread.
#pragma once

#include <cstdint>

enum class EndpointEvent { kUnusable, kAdded, kDefaultChanged };

// Delivers the event for the data flow (kDataFlowRender, kDataFlowCapture) to every active
// registration; a registration being stopped waits until the delivery is over.
void DeliverEndpointEvent(EndpointEvent event, int32_t dataFlow, const wchar_t* name,
                          const wchar_t* id);
