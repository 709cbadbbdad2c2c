#include "platform/render/palette.h"

#include "platform/core/registry.h"
#include "platform/core/scene_object.h"

PLAT_COMPONENT_IN(plat, Palette)

namespace plat {

namespace {
bool matches(const PaletteEntry& e, const SceneObject& o) {
    if (e.tag.empty() && e.layer < 0) return false;
    return (e.tag.empty() || o.tag == e.tag) && (e.layer < 0 || o.layer() == e.layer);
}
} // namespace

bool Palette::colour_of(const SceneObject& o, Color& out) const {
    for (const PaletteEntry& e : entries)
        for (const SceneObject* p = &o; p; p = p->parent())
            if (matches(e, *p)) {
                out = e.color;
                return true;
            }
    return false;
}

} // namespace plat
