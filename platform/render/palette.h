// The colours of kinds of objects, as the game's data names them. An object without a colour of its
// own (a Renderer's or a Visual's) takes the colour of the first entry that matches it or one of its
// parents: entries are tried in order, each against the object and then up its parents, so a
// character's parts take the character's colour whatever their own tags say. Without a palette, or
// when nothing matches, the renderer's one default colour.
#pragma once

#include "platform/core/component.h"
#include "platform/core/fields.h"
#include "platform/core/math.h"

#include <string>
#include <vector>

namespace plat {

class SceneObject;

// Matches an object of this tag (empty: any) on this layer (-1: any); an entry with neither
// matches nothing.
struct PaletteEntry {
    std::string tag;
    int layer = -1;
    Color color = Color::white();
    void describe(Fields& f) { f("tag", tag)("layer", layer)("color", color); }
};

class Palette : public Component {
public:
    std::vector<PaletteEntry> entries;
    void describe(Fields& f) override { f("entries", entries); }

    // The colour of the first entry matching `o` or a parent; false when none does.
    bool colour_of(const SceneObject& o, Color& out) const;
};

// What the renderer draws an object in when nothing says otherwise.
constexpr Color default_colour{0.72f, 0.68f, 0.6f};

} // namespace plat
