// The settings screen: switches the graphics quality level and names the current one.
#pragma once

#include "platform/core/component.h"
#include "platform/fwd.h"

#include <string>

class ui_settings : public plat::Component {
public:
    plat::Ref<plat::Text> current_level; // configured: names the quality level

    // The label of a quality level: levels above the table are all " Graphics : High".
    [[nodiscard]] static const char* label(int level);

    void describe(plat::Fields& f) override { f("current_level", current_level); }
    static void operations(plat::Ops<ui_settings>& o);
    void on_enable() override { refresh(); }

    // Not stored by the game: whatever the platform keeps applies at the next start.
    void changeto(int l);
    void refresh();

private:
    // The screen's buttons pass the level as text.
    void changeto_pressed(const std::string& l);
};
