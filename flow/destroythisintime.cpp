/*
 * Ends an object's life after a set time. An unpooled object hands its delay to the world when
 * enabled, while a pooled one counts the frames itself and returns to obj_pool.
 */
#include "flow/destroythisintime.h"

#include "flow/obj_pool.h"
#include "platform/core/world.h"

PLAT_COMPONENT(destroythisintime)
PLAT_COMPONENT(disable_after)

void destroythisintime::on_enable() {
    if (!pool_destroy) world().destroy(object_ptr(), timer);
}

void destroythisintime::on_disable() {
    // A copy that is already back must not be returned a second time.
    if (!pool_destroy || !handed_out || object().is_destroyed()) return;
    obj_pool* pool = obj_pool::ins.get();
    if (pool && !pool->destroyed()) pool->Destroy(object_ptr());
}

void destroythisintime::on_update() {
    if (plat::SceneObject* p = followpos.get()) object().set_position(p->position());
    if (!pool_destroy) return;
    actual_timer += world().dt();
    if (actual_timer > timer) {
        // Zeroed before the hand-back, because a pooled copy is used again.
        actual_timer = 0;
        if (obj_pool* pool = obj_pool::ins.get())
            pool->Destroy(object_ptr());
        else
            world().destroy(object_ptr());
    }
}

void disable_after::on_update() {
    timer += world().dt();
    if (timer > time) {
        object().set_active(false);
        timer = 0;
    }
}
