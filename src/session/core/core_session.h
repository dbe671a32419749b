// The base of the session as the objects it owns see it: counted, with a weak record.
#pragma once

#include "platform/object/object.h"

class ICoreSession : public AVObject {};
