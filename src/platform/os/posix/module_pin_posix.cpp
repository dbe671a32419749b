#include "platform/os/module_pin.h"

void kyb_pin_module() {}
