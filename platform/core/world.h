// One running copy of the game: one peer. Several worlds can live in one process; stepping a
// world makes it the current one, and the game's singletons resolve in the current world.
//
// A frame (World::step), in order:
//   1. services: frame_begin (network messages that arrived are delivered)
//   2. on_start of components that have not started
//   3. physics steps at the fixed rate: on_fixed_update, then services' fixed_step (triggers)
//   4. on_update
//   5. routines waiting for the next frame or for seconds resume; timers fire
//   6. services: animate (root motion, animation events, inverse kinematics)
//   7. on_late_update
//   8. on_overlay (OverlayListener); routines waiting for the end of the frame resume
//   9. deferred destruction; a requested scene load
//  10. services: frame_end (state streams are written at their rate)
#pragma once

#include "platform/core/clock.h"
#include "platform/core/component.h"
#include "platform/core/listeners.h"
#include "platform/core/log.h"
#include "platform/core/per_world.h"
#include "platform/core/random.h"
#include "platform/core/registry.h"
#include "platform/core/routine.h"
#include "platform/core/scene_object.h"
#include "platform/core/service.h"

#include <any>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace plat {

struct WorldOptions {
    uint64_t seed = 1;
    std::string name = "world"; // for log lines of multi-peer runs
};

class World {
public:
    explicit World(WorldOptions opts = {});
    World(const World&) = delete;
    World& operator=(const World&) = delete;
    ~World();

    // The world being stepped (or built, or torn down); null outside any.
    [[nodiscard]] static World* current();
    // Makes a world current for a scope; worlds nest.
    class Scope {
    public:
        explicit Scope(World& w);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        World* prev_;
    };

    // One frame with a time step of dt seconds (real time; scaled by the time scale).
    void step(float dt);

    [[nodiscard]] const std::string& name() const { return opts_.name; }
    [[nodiscard]] Clock& clock() { return clock_; }
    [[nodiscard]] const Clock& clock() const { return clock_; }
    [[nodiscard]] float dt() const { return clock_.dt; }
    [[nodiscard]] float time() const { return clock_.time; }
    [[nodiscard]] Random& random() { return random_; }
    [[nodiscard]] Log& log() { return log_; }

    // Scene objects. A new object is placed in the scene at once, active, at the origin.
    SceneObject& create(std::string name, SceneObject* parent = nullptr);
    // A stored template's object: its components exist but get no call-backs.
    SceneObject& create_template_object(std::string name, SceneObject* parent = nullptr);
    // Copies an object and its children into the scene. The copy of `source` is named like it
    // plus "(Clone)"; references inside the copied hierarchy point at the copies.
    SceneObject* instantiate(const SceneObject& source, Vec3 position, Quat rotation,
                             SceneObject* parent = nullptr);
    // Keeps the source's local position and rotation under the new parent (or in the world).
    SceneObject* instantiate(const SceneObject& source, SceneObject* parent);
    // Removed at the end of the frame (or after `delay` seconds); handles then report it gone.
    void destroy(SceneObject* obj, float delay = 0);
    void destroy(Component* c);
    [[nodiscard]] const std::vector<SceneObject*>& roots() const {
        if (dead_roots_ > 0) compact_roots();
        return roots_;
    }
    // A root object by name, or a path "root/child/grandchild".
    [[nodiscard]] SceneObject* find(std::string_view path) const;
    [[nodiscard]] std::vector<SceneObject*> find_with_tag(std::string_view tag) const;
    // Every active, enabled component of a type in the scene.
    template <class T> [[nodiscard]] std::vector<T*> find_all() const;
    template <class T> [[nodiscard]] T* find_first() const;
    // The first of those the predicate takes; no list is made, so a per-frame look-up allocates nothing.
    template <class T, class P> [[nodiscard]] T* find_first(P&& take) const;
    // The scene's components whose type has a listener, in creation order (destroyed and disabled
    // ones included, and the tombs of some gone: check before calling).
    [[nodiscard]] const std::vector<Component*>& listening(Listens k) const {
        return listening_[static_cast<int>(k)];
    }

    // While a Building is alive, new components wait; at its end they get on_create and on_enable
    // in creation order (so they see the fields the loader or the copier set).
    class Building {
    public:
        explicit Building(World& w);
        ~Building();
        Building(const Building&) = delete;
        Building& operator=(const Building&) = delete;

