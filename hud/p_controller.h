// A marker component on the character with no data or behaviour.
#pragma once

#include "platform/core/component.h"

class p_controller : public plat::Component {};
