// What an object looks like in the desktop window. An object without a Visual is drawn as its solid
// colliders; a Visual replaces them with one shape of its own (an effect without a collider, a
// marker) or keeps them ("colliders") and only sets the colour.
#pragma once

#include "platform/core/component.h"
#include "platform/core/fields.h"
#include "platform/core/math.h"

#include <string>

namespace plat {

class Visual : public Component {
public:
    std::string shape = "colliders"; // "colliders", "box", "sphere", "capsule" or "none"
    Vec3 center;                     // of the shape, in the object's space
    Vec3 size = Vec3::one();         // box: full size
    float radius = 0.5f;             // sphere, capsule
    float height = 2;                // capsule: end to end
    int direction = 1;               // capsule axis: 0 x, 1 y, 2 z
    Color color = Color::clear();    // clear: the colour of the object's kind
    bool unlit = false;              // glows at full colour (flashes, tracers)

    void describe(Fields& f) override {
        f("shape", shape)("center", center)("size", size)("radius", radius)("height", height);
        f("direction", direction)("color", color)("unlit", unlit);
    }
};

} // namespace plat
