#include "platform/core/world.h"

#include <algorithm>
#include <cmath>

namespace plat {

namespace {
thread_local World* g_current = nullptr;
constexpr int max_fixed_steps_per_frame = 8; // a long hitch must not stall the game in physics
} // namespace

struct World::RoutineSlot {
    RoutineId id;
    Ref<Component> owner;
    Routine::Handle h;
    float wake_at = 0;    // for seconds waits
    bool running = false; // a routine cannot be destroyed from inside itself: stop it after it yields
    bool stopped = false;
    ~RoutineSlot() {
        if (h) h.destroy();
    }
    void stop() {
        stopped = true;
        if (!running && h) {
            h.destroy();
            h = {};
        }
    }
    // Runs the routine to its next wait; returns false once it is over.
    bool resume(const Clock& clock) {
        running = true;
        h.resume();
        running = false;
        if (stopped || h.done()) {
            h.destroy();
            h = {};
            return false;
        }
        auto& pr = h.promise();
        if (pr.wait == WaitKind::seconds)
            wake_at = clock.time + pr.seconds;
        else if (pr.wait == WaitKind::unscaled_seconds)
            wake_at = clock.unscaled_time + pr.seconds;
        return true;
    }
};

struct World::Timer {
    TimerId id;
    Ref<Component> owner;
    bool has_owner = false;
    std::string op; // empty for a plain function
    std::function<void()> fn;
    float at = 0;
    float period = 0;
    bool dead = false;
};

World* World::current() {
    return g_current;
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
    unload_scene();
    // Templates go too, then the modules that served the components.
    templates_.clear();
    objects_.clear();
    services_.clear();
    statics_.clear();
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
    return ref;
}

SceneObject& World::create_template_object(std::string name, SceneObject* parent) {
    auto obj = std::make_unique<SceneObject>(*this, std::move(name));
    SceneObject& ref = *obj;
    ref.template_ = true;
    objects_.push_back(std::move(obj));
    if (parent) {
        if (!parent->is_template())
            plat::log("template object " + ref.name + " given a scene parent: kept apart");
        else {
            ref.parent_ = parent;
            parent->children_.push_back(&ref);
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
    if (building_depth_ > 0) {
        building_.push_back(&c);
        return;
    }
    Scope scope(*this);
    awaken(c);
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
    if (active)
        c.on_enable();
    else
        c.on_disable();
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

SceneObject* World::copy_tree(const SceneObject& src, SceneObject* parent, bool as_template,
                              std::vector<std::pair<const SceneObject*, SceneObject*>>& map) {
    SceneObject& dst = as_template ? create_template_object(src.name, parent) : create(src.name, parent);
    dst.tag = src.tag;
    dst.layer_ = src.layer_;
    dst.active_ = src.active_;
    dst.local_position = src.local_position;
    dst.local_rotation = src.local_rotation;
    dst.local_scale = src.local_scale;
    map.emplace_back(&src, &dst);
    for (const auto& c : src.components_) {
        if (c->destroyed()) continue;
        const ComponentType* t = c->type();
        if (!t || !t->copy) {
            plat::log("component on " + src.name + " cannot be copied: left out of the copy");
            continue;
        }
        auto copy = t->copy(*c);
        dst.add_component(std::move(copy), t);
    }
    for (const SceneObject* ch : src.children_)
        if (!ch->is_destroyed()) copy_tree(*ch, &dst, as_template, map);
    return &dst;
}

namespace {
// Points references into the copied hierarchy at the copies, and gives the copies their own
// configured records; everything else is left alone.
class Remapper final : public FieldVisitor {
public:
    explicit Remapper(const std::vector<std::pair<const SceneObject*, SceneObject*>>& map) : map_(map) {}
    void field(const char*, bool&) override {}
    void field(const char*, int&) override {}
    void field(const char*, float&) override {}
    void field(const char*, std::string&) override {}
    void field(const char*, Vec2&) override {}
    void field(const char*, Vec3&) override {}
    void field(const char*, Quat&) override {}
    void field(const char*, Color&) override {}
    void field_enum(const char*, int32_t&, std::span<const char* const>) override {}
    void field(const char*, Ref<SceneObject>& v) override {
        if (SceneObject* m = mapped(v.get())) v = Ref<SceneObject>(m);
    }
    void field_component(const char*, ComponentRefAccess& v) override {
        Component* c = v.get();
        if (!c) return;
        SceneObject* m = mapped(c->object_ptr());
        if (!m) return;
        // The same component by position among the object's components.
        const auto& from = c->object().components();
        for (size_t i = 0; i < from.size(); ++i)
            if (from[i].get() == c && i < m->components().size()) v.set(m->components()[i].get());
    }
    void field(const char*, Template& v) override {
        if (SceneObject* m = mapped(v.obj.get())) v.obj = Ref<SceneObject>(m);
    }
    void field(const char*, Picture&) override {}
    void field(const char*, Sound&) override {}
    void field_list(const char*, ListAccess& v) override {
        Fields f(*this);
        for (size_t i = 0, n = v.size(); i < n; ++i) v.visit(i, f);
    }
    void field_record(const char*, RecordAccess& v) override {
        if (!v.present()) return;
        if (v.unshare) v.unshare(memo_);
        Fields f(*this);
        v.visit(f);
    }

private:
    SceneObject* mapped(const SceneObject* o) const {
        if (!o) return nullptr;
        for (const auto& [s, d] : map_)
            if (s == o) return d;
        return nullptr;
    }
    const std::vector<std::pair<const SceneObject*, SceneObject*>>& map_;
    SharedMemo memo_;
};
} // namespace

SceneObject* World::copy_into_scene(const SceneObject& source, SceneObject* parent, const Vec3* position,
                                    const Quat* rotation) {
    if (source.is_destroyed()) {
        plat::log("instantiate: the source " + source.name + " is destroyed");
        return nullptr;
    }
    if (parent && parent->is_template()) {
        plat::log("instantiate: cannot place a copy under the stored template " + parent->name);
        return nullptr;
    }
    Scope scope(*this);
    std::vector<std::pair<const SceneObject*, SceneObject*>> map;
    SceneObject* root = nullptr;
    {
        Building building(*this);
        root = copy_tree(source, parent, false, map);
        root->name = source.name + "(Clone)";
        // Placed before the copies wake, so that on_create sees where it is.
        if (position) root->set_position(*position);
        if (rotation) root->set_rotation(*rotation);
        Remapper remap(map);
        Fields f(remap);
        for (const auto& [s, d] : map)
            for (const auto& c : d->components_) c->describe(f);
    }
    return root;
}

SceneObject* World::instantiate(const SceneObject& source, SceneObject* parent) {
    return copy_into_scene(source, parent, nullptr, nullptr);
}

SceneObject* World::instantiate(const SceneObject& source, Vec3 position, Quat rotation,
                                SceneObject* parent) {
    return copy_into_scene(source, parent, &position, &rotation);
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
    for (Component* c : std::vector<Component*>(live_)) {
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
    for (SceneObject* t : tops) destroy_now(*t);
    auto gone = [](Component* c) { return !c->life_->alive; };
    live_.erase(std::remove_if(live_.begin(), live_.end(), gone), live_.end());
    pending_start_.erase(std::remove_if(pending_start_.begin(), pending_start_.end(), gone),
                         pending_start_.end());
    building_.erase(std::remove_if(building_.begin(), building_.end(), gone), building_.end());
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
    } else {
        remove_root(&top);
    }
    for (SceneObject* o : order) o->life_->alive = false;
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
        plat::log("no template " + path + " (no template loader)");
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
    // Template objects have no call-backs: drop them with their components.
    for (const auto& o : objects_) {
        o->life_->alive = false;
        for (auto& c : o->components_) c->life_->alive = false;
    }
    objects_.clear();
    roots_.clear();
    live_.clear();
    pending_start_.clear();
    building_.clear();
    if (routines_running_ == 0)
        routines_.clear();
    else
        for (auto& r : routines_) r->stop();
    timers_.clear();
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
        plat::log("no scene loader: scene " + std::to_string(index) + " left empty");
        return false;
    }
    return scene_loader_(*this, index);
}

// ---------------------------------------------------------------------------------------------
// Routines and timers

RoutineId World::start_routine(Component& owner, Routine r) {
    Routine::Handle h = r.release();
    if (!h) return 0;
    if (owner.destroyed() || !owner.object().active_in_hierarchy()) {
        plat::log("routine not started: " + owner.object().name + " is inactive or destroyed");
        h.destroy();
        return 0;
    }
    const RoutineId id = next_routine_++;
    auto slot = std::make_unique<RoutineSlot>();
    slot->id = id;
    slot->owner = Ref<Component>(&owner);
    slot->h = h;
    RoutineSlot* s = slot.get();
    routines_.push_back(std::move(slot));
    // Runs to its first wait at once. Slots are never erased while a routine runs.
    Scope scope(*this);
    ++routines_running_;
    s->resume(clock_);
    --routines_running_;
    return id;
}

void World::stop_routine(RoutineId id) {
    for (auto& p : routines_)
        if (p->id == id && p->h) p->stop();
}

void World::stop_routines(const Component& owner) {
    for (auto& p : routines_)
        if (p->h && p->owner.get() == &owner) p->stop();
}

void World::resume_routines(WaitKind kind) {
    Scope scope(*this);
    ++routines_running_;
    const size_t n = routines_.size(); // routines started now wait for their own next turn
    for (size_t i = 0; i < n; ++i) {
        RoutineSlot* s = routines_[i].get();
        if (!s->h) continue;
        Component* owner = s->owner.get();
        if (!owner || owner->destroyed()) {
            s->stop();
            continue;
        }
        auto& pr = s->h.promise();
        bool due = false;
        switch (pr.wait) {
        case WaitKind::next_frame:
            due = kind == WaitKind::next_frame;
            break;
        case WaitKind::seconds:
            due = kind == WaitKind::next_frame && clock_.time >= s->wake_at;
            break;
        case WaitKind::unscaled_seconds:
            due = kind == WaitKind::next_frame && clock_.unscaled_time >= s->wake_at;
            break;
        case WaitKind::until:
            due = kind == WaitKind::next_frame && (!pr.until || pr.until());
            break;
        case WaitKind::end_of_frame:
            due = kind == WaitKind::end_of_frame;
            break;
        case WaitKind::none:
            due = true;
            break;
        }
        if (!due) continue;
        pr.wait = WaitKind::none;
        s->resume(clock_);
    }
    --routines_running_;
    if (routines_running_ == 0)
        routines_.erase(
            std::remove_if(routines_.begin(), routines_.end(), [](const auto& p) { return !p->h; }),
            routines_.end());
}

TimerId World::invoke(Component& owner, std::string op, float delay, float period) {
    const TimerId id = next_timer_++;
    Timer t;
    t.id = id;
    t.owner = Ref<Component>(&owner);
    t.has_owner = true;
    t.op = std::move(op);
    t.at = clock_.time + std::max(0.0f, delay);
    t.period = period;
    timers_.push_back(std::move(t));
    return id;
}

void World::cancel_invoke(const Component& owner, std::string_view op) {
    for (auto& t : timers_)
        if (t.has_owner && t.owner.get() == &owner && !t.op.empty() && (op.empty() || t.op == op))
            t.dead = true;
}

bool World::is_invoking(const Component& owner, std::string_view op) const {
    for (const auto& t : timers_)
        if (!t.dead && t.owner.get() == &owner && t.op == op) return true;
    return false;
}

TimerId World::after(float delay, std::function<void()> fn, Component* owner, float period) {
    const TimerId id = next_timer_++;
    Timer t;
    t.id = id;
    t.has_owner = owner != nullptr;
    if (owner) t.owner = Ref<Component>(owner);
    t.fn = std::move(fn);
    t.at = clock_.time + std::max(0.0f, delay);
    t.period = period;
    timers_.push_back(std::move(t));
    return id;
}

void World::cancel_timer(TimerId id) {
    for (auto& t : timers_)
        if (t.id == id) t.dead = true;
}

void World::run_timers() {
    Scope scope(*this);
    // Timers added while firing wait for the next frame; each fires at most once a frame.
    const size_t n = timers_.size();
    for (size_t i = 0; i < n && i < timers_.size(); ++i) {
        if (timers_[i].dead || clock_.time < timers_[i].at) continue;
        Component* owner = timers_[i].owner.get();
        if (timers_[i].has_owner && (!owner || owner->destroyed())) {
            timers_[i].dead = true;
            continue;
        }
        if (timers_[i].period > 0)
            timers_[i].at += timers_[i].period;
        else
            timers_[i].dead = true;
        if (!timers_[i].op.empty()) {
            const std::string op = timers_[i].op;
            const OpInfo* info = owner->type() ? owner->type()->op(op) : nullptr;
            if (!info) {
                plat::log("invoke: " + owner->object().name + " has no operation " + op);
                timers_[i].dead = true;
            } else if (!info->call(*owner, {})) {
                plat::log("invoke: operation " + op + " takes arguments (" + info->signature + ")");
                timers_[i].dead = true;
            }
        } else {
            auto fn = timers_[i].fn; // the call may add timers and move the vector
            fn();
        }
    }
    timers_.erase(std::remove_if(timers_.begin(), timers_.end(), [](const Timer& t) { return t.dead; }),
                  timers_.end());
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
        const size_t n = live_.size();
        for (size_t i = 0; i < n; ++i) {
            Component* c = live_[i];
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
        std::vector<Component*> starting;
        starting.swap(pending_start_);
        for (Component* c : starting) {
            if (!c->life_->alive || c->started_) continue;
            if (c->active_and_enabled()) {
                c->started_ = true;
                c->on_start();
            } else if (!c->pending_destroy_) {
                pending_start_.push_back(c); // starts on the first frame it is enabled in
            }
        }
    }

    for_each_fixed_step(dt);

    const size_t n = live_.size();
    for (size_t i = 0; i < n; ++i) {
        Component* c = live_[i];
        if (c->started_ && c->active_and_enabled()) c->on_update();
    }

    resume_routines(WaitKind::next_frame);
    run_timers();

    for (size_t i = 0; i < services_.size(); ++i) services_[i].second->animate(dt);

    const size_t m = live_.size();
    for (size_t i = 0; i < m; ++i) {
        Component* c = live_[i];
        if (c->started_ && c->active_and_enabled()) c->on_late_update();
    }
    const size_t k = live_.size();
    for (size_t i = 0; i < k; ++i) {
        Component* c = live_[i];
        if (c->started_ && c->active_and_enabled()) c->on_overlay();
    }
    resume_routines(WaitKind::end_of_frame);

    flush_destroyed();
    if (requested_scene_ >= 0) load_scene_now(requested_scene_);

    for (size_t i = 0; i < services_.size(); ++i) services_[i].second->frame_end();
}

} // namespace plat
