#include "platform/core/world.h"
#include "platform/core/world_internal.h"

#include <algorithm>
#include <cmath>

namespace plat {

namespace {
thread_local World* g_current = nullptr;
constexpr int max_fixed_steps_per_frame = 8; // a long hitch must not stall the game in physics
} // namespace

World* World::current() {
    return g_current;
}

std::shared_ptr<void>* detail::current_static_slot(const void* key) {
    return g_current ? &g_current->static_slot(key) : nullptr;
}

World::Scope::Scope(World& w) : prev_(g_current) {
    g_current = &w;
}
World::Scope::~Scope() {
    g_current = prev_;
}

World::World(WorldOptions opts) : opts_(std::move(opts)), random_(opts_.seed) {}

World::~World() {
    Scope scope(*this);
    unload_scene(); // objects, templates and statics
    // Then the modules that served the components.
    services_.clear();
}

// ---------------------------------------------------------------------------------------------
// Objects

SceneObject& World::create(std::string name, SceneObject* parent) {
    Scope scope(*this);
    auto obj = std::make_unique<SceneObject>(*this, std::move(name));
    SceneObject& ref = *obj;
    objects_.push_back(std::move(obj));
    if (parent && parent->is_template()) {
        ref.template_ = true;
        ref.parent_ = parent;
        parent->children_.push_back(&ref);
    } else if (parent) {
        ref.parent_ = parent;
        parent->children_.push_back(&ref);
    } else {
        roots_.push_back(&ref);
    }
    ref.refresh_hierarchy_flag();
    return ref;
}

SceneObject& World::create_template_object(std::string name, SceneObject* parent) {
    auto obj = std::make_unique<SceneObject>(*this, std::move(name));
    SceneObject& ref = *obj;
    ref.template_ = true;
    objects_.push_back(std::move(obj));
    if (parent) {
        if (!parent->is_template())
            log_.write("template object " + ref.name + " given a scene parent: kept apart");
        else {
            ref.parent_ = parent;
            parent->children_.push_back(&ref);
            ref.refresh_hierarchy_flag();
        }
    }
    return ref;
}

void World::reparented(SceneObject* obj, bool was_root) {
    if (was_root && obj->parent_)
        remove_root(obj);
    else if (!was_root && !obj->parent_)
        roots_.push_back(obj);
}

void World::remove_root(SceneObject* obj) {
    roots_.erase(std::remove(roots_.begin(), roots_.end(), obj), roots_.end());
}

void World::adopt_component(Component& c) {
    live_.push_back(&c);
    enlist(c);
    if (building_depth_ > 0) {
        building_.push_back(&c);
        return;
    }
    Scope scope(*this);
    awaken(c);
}

void World::enlist(Component& c) {
    const ComponentType* t = c.type();
    if (!t) return;
    if (t->calls & per_frame::fixed_update) fixed_updating_.push_back(&c);
    if (t->calls & per_frame::update) updating_.push_back(&c);
    if (t->calls & per_frame::late_update) late_updating_.push_back(&c);
    for (int k = 0; k < kListenerKinds; ++k)
        if (t->listeners[k]) listening_[k].push_back(&c);
}

void World::forget_gone() {
    auto gone = [](Component* c) { return !c->life_->alive; };
    for (auto* v : {&live_, &pending_start_, &building_, &fixed_updating_, &updating_, &late_updating_})
        v->erase(std::remove_if(v->begin(), v->end(), gone), v->end());
    for (auto& v : listening_) v.erase(std::remove_if(v.begin(), v.end(), gone), v.end());
}

void World::awaken(Component& c) {
    if (c.destroyed() || !c.in_scene_) return;
    if (!c.object_->active_in_hierarchy()) return; // created when first activated
    if (!c.created_) {
        c.created_ = true;
        pending_start_.push_back(&c);
        c.on_create();
    }
    set_component_state(c, c.active_and_enabled());
}

void World::set_component_state(Component& c, bool active) {
    if (c.was_active_ == active) return;
    c.was_active_ = active;
    if (active) {
        if (c.start_waiting_) {
            c.start_waiting_ = false;
            pending_start_.push_back(&c); // starts on the first frame it is enabled in
        }
        c.on_enable();
    } else {
        c.on_disable();
    }
}

World::Building::Building(World& w) : w_(w) {
    ++w_.building_depth_;
}

World::Building::~Building() {
    if (--w_.building_depth_ > 0) return;
    Scope scope(w_);
    std::vector<Component*> batch;
    batch.swap(w_.building_);
    for (Component* c : batch) w_.awaken(*c);
}

void World::refresh_active(SceneObject& root) {
    if (root.template_) return;
    Scope scope(*this);
    refresh_subtree(root, root.active_in_hierarchy());
}

// No allocation here: taking an effect from the pool activates it on every shot.
void World::refresh_subtree(SceneObject& o, bool now_active) {
    // Index loops: a call-back may add components or children.
    for (size_t i = 0; i < o.components_.size(); ++i) {
        Component* c = o.components_[i].get();
        if (c->destroyed()) continue;
        if (building_depth_ > 0 && !c->created_) continue; // the builder awakens it
        if (now_active) {
            awaken(*c);
        } else {
            set_component_state(*c, false);
            stop_routines(*c);
        }
    }
    for (size_t i = 0; i < o.children_.size(); ++i) refresh_subtree(*o.children_[i], now_active);
}

void World::refresh_enabled(Component& c) {
    if (!c.in_scene_ || c.destroyed()) return;
    if (building_depth_ > 0 && !c.created_) return;
    Scope scope(*this);
    if (!c.created_)
        awaken(c);
    else
        set_component_state(c, c.active_and_enabled());
}

void World::destroy(SceneObject* obj, float delay) {
    if (!obj || obj->is_destroyed()) return;
    if (delay > 0) {
        Ref<SceneObject> ref(obj);
        after(delay, [this, ref] { destroy(ref.get()); });
        return;
    }
    std::vector<SceneObject*> stack{obj};
    while (!stack.empty()) {
        SceneObject* o = stack.back();
        stack.pop_back();
        o->pending_destroy_ = true;
        for (auto& c : o->components_) c->pending_destroy_ = true;
        for (SceneObject* ch : o->children_) stack.push_back(ch);
    }
    destroy_pending_ = true;
}

void World::destroy(Component* c) {
    if (!c || c->destroyed()) return;
    c->pending_destroy_ = true;
    destroy_pending_ = true;
}

SceneObject* World::find(std::string_view path) const {
    const size_t slash = path.find('/');
    const std::string_view first = path.substr(0, slash);
    for (SceneObject* r : roots_) {
        if (r->name != first || r->is_destroyed()) continue;
        if (slash == std::string_view::npos) return r;
        if (SceneObject* c = r->find_child(path.substr(slash + 1))) return c;
    }
    return nullptr;
}

std::vector<SceneObject*> World::find_with_tag(std::string_view tag) const {
    std::vector<SceneObject*> out;
    for (const auto& o : objects_)
        if (!o->template_ && !o->is_destroyed() && o->tag == tag && o->active_in_hierarchy())
            out.push_back(o.get());
    return out;
}

void World::flush_destroyed() {
    if (!destroy_pending_) return;
    destroy_pending_ = false;
    Scope scope(*this);
    // Components destroyed on their own first, then whole objects, roots of destroyed subtrees first.
    std::vector<std::unique_ptr<Component>> graveyard;
    for (size_t i = 0, n = live_.size(); i < n; ++i) { // on_destroy may add components: not those
        Component* c = live_[i];
        if (!c->pending_destroy_ || c->object_->pending_destroy_ || !c->life_->alive) continue;
        set_component_state(*c, false);
        stop_routines(*c);
        if (c->created_) c->on_destroy();
        c->life_->alive = false;
        auto& cs = c->object_->components_;
        for (auto it = cs.begin(); it != cs.end(); ++it)
            if (it->get() == c) {
                graveyard.push_back(std::move(*it));
                cs.erase(it);
                break;
            }
    }
    std::vector<SceneObject*> tops;
    for (const auto& o : objects_)
        if (o->pending_destroy_ && o->life_->alive && !(o->parent_ && o->parent_->pending_destroy_))
            tops.push_back(o.get());
    bool roots_gone = false;
    for (SceneObject* t : tops) {
        roots_gone = roots_gone || !t->parent_;
        destroy_now(*t);
    }
    // Once for all of them: one at a time is quadratic in a large unload.
    if (roots_gone)
        roots_.erase(
            std::remove_if(roots_.begin(), roots_.end(), [](SceneObject* o) { return !o->life_->alive; }),
            roots_.end());
    forget_gone();
    objects_.erase(
        std::remove_if(objects_.begin(), objects_.end(), [](const auto& o) { return !o->life_->alive; }),
        objects_.end());
    // A call-back above may have destroyed more: that waits for the next frame's flush.
}

void World::destroy_now(SceneObject& top) {
    std::vector<SceneObject*> order; // pre-order
    std::vector<SceneObject*> stack{&top};
    while (!stack.empty()) {
        SceneObject* o = stack.back();
        stack.pop_back();
        order.push_back(o);
        for (auto it = o->children_.rbegin(); it != o->children_.rend(); ++it) stack.push_back(*it);
    }
    for (SceneObject* o : order)
        for (auto& c : o->components_) {
            if (!c->life_->alive) continue;
            set_component_state(*c, false);
            stop_routines(*c);
        }
    for (SceneObject* o : order)
        for (auto& c : o->components_) {
            if (!c->life_->alive) continue;
            if (c->created_) c->on_destroy();
            c->life_->alive = false;
        }
    if (top.parent_) {
        auto& sib = top.parent_->children_;
        sib.erase(std::remove(sib.begin(), sib.end(), &top), sib.end());
        top.parent_ = nullptr;
        top.refresh_hierarchy_flag();
    }
    for (SceneObject* o : order) o->life_->alive = false; // a root leaves roots_ in flush_destroyed
}

// ---------------------------------------------------------------------------------------------
// Templates and scenes

void World::add_template(const std::string& path, SceneObject& root) {
    templates_[path] = Ref<SceneObject>(&root);
}

SceneObject* World::find_template(const std::string& path) const {
    auto it = templates_.find(path);
    return it == templates_.end() ? nullptr : it->second.get();
}

SceneObject* World::load_template(const std::string& path) {
    if (SceneObject* t = find_template(path)) return t;
    if (!template_loader_) {
        log_.write("no template " + path + " (no template loader)");
        return nullptr;
    }
    Scope scope(*this);
    SceneObject* t = template_loader_(*this, path);
    if (t) templates_[path] = Ref<SceneObject>(t);
    return t;
}

void World::load_scene(int index) {
    requested_scene_ = index;
}

void World::unload_scene() {
    Scope scope(*this);
    for (SceneObject* r : std::vector<SceneObject*>(roots_)) destroy(r);
    for (const auto& o : objects_)
        if (o->template_) o->pending_destroy_ = true;
    flush_destroyed();
    // Whatever a goodbye call-back made in the meantime goes too, unwoken.
    for (const auto& o : objects_) {
        o->life_->alive = false;
        for (auto& c : o->components_) c->life_->alive = false;
    }
    objects_.clear();
    roots_.clear();
    live_.clear();
    pending_start_.clear();
    building_.clear();
    fixed_updating_.clear();
    updating_.clear();
    late_updating_.clear();
    for (auto& v : listening_) v.clear();
    if (routines_running_ == 0) {
        routines_.clear();
        routine_ids_.clear();
        routines_of_.clear();
    } else
        for (auto& r : routines_) r->stop();
    if (timers_running_ == 0) {
        timers_.clear();
        timer_ids_.clear();
        timers_of_.clear();
        timers_dead_ = false;
    } else {
        for (auto& t : timers_) kill_timer(*t);
    }
    templates_.clear();
    statics_.clear();
    for (auto& [t, s] : services_) s->scene_unloaded();
}

bool World::load_scene_now(int index) {
    Scope scope(*this);
    unload_scene();
    requested_scene_ = -1;
    scene_index_ = index;
    ++scene_loads_;
    if (!scene_loader_) {
        log_.write("no scene loader: scene " + std::to_string(index) + " left empty");
        return false;
    }
    if (!scene_loader_(*this, index)) return false;
    scene_built();
    return true;
}

void World::scene_built() {
    Scope scope(*this);
    for (size_t i = 0; i < services_.size(); ++i) services_[i].second->scene_loaded();
}

// ---------------------------------------------------------------------------------------------
// The frame

void World::for_each_fixed_step(float frame_dt) {
    fixed_acc_ += frame_dt;
    int steps = 0;
    const float fdt = clock_.fixed_dt > 0 ? clock_.fixed_dt : 0.02f;
    while (fixed_acc_ + 1e-6f >= fdt && steps < max_fixed_steps_per_frame) {
        fixed_acc_ -= fdt;
        ++steps;
        clock_.in_fixed_step = true;
        clock_.dt = fdt;
        const size_t n = fixed_updating_.size();
        for (size_t i = 0; i < n; ++i) {
            Component* c = fixed_updating_[i];
            if (c->started_ && c->active_and_enabled()) c->on_fixed_update();
        }
        for (size_t i = 0; i < services_.size(); ++i) services_[i].second->fixed_step(fdt);
        clock_.in_fixed_step = false;
        clock_.dt = frame_dt;
    }
    if (steps == max_fixed_steps_per_frame) fixed_acc_ = std::fmod(fixed_acc_, fdt);
}

void World::step(float real_dt) {
    Scope scope(*this);
    if (!(real_dt >= 0) || !std::isfinite(real_dt)) real_dt = 0;
    const float dt = real_dt * clock_.time_scale;
    ++clock_.frame;
    clock_.unscaled_dt = real_dt;
    clock_.dt = dt;
    clock_.frame_dt = dt;
    clock_.time += dt;
    clock_.unscaled_time += real_dt;

    for (size_t i = 0; i < services_.size(); ++i) services_[i].second->frame_begin();

    {
        // Those added by on_start wait for the next frame. One that cannot start yet leaves the list
        // and comes back when it is enabled (set_component_state).
        const size_t n = pending_start_.size();
        for (size_t i = 0; i < n; ++i) {
            Component* c = pending_start_[i];
            if (!c->life_->alive || c->started_) continue;
            if (c->active_and_enabled()) {
                c->started_ = true;
                c->on_start();
            } else if (!c->pending_destroy_) {
                c->start_waiting_ = true;
            }
        }
        pending_start_.erase(pending_start_.begin(), pending_start_.begin() + static_cast<long>(n));
    }

    for_each_fixed_step(dt);

    const size_t n = updating_.size();
    for (size_t i = 0; i < n; ++i) {
        Component* c = updating_[i];
        if (c->started_ && c->active_and_enabled()) c->on_update();
    }

    resume_routines(WaitKind::next_frame);
    run_timers();

    for (size_t i = 0; i < services_.size(); ++i) services_[i].second->animate(dt);

    const size_t m = late_updating_.size();
    for (size_t i = 0; i < m; ++i) {
        Component* c = late_updating_[i];
        if (c->started_ && c->active_and_enabled()) c->on_late_update();
    }
    const std::vector<Component*>& overlays = listening_[static_cast<int>(Listens::overlay)];
    const size_t k = overlays.size();
    for (size_t i = 0; i < k; ++i) {
        Component* c = overlays[i];
        if (c->started_ && c->active_and_enabled()) listener_of<OverlayListener>(c)->on_overlay();
    }
    resume_routines(WaitKind::end_of_frame);

    flush_destroyed();
    if (requested_scene_ >= 0) load_scene_now(requested_scene_);

    for (size_t i = 0; i < services_.size(); ++i) services_[i].second->frame_end();
}

} // namespace plat
