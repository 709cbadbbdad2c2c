#include "platform/core/world.h"
#include "platform/core/detail/world_internal.h"

#include <algorithm>
#include <cmath>

namespace plat {

namespace {
// Thread-local, so worlds stepped on different threads do not replace each other's current world.
thread_local World* g_current = nullptr;
constexpr int max_fixed_steps_per_frame = 8; // a long hitch must not stall the game in physics
} // namespace

World* World::current() {
    return g_current;
}

// The slot lives in an unordered_map, so its address survives later insertions but not
// unload_scene, which clears the statics.
std::shared_ptr<void>* detail::current_static_slot(const void* key) {
    return g_current ? &g_current->static_slot(key) : nullptr;
}

World::Scope::Scope(World& w) : prev_(g_current) {
    g_current = &w;
}
World::Scope::~Scope() {
    g_current = prev_;
}

World::World(WorldOptions opts) : opts_(std::move(opts)), random_(opts_.seed) {
    // The tomb carries both marks of a destroyed component, so loops testing destroyed() or life_
    // pass over it without a null check.
    tomb_.life_->alive = false;
    tomb_.pending_destroy_ = true;
}

World::~World() {
    Scope scope(*this);
    // Goes before the services because on_disable and on_destroy run in here and may still reach
    // them.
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
    // Size after the push, so the first object gets slot 1 and sits at objects_[0].
    ref.object_slot_ = static_cast<uint32_t>(objects_.size());
    // A child of a template becomes a template itself and stays out of roots_, so find() by path
    // and roots() do not meet it.
    if (parent && parent->is_template()) {
        ref.template_ = true;
        ref.parent_ = parent;
        parent->children_.push_back(&ref);
    } else if (parent) {
        ref.parent_ = parent;
        parent->children_.push_back(&ref);
    } else {
        roots_.push_back(&ref);
        ref.root_slot_ = static_cast<uint32_t>(roots_.size());
    }
    ref.refresh_hierarchy_flag();
    return ref;
}

SceneObject& World::create_template_object(std::string name, SceneObject* parent) {
    auto obj = std::make_unique<SceneObject>(*this, std::move(name));
    SceneObject& ref = *obj;
    ref.template_ = true;
    objects_.push_back(std::move(obj));
    ref.object_slot_ = static_cast<uint32_t>(objects_.size());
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
    // Taken out of a destroyed subtree, it is no longer reached from the object destroy() was given.
    if (obj->pending_destroy_) doomed_objects_.emplace_back(obj);
    if (obj->template_) return;
    if (was_root && obj->parent_) {
        remove_root(obj);
    } else if (!was_root && !obj->parent_) {
        roots_.push_back(obj);
        obj->root_slot_ = static_cast<uint32_t>(roots_.size());
    }
}

void World::remove_root(SceneObject* obj) {
    const uint32_t s = obj->root_slot_;
    // Cleared before the check, so a second call for the same object returns early and dead_roots_
    // counts each hole once.
    obj->root_slot_ = 0;
    if (s == 0 || s > roots_.size() || roots_[s - 1] != obj) return;
    roots_[s - 1] = nullptr;
    ++dead_roots_;
}

void World::compact_roots() const {
    size_t out = 0;
    for (SceneObject* r : roots_)
        if (r) {
            // Writing in place works because out never passes the read position. With A, null, B
            // the result is A, B, and B's slot goes from 3 to 2.
            roots_[out++] = r;
            r->root_slot_ = static_cast<uint32_t>(out);
        }
    roots_.resize(out);
    dead_roots_ = 0;
}

std::vector<Component*>& World::list(int i) {
    switch (i) {
    case list_live:
        return live_;
    case list_fixed:
        return fixed_updating_;
    case list_update:
        return updating_;
    case list_late:
        return late_updating_;
    default:
        // The listener lists follow the four fixed ones, so an index from list_listening on maps
        // to a listener kind.
        return listening_[static_cast<size_t>(i - list_listening)];
    }
}

void World::enter(int i, Component& c) {
    std::vector<Component*>& v = list(i);
    v.push_back(&c);
    c.slots_[static_cast<size_t>(i)] = static_cast<uint32_t>(v.size());
}

void World::leave_lists(Component& c) {
    for (int i = 0; i < kLists; ++i) {
        const uint32_t s = c.slots_[static_cast<size_t>(i)];
        if (s == 0) continue;
        c.slots_[static_cast<size_t>(i)] = 0;
        std::vector<Component*>& v = list(i);
        if (s > v.size() || v[s - 1] != &c) continue;
        // The tomb keeps the length and the other positions unchanged, so slots held by the
        // remaining components still match.
        v[s - 1] = &tomb_;
        ++tombs_[static_cast<size_t>(i)];
    }
}

// Each list is closed up once its holes are a quarter of it: what that costs is at most four
// times what was destroyed since, and the order of those left stays.
void World::compact() {
    for (int i = 0; i < kLists; ++i) {
        size_t& tombs = tombs_[static_cast<size_t>(i)];
        std::vector<Component*>& v = list(i);
        // With 100 entries, 24 tombs are left alone (96 < 100) and the 25th closes the list up.
        if (tombs == 0 || tombs * 4 < v.size()) continue;
        size_t out = 0;
        for (Component* c : v)
            if (c != &tomb_) {
                v[out++] = c;
                c->slots_[static_cast<size_t>(i)] = static_cast<uint32_t>(out);
            }
        v.resize(out);
        tombs = 0;
    }
    if (dead_objects_ > 0 && dead_objects_ * 4 >= objects_.size()) {
        size_t out = 0;
        for (auto& o : objects_)
            if (o) {
                o->object_slot_ = static_cast<uint32_t>(out + 1);
                // When nothing has been skipped yet this moves an element onto itself, which
                // unique_ptr survives with its object intact.
                objects_[out++] = std::move(o);
            }
        objects_.resize(out);
        dead_objects_ = 0;
    }
    if (dead_roots_ > 0 && dead_roots_ * 4 >= roots_.size()) compact_roots();
}

void World::adopt_component(Component& c) {
    enter(list_live, c);
    enlist(c);
    if (building_depth_ > 0) {
        c.in_building_ = true;
        building_.push_back(&c);
        return;
    }
    Scope scope(*this);
    awaken(c);
}

void World::enlist(Component& c) {
    const ComponentType* t = c.type();
    // Without a type there are no per-frame calls or listeners to look up; the component then
    // stands in live_ alone.
    if (!t) return;
    if (t->calls & per_frame::fixed_update) enter(list_fixed, c);
    if (t->calls & per_frame::update) enter(list_update, c);
    if (t->calls & per_frame::late_update) enter(list_late, c);
    for (int k = 0; k < kListenerKinds; ++k)
        if (t->listeners[k]) enter(list_listening + k, c);
}

// May be called repeatedly: created_ lets on_create run once, and later calls just bring the
// enabled state up to date. A disabled component on an active object still gets on_create, but not
// on_enable.
void World::awaken(Component& c) {
    if (c.destroyed() || !c.in_scene_) return;
    if (!c.object_->active_in_hierarchy()) return; // created when first activated
    if (!c.created_) {
        // Set before the call-back, since on_create may change activity and come back here through
        // refresh_active or refresh_enabled.
        c.created_ = true;
        pending_start_.push_back(&c);
        c.on_create();
    }
    // Read after on_create, so a component that disables itself there gets no on_enable.
    set_component_state(c, c.active_and_enabled());
}

void World::set_component_state(Component& c, bool active) {
    // Call-backs fire on a change of state alone. Storing the new state before calling keeps a
    // nested refresh from repeating the same call-back.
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
    for (Component* c : batch) c->in_building_ = false;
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
        if (c->in_building_) continue; // the builder awakens it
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
    if (c.in_building_) return;
    Scope scope(*this);
    if (!c.created_)
        awaken(c);
    else
        set_component_state(c, c.active_and_enabled());
}

void World::destroy(SceneObject* obj, float delay) {
    if (!obj || obj->is_destroyed()) return;
    if (delay > 0) {
        // Held as a handle rather than a pointer because the object may go before the delay is
        // over; destroy() then receives null and returns.
        Ref<SceneObject> ref(obj);
        after(delay, [this, ref] { destroy(ref.get()); });
        return;
    }
    // A stack on the end of order_, which may hold a flush's subtrees: no call-back runs here.
    const size_t base = order_.size();
    order_.push_back(obj);
    while (order_.size() > base) {
        SceneObject* o = order_.back();
        order_.pop_back();
        // The whole subtree is flagged now, so is_destroyed() and destroyed() answer true for the
        // rest of the frame although the memory stays until the flush.
        o->pending_destroy_ = true;
        for (auto& c : o->components_) c->pending_destroy_ = true;
        for (SceneObject* ch : o->children_) order_.push_back(ch);
    }
    // An unload skips this list because doomed_tops then looks through objects_ itself.
    if (!unloading_) doomed_objects_.emplace_back(obj);
    destroy_pending_ = true;
}

void World::destroy(Component* c) {
    if (!c || c->destroyed()) return;
    c->pending_destroy_ = true;
    destroy_pending_ = true;
    const uint32_t s = c->slots_[list_live];
    // With the cursor at 5 and the limit at 40, slot 12 joins the running flush, while slot 3
    // (already passed) and slot 41 (added during the flush) wait for the next one.
    if (alone_queue_ && s > alone_cursor_ && s <= alone_limit_) {
        // Further on in live_ than the one going now: it goes in this flush, as a pass would take it.
        alone_queue_->emplace_back(s, c);
        std::push_heap(alone_queue_->begin(), alone_queue_->end(), std::greater<>{});
        return;
    }
    doomed_components_.emplace_back(c);
}

SceneObject* World::find(std::string_view path) const {
    const size_t slash = path.find('/');
    const std::string_view first = path.substr(0, slash);
    for (SceneObject* r : roots_) {
        if (!r || r->name != first || r->is_destroyed()) continue;
        if (slash == std::string_view::npos) return r;
        // Several roots may share a name: one without the rest of the path is passed over and the
        // next is tried.
        if (SceneObject* c = r->find_child(path.substr(slash + 1))) return c;
    }
    return nullptr;
}

std::vector<SceneObject*> World::find_with_tag(std::string_view tag) const {
    std::vector<SceneObject*> out;
    for (const auto& o : objects_)
        if (o && !o->template_ && !o->is_destroyed() && o->tag == tag && o->active_in_hierarchy())
            out.push_back(o.get());
    return out;
}

void World::flush_destroyed() {
    if (!destroy_pending_) return;
    // Cleared before any call-back runs, so a destroy() made from one sets it again and the next
    // flush does not return early.
    destroy_pending_ = false;
    Scope scope(*this);
    // Components destroyed on their own first, then whole objects, roots of destroyed subtrees first.
    // Memory goes only once every call-back ran.
    std::vector<std::unique_ptr<Component>> graveyard;
    destroy_alone(graveyard);
    std::vector<std::unique_ptr<SceneObject>> dead;
    for (SceneObject* t : doomed_tops()) destroy_now(*t, dead);
    // A call-back above may have destroyed more: that waits for the next frame's flush.
    if (unloading_) return; // the lists are cleared next; the dead go at the end of this scope
    // Entries are replaced after the call-backs, while graveyard still owns the components,
    // because leave_lists reads their slots.
    for (auto& c : graveyard) leave_lists(*c);
    for (auto& o : dead) {
        remove_root(o.get());
        for (auto& c : o->components_) {
            c->life_->alive = false; // one a call-back added to a dying object goes with it
            leave_lists(*c);
        }
    }
    auto gone = [](Component* c) { return !c->life_->alive; };
    // These lists hold plain pointers without slots, so they are searched. It must happen before
    // the memory goes, as the test reads life_ through the pointer.
    for (auto* v : {&pending_start_, &building_}) // short: made this frame, or while building
        v->erase(std::remove_if(v->begin(), v->end(), gone), v->end());
    compact();
    dead.clear();
}

void World::destroy_alone(std::vector<std::unique_ptr<Component>>& graveyard) {
    // In live_ order, as a pass over it would meet them; on_destroy may add components: not those.
    std::vector<std::pair<uint32_t, Component*>> queue;
    for (const Ref<Component>& r : doomed_components_)
        if (Component* c = r.get(); c && c->slots_[list_live] > 0)
            queue.emplace_back(c->slots_[list_live], c);
    doomed_components_.clear();
    if (queue.empty()) return;
    const auto later = std::greater<>{};
    // With greater as the order the heap's front is the lowest slot, which is the oldest component
    // left.
    std::make_heap(queue.begin(), queue.end(), later);
    alone_queue_ = &queue;
    // Taken before the first call-back: components added from here on get higher slots and stay
    // out of this flush.
    alone_limit_ = static_cast<uint32_t>(live_.size());
    while (!queue.empty()) {
        std::pop_heap(queue.begin(), queue.end(), later);
        const auto [s, c] = queue.back();
        queue.pop_back();
        alone_cursor_ = s;
        // A component whose object is also going is left to destroy_now, so it gets its goodbye
        // calls once, together with its object.
        if (!c->pending_destroy_ || c->object_->pending_destroy_ || !c->life_->alive) continue;
        set_component_state(*c, false);
        stop_routines(*c);
        if (c->created_) c->on_destroy();
        c->life_->alive = false;
        auto& cs = c->object_->components_;
        // Searched for now rather than by a remembered position, since the call-backs may have
        // changed the object's components.
        for (auto it = cs.begin(); it != cs.end(); ++it)
            if (it->get() == c) {
                graveyard.push_back(std::move(*it));
                cs.erase(it);
                break;
            }
    }
    alone_queue_ = nullptr;
}

// The tops of destroyed subtrees, in creation order.
std::vector<SceneObject*> World::doomed_tops() {
    auto is_top = [](const SceneObject* o) {
        return o->pending_destroy_ && o->life_->alive && !(o->parent_ && o->parent_->pending_destroy_);
    };
    std::vector<SceneObject*> tops;
    // With 800 living objects, 100 or more requests take the full pass (100 * 8 >= 800) and 99 are
    // sorted instead. Holes are not counted as living.
    if (unloading_ || doomed_objects_.size() * 8 >= objects_.size() - dead_objects_) {
        // Much of the scene (an unload): one pass over it costs no more than sorting.
        for (const auto& o : objects_)
            if (o && is_top(o.get())) tops.push_back(o.get());
    } else {
        std::vector<std::pair<uint32_t, SceneObject*>> found;
        // A child destroyed before its parent has an entry too, but is_top rejects it once the
        // parent is flagged, so it goes with the parent's subtree.
        for (const Ref<SceneObject>& r : doomed_objects_)
            if (SceneObject* o = r.get(); o && is_top(o)) found.emplace_back(o->object_slot_, o);
        std::sort(found.begin(), found.end());
        // reparented() can add an object that destroy() already listed; sorted by slot, such
        // doubles are neighbours.
        found.erase(std::unique(found.begin(), found.end()), found.end());
        tops.reserve(found.size());
        for (const auto& f : found) tops.push_back(f.second);
    }
    doomed_objects_.clear();
    return tops;
}

namespace {
void append_subtree(SceneObject* o, std::vector<SceneObject*>& out) { // pre-order
    out.push_back(o);
    for (SceneObject* ch : o->children()) append_subtree(ch, out);
}
} // namespace

void World::destroy_now(SceneObject& top, std::vector<std::unique_ptr<SceneObject>>& dead) {
    // On the end of order_, read by index: a call-back may destroy more, which uses it too.
    const size_t from = order_.size();
    append_subtree(&top, order_);
    const size_t to = order_.size();
    // A full pass of its own: the whole subtree is disabled before the first on_destroy, so no
    // on_destroy meets a sibling or child still enabled.
    for (size_t i = from; i < to; ++i) {
        SceneObject* o = order_[i];
        // The count is fixed up front, so a component added by a call-back gets no goodbye calls;
        // flush_destroyed marks it dead.
        for (size_t j = 0, n = o->components_.size(); j < n; ++j) {
            Component& c = *o->components_[j];
            if (!c.life_->alive) continue;
            set_component_state(c, false);
            stop_routines(c);
        }
    }
    for (size_t i = from; i < to; ++i) {
        SceneObject* o = order_[i];
        for (size_t j = 0, n = o->components_.size(); j < n; ++j) {
            Component& c = *o->components_[j];
            if (!c.life_->alive) continue;
            if (c.created_) c.on_destroy();
            c.life_->alive = false;
        }
    }
    // The parent of a top survives, so it must drop its pointer to the child before the memory
    // goes. Links inside the subtree stay, as both ends die together.
    if (top.parent_) {
        auto& sib = top.parent_->children_;
        sib.erase(std::remove(sib.begin(), sib.end(), &top), sib.end());
        top.parent_ = nullptr;
        top.refresh_hierarchy_flag();
    }
    for (size_t i = from; i < to; ++i) {
        SceneObject* o = order_[i];
        o->life_->alive = false;
        const uint32_t s = o->object_slot_;
        o->object_slot_ = 0;
        if (s == 0 || s > objects_.size() || objects_[s - 1].get() != o) continue;
        // Moving the owner out leaves the null hole that compact() counts, and keeps the object
        // alive until the flush has finished with it.
        dead.push_back(std::move(objects_[s - 1])); // its root place goes in flush_destroyed
        ++dead_objects_;
    }
    // Cuts off this subtree alone; entries below from belong to an outer call.
    order_.resize(from);
}

// ---------------------------------------------------------------------------------------------
// Templates and scenes

void World::add_template(const std::string& path, SceneObject& root) {
    // A path already in use is overwritten. The handle does not own the template, which lives in
    // objects_.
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
    // A failed load is not stored, so the next request for the path calls the loader again.
    if (t) templates_[path] = Ref<SceneObject>(t);
    return t;
}

void World::load_scene(int index) {
    // A note for the end of step(): a later request in the same frame replaces this one.
    requested_scene_ = index;
}

void World::unload_scene() {
    Scope scope(*this);
    // Everything goes: the flush takes all objects in one pass and leaves the lists to be cleared.
    unloading_ = true;
    for (SceneObject* r : std::vector<SceneObject*>(roots_))
        if (r) destroy(r);
    // Templates are not reachable from roots_, so they are flagged here for the same flush.
    for (const auto& o : objects_)
        if (o && o->template_) o->pending_destroy_ = true;
    flush_destroyed();
    unloading_ = false;
    // Whatever a goodbye call-back made in the meantime goes too, unwoken.
    for (const auto& o : objects_) {
        if (!o) continue;
        // Marked dead before objects_ is cleared, so a handle tested while the others are being
        // freed does not report a dying object as alive.
        o->life_->alive = false;
        for (auto& c : o->components_) c->life_->alive = false;
    }
    objects_.clear();
    dead_objects_ = 0;
    roots_.clear();
    dead_roots_ = 0;
    tombs_ = {};
    doomed_components_.clear();
    doomed_objects_.clear();
    live_.clear();
    pending_start_.clear();
    building_.clear();
    fixed_updating_.clear();
    updating_.clear();
    late_updating_.clear();
    for (auto& v : listening_) v.clear();
    // An unload can be reached from inside a running routine or timer. The slots must then outlive
    // the call, so they are stopped and not freed.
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
    // Reset after the unload, so a request made by a goodbye call-back is dropped, while one made
    // by the loader below still counts.
    requested_scene_ = -1;
    scene_index_ = index;
    ++scene_loads_;
    if (!scene_loader_) {
        log_.write("no scene loader: scene " + std::to_string(index) + " left empty");
        return false;
    }
    // On failure the old scene is already gone and scene_index_ names the new one, but the
    // services get no scene_loaded.
    if (!scene_loader_(*this, index)) return false;
    scene_built();
    return true;
}

void World::scene_built() {
    Scope scope(*this);
    // By index, since a service may create another one through service(), which can move the
    // vector's storage.
    for (size_t i = 0; i < services_.size(); ++i) services_[i].second->scene_loaded();
}

// ---------------------------------------------------------------------------------------------
// The frame

void World::for_each_fixed_step(float frame_dt) {
    fixed_acc_ += frame_dt;
    int steps = 0;
    const float fdt = clock_.fixed_dt > 0 ? clock_.fixed_dt : 0.02f;
    // With steps of 0.02, a 0.05 frame runs two and carries 0.01 over. The small tolerance keeps
    // rounding in the sum from delaying a step that is due.
    while (fixed_acc_ + 1e-6f >= fdt && steps < max_fixed_steps_per_frame) {
        fixed_acc_ -= fdt;
        ++steps;
        clock_.in_fixed_step = true;
        // dt() gives the fixed step to code called in here and is put back to the frame's step
        // afterwards.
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
    // After a 0.45 hitch at 0.02, eight steps leave 0.29; fmod keeps about 0.01 and drops the
    // rest, so the backlog does not spill into the next frames.
    if (steps == max_fixed_steps_per_frame) fixed_acc_ = std::fmod(fixed_acc_, fdt);
}

void World::step(float real_dt) {
    Scope scope(*this);
    // Written as a negated comparison so that NaN fails it too; a negative, NaN or infinite step
    // counts as zero and the frame still runs.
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
                // Set before on_start, so the component counts as started during its own
                // call-back.
                c->started_ = true;
                c->on_start();
            } else if (!c->pending_destroy_) {
                c->start_waiting_ = true;
            }
        }
        // Removes just the entries handled above; those pushed meanwhile move to the front for the
        // next frame.
        pending_start_.erase(pending_start_.begin(), pending_start_.begin() + static_cast<long>(n));
    }

    for_each_fixed_step(dt);

    // Counted after the starts and physics, so components added by those are in range, but
    // started_ holds them back until their on_start has run.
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
    // Read by index through the reference, because a call-back may add a listener and make the
    // vector grow.
    const std::vector<Component*>& overlays = listening_[static_cast<int>(Listens::overlay)];
    const size_t k = overlays.size();
    for (size_t i = 0; i < k; ++i) {
        Component* c = overlays[i];
        if (c->started_ && c->active_and_enabled()) listener_of<OverlayListener>(c)->on_overlay();
    }
    resume_routines(WaitKind::end_of_frame);

    // The component loops above are done, so closing up the lists cannot shift entries under them.
    // It runs before the load, so objects destroyed this frame leave in the ordinary way.
    flush_destroyed();
    if (requested_scene_ >= 0) load_scene_now(requested_scene_);

    // Runs after a scene load as well, so services end the frame with the new scene in place.
    for (size_t i = 0; i < services_.size(); ++i) services_[i].second->frame_end();
}

} // namespace plat
