// A marker component with no data or behaviour.
#pragma once

#include "platform/core/component.h"

class def : public plat::Component {};
