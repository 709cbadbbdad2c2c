#include "tests/support/level_fixture.h"

#include "flow/g_mang.h"
#include "platform/data/data.h"
#include "platform/net/hub.h"
#include "platform/net/net.h"
#include "platform/ui/widgets.h"

#include <gtest/gtest.h>

namespace fixture {

using plat::SceneObject;
using plat::World;

void install_game_data(World& w) {
    World::Scope scope(w);
    plat::data::install(w, HOLDOUT_DATA_DIR);
}

bool load_built_in_level(World& w, const LevelOptions& o) {
    World::Scope scope(w);
    install_game_data(w);
    const bool loaded = w.load_scene_now(0);
    EXPECT_TRUE(loaded) << w.name() << ": the built-in level did not load";
    if (!loaded) return false;
    if (!o.waves)
        if (SceneObject* waves = w.find("Waves")) waves->set_active(false);
    // The world joins the hub before it connects. Asking to connect without giving a hub does
    // nothing.
    if (o.hub) o.hub->attach(w);
    if (o.hub && o.connect) w.service<plat::Net>().connect("eu", "1.0");
    return true;
}

LevelPeer::LevelPeer(const PeerOptions& p, const LevelOptions& o) : Peer(p) {
    World::Scope scope(*w);
    loaded = load_built_in_level(*w, {o.waves, nullptr, false});
    if (loaded && online() && o.connect) net().connect("eu", "1.0");
}

LevelPlayer::LevelPlayer(int n, const PeerOptions& p) : LevelPeer(p) {
    if (loaded) frames(n);
}

void frames(World& w, int n, float dt) {
    for (int i = 0; i < n; ++i) w.step(dt);
}

int press(World& w, SceneObject* o, const std::string& what) {
    World::Scope scope(w);
    plat::Button* b = o ? o->get<plat::Button>() : nullptr;
    EXPECT_NE(b, nullptr) << what;
    return b ? b->press() : 0;
}

int press(World& w, const std::string& path) {
    return press(w, w.find(path), path);
}

SceneObject* start_single_player(World& w, int n, float dt) {
    World::Scope scope(w);
    SceneObject* manager = w.find("game_manager");
    EXPECT_NE(manager, nullptr) << w.name() << ": no game manager";
    if (!manager) return nullptr;
    manager->send("beginsingleplayer");
    frames(w, n, dt);
    g_mang* gm = g_mang::instance();
    SceneObject* me = gm ? gm->player.get() : nullptr;
    EXPECT_NE(me, nullptr) << w.name() << ": no character after starting a single-player game";
    return me;
}

} // namespace fixture
