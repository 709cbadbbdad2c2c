// One slot of the upgrade screen: an unlocked weapon (or the bought armour or backpack) with the
// buttons that take it into the inventory and put it back.
#pragma once

#include "items/item.h"
#include "platform/core/component.h"
#include "platform/ui/widgets.h"

class upgrade_mng;

class upgrade_item_slot : public plat::Component {
public:
    item_ptr represented; // a catalogue entry of the local character
    plat::Ref<plat::Image> icon;
    plat::Ref<plat::Image> ammoicon;
    plat::Ref<plat::Text> name; // may be absent
    plat::Ref<plat::SceneObject> equipbutton, un_equipbutton;
    plat::Ref<upgrade_mng> upg_mng; // found among the parents
    bool FOR_UPGRADE = false;       // configured; nothing reads it

    void describe(plat::Fields& f) override;
    static void operations(plat::Ops<upgrade_item_slot>& o);
    void on_start() override;

    void customupdate();
    // Takes the weapon, or puts it back when it is carried.
    void inspect_this();
    void equipthis();
    void en_equipthis();
    void dropthis();

private:
    upgrade_mng* panel();
};