    private:
        World& w_;
    };

    // Stored templates by resource path or name ("player", "items/AK", "bullet").
    void add_template(const std::string& path, SceneObject& root);
    // The stored template, loading it through the template loader the first time; null if none.
    SceneObject* load_template(const std::string& path);
    [[nodiscard]] SceneObject* find_template(const std::string& path) const;
    using TemplateLoader = std::function<SceneObject*(World&, const std::string& path)>;
    void set_template_loader(TemplateLoader l) { template_loader_ = std::move(l); }

    // Scenes by build index. A load asked for during a frame happens at its end.
    using SceneLoader = std::function<bool(World&, int index)>;
    void set_scene_loader(SceneLoader l) { scene_loader_ = std::move(l); }
    void load_scene(int index);
    bool load_scene_now(int index);
    [[nodiscard]] int scene_index() const { return scene_index_; }
    [[nodiscard]] int scene_loads() const { return scene_loads_; }
    // Tells the services that a scene was built (load_scene_now does, once the loader is done).
    void scene_built();

    // Routines and timers. Both belong to a component and end with it.
    RoutineId start_routine(Component& owner, Routine r);
    void stop_routine(RoutineId id);
    void stop_routines(const Component& owner);
    // Calls the owner's named operation (no arguments) after a delay, then every period if > 0.
    TimerId invoke(Component& owner, std::string op, float delay, float period = 0);
    void cancel_invoke(const Component& owner, std::string_view op = {});
    [[nodiscard]] bool is_invoking(const Component& owner, std::string_view op) const;
    // A function after a delay, then every period if > 0; ends with its owner if it has one.
    TimerId after(float delay, std::function<void()> fn, Component* owner = nullptr, float period = 0);
    void cancel_timer(TimerId id);

    // Platform modules of this world, made on first use.
    template <class T> T& service();
    template <class T> [[nodiscard]] T* find_service() const;

    // Storage for a static that resolves per world (see PerWorld): empty until first used.
    std::shared_ptr<void>& static_slot(const void* key) { return statics_[key]; }

    struct CopyMap; // a copy's sources and copies (copy.cpp)

private:
    // The objects' and components' side: they tell the world when they move, switch or arrive.
    friend class SceneObject;
    friend class Component;
    void refresh_active(SceneObject& root);
    void refresh_enabled(Component& c);
    void adopt_component(Component& c);
    void reparented(SceneObject* obj, bool was_root);
    // A number never given before in this world: marks each making of a cached world transform.
    uint64_t next_stamp() { return next_stamp_++; }

    struct RoutineSlot;
    struct Timer;
    void awaken(Component& c);
    void refresh_subtree(SceneObject& o, bool now_active);
    void set_component_state(Component& c, bool active);
    void resume_routines(WaitKind kind);
    void run_timers();
    TimerId add_timer(std::unique_ptr<Timer> t);
    void kill_timer(Timer& t);
    void sweep_timers();
    void sweep_routines();
    void flush_destroyed();
    void destroy_alone(std::vector<std::unique_ptr<Component>>& graveyard);
    std::vector<SceneObject*> doomed_tops();
    void destroy_now(SceneObject& obj, std::vector<std::unique_ptr<SceneObject>>& dead);
    void unload_scene();
    void remove_root(SceneObject* obj);
    void for_each_fixed_step(float dt);
    void enlist(Component& c);
    std::vector<Component*>& list(int i);
    void enter(int i, Component& c);
    void leave_lists(Component& c);
    void compact();
    void compact_roots() const;
    SceneObject* copy_into_scene(const SceneObject& source, SceneObject* parent, const Vec3* position,
                                 const Quat* rotation);
    SceneObject* copy_tree(const SceneObject& src, SceneObject* parent, bool as_template, CopyMap& map);

    WorldOptions opts_;
    Clock clock_;
    Random random_;
    Log log_;
    float fixed_acc_ = 0;

