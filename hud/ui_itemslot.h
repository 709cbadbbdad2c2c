// One slot of the inventory screen: shows an item and equips, unequips or drops it from the slot's
// buttons. The shop screens decorate their own slots with one too.
#pragma once

#include "items/item.h"
#include "platform/core/component.h"
#include "platform/fwd.h"

class ui_inventory;

class ui_itemslot : public plat::Component {
public:
    item_ptr represented = std::make_shared<item>(); // an empty name is an empty slot
    plat::Ref<plat::Image> icon;                     // configured
    plat::Ref<plat::Image> ammoicon;                 // configured, optional
    plat::Ref<plat::Text> name;                      // configured: the quantity line
    plat::Ref<plat::Text> label;                     // configured, optional: the item's name
    plat::Ref<plat::SceneObject> equipbutton;        // configured: shown when equipped
    plat::Ref<plat::SceneObject> un_equipbutton;     // configured, optional: shown exactly when equipped
    plat::Ref<ui_inventory> ui_inven;                // found at first activation
    bool FOR_UPGRADE = false;                        // configured: unequipping drops instead

    void describe(plat::Fields& f) override;
    static void operations(plat::Ops<ui_itemslot>& o);
    void on_enable() override;

    void customupdate();
    void inspect_this();
    void equipthis();
    void en_equipthis();
    void dropthis();

private:
    // The item still shown here is carried by the local character; logged when not.
    [[nodiscard]] bool still_carried(const char* what) const;
    ui_inventory* screen();
    void redraw();
};
