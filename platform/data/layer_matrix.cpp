// A scene's layer matrix: which physics layers may touch which, as the scene file lists them:
//   "layers": [{"layer": 21, "touches": [11, 20]}, ...]
// Each entry says that its layer touches only the layers named (both ways); a later entry wins over
// an earlier one for the pair they share. Layers not listed touch every layer. A scene without the
// member leaves every layer touching every other.
#include "platform/data/detail/data_impl.h"

#include "platform/json/detail/text.h"
#include "platform/physics/physics.h"

namespace plat::data::detail {

namespace {

bool layer_number(const Json& j, int& out) {
    int32_t n = -1;
    if (!json::whole(j, n) || n < 0 || n > 31) return false;
    out = n;
    return true;
}

} // namespace

bool read_layer_rows(const Json& list, std::vector<LayerRow>& rows, std::string& what) {
    if (!list.is_array()) {
        what = "layers: expected an array, got " + kind(list);
        return false;
    }
    for (size_t i = 0; i < list.size(); ++i) {
        const Json& e = list[i];
        const std::string at = "layers[" + std::to_string(i) + "]";
        if (!e.is_object()) {
            what = at + ": expected an object {\"layer\": N, \"touches\": [...]}, got " + kind(e);
            return false;
        }
        for (auto it = e.begin(); it != e.end(); ++it)
            if (it.key() != "layer" && it.key() != "touches" && it.key() != "comment") {
                what = at + ": unknown member \"" + it.key() + "\" (expected layer, touches)";
                return false;
            }
        LayerRow row;
        auto layer = e.find("layer");
        if (layer == e.end() || !layer_number(*layer, row.layer)) {
            what = at + ".layer: expected a whole number 0..31, got " +
                   (layer == e.end() ? std::string("nothing") : kind(*layer));
            return false;
        }
        auto touches = e.find("touches");
        if (touches == e.end() || !touches->is_array()) {
            what = at + ".touches: expected an array of layers, got " +
                   (touches == e.end() ? std::string("nothing") : kind(*touches));
            return false;
        }
        for (size_t k = 0; k < touches->size(); ++k) {
            int l = 0;
            if (!layer_number((*touches)[k], l)) {
                what = at + ".touches[" + std::to_string(k) + "]: expected a whole number 0..31, got " +
                       kind((*touches)[k]);
                return false;
            }
            row.touches |= layer_bit(l);
        }
        rows.push_back(row);
    }
    return true;
}

void apply_layer_rows(Physics& physics, const std::vector<LayerRow>& rows) {
    physics.reset_layers();
    for (const LayerRow& r : rows)
        for (int l = 0; l < 32; ++l) physics.set_layers_touch(r.layer, l, (r.touches & layer_bit(l)) != 0);
}

} // namespace plat::data::detail
