// Whether this process may raise a thread above the normal priority: a system may reserve that
// for privileged processes, and then the thread functions keep the normal priority.
#pragma once

bool ProcessMayRaiseThreadPriority();