    // The lists below keep their order: what goes leaves a hole (a null object or root, the tomb
    // for a component) and a list is closed up only once a quarter of it is holes, so a flush costs
    // what it destroys. Loops skip holes; roots() closes up its list before showing it.
    std::vector<std::unique_ptr<SceneObject>> objects_; // scene and template objects
    size_t dead_objects_ = 0;
    uint64_t next_stamp_ = 1;
    mutable std::vector<SceneObject*> roots_; // scene roots in creation order
    mutable size_t dead_roots_ = 0;
    std::vector<Component*> live_; // scene components in creation order
    // Of those, the ones whose type overrides a per-frame call, and the ones with a listener.
    std::vector<Component*> fixed_updating_, updating_, late_updating_;
    std::array<std::vector<Component*>, kListenerKinds> listening_;
    // Stands in a component list where a destroyed one was: destroyed, never started, no type.
    Component tomb_;
    enum : int { list_live, list_fixed, list_update, list_late, list_listening };
    static constexpr int kLists = list_listening + kListenerKinds;
    std::array<size_t, kLists> tombs_{};
    // What destroy() was asked for since the last flush, so a flush looks at nothing else.
    std::vector<Ref<Component>> doomed_components_;
    std::vector<Ref<SceneObject>> doomed_objects_;
    // While components destroyed alone go, those destroyed meanwhile further on in live_ join them.
    std::vector<std::pair<uint32_t, Component*>>* alone_queue_ = nullptr;
    uint32_t alone_cursor_ = 0;
    uint32_t alone_limit_ = 0;
    std::vector<SceneObject*> order_; // destroy_now's subtrees, shared by nested calls
    bool unloading_ = false;
    std::vector<Component*> pending_start_;
    std::vector<Component*> building_;
    int building_depth_ = 0;
    bool destroy_pending_ = false;

    std::map<std::string, Ref<SceneObject>, std::less<>> templates_;
    TemplateLoader template_loader_;
    SceneLoader scene_loader_;
    int scene_index_ = -1;
    int scene_loads_ = 0;
    int requested_scene_ = -1;

    std::vector<std::unique_ptr<RoutineSlot>> routines_;
    // The same slots by id and by owner, so stopping one or an owner's is no scan of them all.
    std::unordered_map<RoutineId, RoutineSlot*> routine_ids_;
    std::unordered_multimap<const Component*, RoutineSlot*> routines_of_;
    RoutineId next_routine_ = 1;
    int routines_running_ = 0;
    // Each timer in a place of its own, so firing needs no copy of its name or function.
    std::vector<std::unique_ptr<Timer>> timers_;
    std::unordered_map<TimerId, Timer*> timer_ids_;
    std::unordered_multimap<const Component*, Timer*> timers_of_;
    bool timers_dead_ = false;
    int timers_running_ = 0;
    TimerId next_timer_ = 1;

    std::vector<std::pair<std::type_index, std::unique_ptr<Service>>> services_;
    std::unordered_map<const void*, std::shared_ptr<void>> statics_;
};

template <class T, class... A> T& SceneObject::add(A&&... args) {
    const ComponentType* t = &Registry::ensure<T>();
    auto c = std::make_unique<T>(std::forward<A>(args)...);
    T& ref = *c;
    add_component(std::move(c), t);
    return ref;
}

template <class T> std::vector<T*> World::find_all() const {
    std::vector<T*> out;
    for (Component* c : live_) {
        if (c->destroyed()) continue; // tombs too
        if (auto* t = detail::as<T>(c); t && c->active_and_enabled()) out.push_back(t);
    }
    return out;
}

template <class T> T* World::find_first() const {
    for (Component* c : live_) {
        if (c->destroyed()) continue;
        if (auto* t = detail::as<T>(c); t && c->active_and_enabled()) return t;
    }
    return nullptr;
}

template <class T, class P> T* World::find_first(P&& take) const {
    for (Component* c : live_) {
        if (c->destroyed()) continue;
        if (auto* t = detail::as<T>(c); t && c->active_and_enabled() && take(t)) return t;
    }
    return nullptr;
}

template <class T> T& World::service() {
    if (T* s = find_service<T>()) return *s;
    auto s = std::make_unique<T>(*this);
    T& ref = *s;
    services_.emplace_back(typeid(T), std::move(s));
    return ref;
}

template <class T> T* World::find_service() const {
    for (const auto& [t, s] : services_)
        if (t == typeid(T)) return static_cast<T*>(s.get());
    return nullptr;
}

} // namespace plat
