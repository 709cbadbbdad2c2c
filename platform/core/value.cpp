/*
 * Names a Value's alternative by its index, so names must follow the variant's order.
 */
#include "platform/core/value.h"

namespace plat {

const char* value_kind(const Value& v) {
    static const char* const names[] = {"int", "float", "bool", "string", "vec3"};
    return names[v.index()];
}

} // namespace plat
