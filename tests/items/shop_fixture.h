// A small shop world built in code: the game manager with its stash, the switches, the match, the
// stored templates "player" and "PlayerV" with the test catalogue, the local character, and slot
// templates whose widgets the tests read.
#pragma once

#include "fixture.h"
#include "flow/g_console.h"
#include "flow/g_currentgame.h"
#include "flow/g_mang.h"
#include "items/buying_item_slot.h"
#include "items/item_chooser.h"
#include "items/p_equipment.h"
#include "platform/audio/audio.h"
#include "platform/net/identity.h"
#include "platform/net/net.h"
#include "platform/prefs/prefs.h"
#include "platform/ui/widgets.h"

#include <string>
#include <vector>

// The test catalogue, with the placeholders and money not for sale, as in the game's own.
inline void shop_catalogue(p_items& inv) {
    fill_catalogue(inv);
    for (const item_ptr& i : inv.nullitems) i->purchasable = false;
    for (const item_ptr& i : inv.ammo)
        if (i->name == "Money") i->purchasable = false;
}

struct ShopWorld {
    plat::World w;
    plat::World::Scope scope{w};
    g_mang* gm = nullptr;
    item_chooser* stash = nullptr;
    plat::SceneObject* me = nullptr;

    ShopWorld() {
        // Equipping goes through the character's identity, so the character is in a room.
        w.service<plat::Net>().set_offline(true);
        w.service<plat::Net>().join_or_create("asas");
        plat::World::Building b(w);
        shop_catalogue(*add_player_template(w).get<p_items>());
        plat::SceneObject& v = w.create_template_object("PlayerV");
        shop_catalogue(v.add<p_items>());
        w.add_template("PlayerV", v);
        plat::SceneObject& gm_obj = w.create("game_manager");
        gm = &gm_obj.add<g_mang>();
        stash = &gm_obj.add<item_chooser>();
        gm->item_choose = stash;
        w.create("console").add<g_console>().auto_equip = true;
        w.create("match").add<g_currentgame>();
        me = &w.create("me");
        me->tag = "Player";
        me->add<plat::NetIdentity>().id = 60;
        shop_catalogue(me->add<p_items>());
        me->add<p_equipment>();
        gm->player = me;
    }
    [[nodiscard]] p_items& inv() const { return *me->get<p_items>(); }
    [[nodiscard]] plat::Prefs& prefs() { return w.service<plat::Prefs>(); }
    // Closing and opening a panel.
    static void reopen(plat::Component& panel) {
        panel.object().set_active(false);
        panel.object().set_active(true);
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) w.step(1.0f / 60);
    }
    // The shown slots of a container, in order.
    static std::vector<plat::SceneObject*> shown(const plat::SceneObject& container) {
        std::vector<plat::SceneObject*> out;
        for (plat::SceneObject* c : container.children())
            if (!c->is_destroyed()) out.push_back(c);
        return out;
    }
    template <class Slot> static std::vector<std::string> names(const plat::SceneObject& container) {
        std::vector<std::string> out;
        for (plat::SceneObject* c : shown(container))
            if (const Slot* s = c->get<Slot>(); s && s->represented) out.push_back(s->represented->name);
        return out;
    }
    // A template of a shop slot with a price text.
    plat::Template buy_slot_template() {
        plat::SceneObject& t = w.create_template_object("slot");
        t.add<plat::Rect>();
        buying_item_slot& s = t.add<buying_item_slot>();
        s.price = &w.create_template_object("price", &t).add<plat::Text>();
        s.canbuy = {0, 1, 0, 1};
        s.cannotbuy = {1, 0, 0, 1};
        plat::Template tpl;
        tpl.path = "slot";
        tpl.obj = &t;
        return tpl;
    }
};
