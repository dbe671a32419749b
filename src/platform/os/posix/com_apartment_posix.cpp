#include "platform/os/com_apartment.h"

bool kyb_com_enter_sta() { return true; }
void kyb_com_leave() {}
