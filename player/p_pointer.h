// Named anchors of the character template that other parts reach through it.
#pragma once

#include "platform/core/component.h"

class p_pointer : public plat::Component {
public:
    plat::Ref<plat::SceneObject> fps_target;     // first-person aim point; origin of the auto-lock turn
    plat::Ref<plat::SceneObject> tps_target;     // third-person aim point
    plat::Ref<plat::SceneObject> use_parent;     // parent of the held models, each named like its item
    plat::Template impact_normal;                // impact mark; its name is the pool key
    plat::Template hit_effect;                   // spawned where a shot or a blow hits a body
    plat::Ref<plat::SceneObject> melee_behind;   // holstered melee weapons, named like their items
    plat::Ref<plat::SceneObject> gun_behind;     // holstered firearms, named like their items
    plat::Ref<plat::SceneObject> running_target; // the rest are the template's own anchors
    plat::Ref<plat::SceneObject> fpsGO;
    plat::Ref<plat::SceneObject> PISTOL_lefthand;
    plat::Ref<plat::SceneObject> PISTOL_righthand;
    plat::Ref<plat::SceneObject> RIFLE_righthand;
    plat::Ref<plat::SceneObject> RIFLE_lefthand;
    plat::Ref<plat::SceneObject> head_parent;
    plat::Ref<plat::SceneObject> top_parent;

    void describe(plat::Fields& f) override;
};
