#include "platform/os/raise_probe.h"

// Windows lets any process give its threads the time-critical priority.
bool ProcessMayRaiseThreadPriority() { return true; }
