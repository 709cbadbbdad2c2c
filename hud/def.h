// A marker component with no data or behaviour.
#pragma once

#include "platform/core/world.h"

class def : public plat::Component {};
