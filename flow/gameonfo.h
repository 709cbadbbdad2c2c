// One entry of the lobby's room list: the room's name, its player count and the button that
// joins it.
#pragma once

#include "platform/core/component.h"
#include "platform/fwd.h"

class gameonfo : public plat::Component {
public:
    plat::Ref<plat::Text> nameobj;           // configured: the room's name
    plat::Ref<plat::Text> players;           // configured: its player count
    plat::Ref<plat::SceneObject> joinbutton; // configured

    void describe(plat::Fields& f) override {
        f("nameobj", nameobj)("players", players)("joinbutton", joinbutton);
    }
    static void operations(plat::Ops<gameonfo>& o);

    // Joins the room whose name the entry shows.
    void joingame();
};
