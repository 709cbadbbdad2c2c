#include "flow/ui_reconnecting.h"

#include "platform/core/world.h"
#include "platform/input/input.h"

PLAT_COMPONENT(ui_reconnecting)

void ui_reconnecting::show(bool on) {
    if (plat::SceneObject* p = panel.get()) p->set_active(on);
    world().service<plat::Input>().hold(on);
    if (on) plat::log("the connection dropped: reconnecting");
}
