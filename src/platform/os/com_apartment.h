// COM for a thread that hosts objects of a single-threaded apartment (the shared task thread,
// whose work reaches the audio devices). The thread enters the apartment when it starts and
// leaves it when its loop ends; a thread that could not enter must not leave.
// Natively there is no COM: entering succeeds and does nothing.
#pragma once

// Enters a single-threaded apartment on the calling thread. True when the thread must call
// kyb_com_leave later (also when it was in the apartment already).
bool kyb_com_enter_sta();
// Leaves the apartment entered by kyb_com_enter_sta on the same thread.
void kyb_com_leave();
