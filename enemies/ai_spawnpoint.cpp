#include "enemies/ai_spawnpoint.h"

#include "enemies/active_ai_mng.h"
#include "flow/g_console.h"
#include "hud/anEntity.h"
#include "platform/core/world.h"
#include "platform/net/net.h"

PLAT_COMPONENT(ai_spawnpoint)

void ai_spawnpoint::describe(plat::Fields& f) {
    f("name", name)("canmake", canmake)("fake", fake)("chance", chance);
}

void ai_spawnpoint::on_update() {
    if (plat::SceneObject* z = target.get()) object().set_position(z->position());
}

void ai_spawnpoint::Activate(int /*player_id*/) {
    // Every volume that comes in is counted, woken or not, so that the last one out releases the
    // zombie even when an earlier roll failed.
    ++needed;
    c = world().random().range(0, 10);
    // With chance at 3, the rolls 0, 1 and 2 go on and 3 to 9 stop here.
    if (c >= chance) return;
    if (plat::SceneObject* f = fake.get()) f->set_active(false);
    const g_console* console = g_console::instance();
    if (!console || !console->spawn_zombies || target || !world().service<plat::Net>().is_host()) return;
    active_ai_mng* mng = active_ai_mng::ins.get();
    if (!mng) {
        plat::log("ai_spawnpoint " + object().name + ": no enemy manager to make a zombie");
        return;
    }
    mng->spawn_zombie(object().position(), id);
}

void ai_spawnpoint::Deactivate() {
    --needed;
    plat::SceneObject* z = target.get();
    if (!z || needed != 0) return;
    if (world().service<plat::Net>().is_host()) {
        const anEntity* e = z->get<anEntity>();
        if (active_ai_mng* mng = active_ai_mng::ins.get(); mng && e)
            mng->dont_broadcast_this(e->identification);
    }
    plat::log("ai_spawnpoint " + object().name + ": nobody is near; its zombie goes");
    world().destroy(z);
    target = {};
}

// Forgets the zombie without destroying it or changing the count.
void ai_spawnpoint::STRICT_deactivate() {
    target = {};
}
