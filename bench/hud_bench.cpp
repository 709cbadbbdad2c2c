// The status readouts and the radar of the built-in level's in-game screen, with a pistol in the
// hand and the first zombie out: each iteration is one frame of every readout and one paint of
// the radar. Budget: no allocation once the texts have their storage (a frame at rest); the
// radar's look-up of the tagged objects is the one list a paint makes.
#include "bench/allocations.h"
#include "flow/g_mang.h"
#include "hud/buit_in_radar.h"
#include "hud/show_stats.h"
#include "items/p_equipment.h"
#include "items/p_items.h"
#include "platform/core/world.h"
#include "platform/data/data.h"
#include "platform/ui/overlay.h"
#include "platform/ui/widgets.h"

#include <benchmark/benchmark.h>

namespace {

void BM_StatusReadoutsFrame(benchmark::State& state) {
    plat::World w{{7, "player"}};
    plat::World::Scope scope(w);
    plat::data::install(w, HOLDOUT_DATA_DIR);
    if (!w.load_scene_now(0)) return state.SkipWithError("the built-in level did not load");
    w.step(1.0f / 60);
    if (w.find("screens/menu/panels/singleplayer/play")->get<plat::Button>()->press() != 1)
        return state.SkipWithError("no play button");
    for (int i = 0; i < 30; ++i) w.step(1.0f / 60);
    plat::SceneObject* me = g_mang::instance() ? g_mang::instance()->player.get() : nullptr;
    if (!me) return state.SkipWithError("no character");
    p_items& inv = *me->get<p_items>();
    inv.addthisitem("Pistol");
    inv.addthisitem("9mm");
    for (const item_ptr& i : inv.inven_weapon)
        if (i->name == "Pistol") me->get<p_equipment>()->equip_this(i);
    for (int i = 0; i < 600; ++i) w.step(1.0f / 60); // the first zombie is out

    const std::vector<show_stats*> readouts = w.find_all<show_stats>();
    buit_in_radar* radar = w.find_first<buit_in_radar>();
    plat::Overlay& overlay = w.service<plat::Overlay>();
    long counted = 0;
    long frames = 0;
    for (auto _ : state) {
        const long before = allocation_count();
        for (show_stats* s : readouts) s->on_update();
        static_cast<plat::Service&>(overlay).frame_begin(); // as the world does when a frame starts
        if (radar) radar->on_overlay();
        counted += allocation_count() - before;
        ++frames;
    }
    state.counters["readouts"] = static_cast<double>(readouts.size());
    state.counters["blips"] = static_cast<double>(overlay.draws().size()) - 1;
    state.counters["allocations_per_frame"] =
        static_cast<double>(counted) / static_cast<double>(frames ? frames : 1);
}
BENCHMARK(BM_StatusReadoutsFrame);

} // namespace
