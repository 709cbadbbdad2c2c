// A room of hub peers plays a seeded random schedule of takes, drops, trades by drop, money grabs,
// late joins and hosts dropping out. After every step every peer agrees on what lies where, each thing taken
// went to one player, and nothing was made or lost on the way. The seed is printed; HOLDOUT_ITEM_SEED sets it
// (and HOLDOUT_ITEM_STEPS the number of steps) to repeat a failure.
#include "tests/world/yard.h"

#include "items/p_equipment.h"
#include "platform/json/json.h"
#include "platform/net/hub.h"
#include "platform/ui/widgets.h"
#include "world/dropped_item.h"
#include "world/interactable_display.h"
#include "world/item_interactable.h"
#include "world/money_mng.h"
#include "world/pickup_ui_button.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <string>

using namespace world_test;
using plat::SceneObject;
using plat::Vec3;
using plat::World;

namespace {

uint64_t from_env(const char* name, uint64_t fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::strtoull(v, nullptr, 10) : fallback;
}

// Each kind a player holds, in units: one per entry, a stack by its tens.
using Held = std::map<std::string, int>;

Held held(const Peer& p) {
    Held h;
    for (const item_list* l : {&p.inv().inven_weapon, &p.inv().inven_wearable})
        for (const item_ptr& i : *l) ++h[i->name];
    for (const item_ptr& i : p.inv().inven_stable) h[i->name] += i->quantity / 10;
    return h;
}

struct Drop {
    std::string name;
    Vec3 at;
    bool resting = false;
    plat::Quat turn;
};

// The networked drops a peer has, by network id.
std::map<int, Drop> drops(const Peer& p) {
    std::map<int, Drop> out;
    for (dropped_item* d : p.world().find_all<dropped_item>()) {
        if (d->object().is_destroyed() || !d->networked()) continue;
        out[d->get<plat::NetIdentity>()->id] = {d->get<item_interactable>()->name, d->object().position(),
                                                d->resting(), d->object().rotation()};
    }
    return out;
}

struct Snapshot {
    std::map<std::string, Held> held; // by peer
    std::map<std::string, int> coins;
    std::map<int, Drop> drops; // the host's
    std::vector<bool> emptied; // the host's record
    std::vector<int> items;
    std::set<int> money_taken;
};

class Schedule {
public:
    explicit Schedule(uint64_t seed) : rng_(seed) {
        // A grid of points 5 apart; some hold what the level says, the others draw.
        const char* kinds[] = {"Cap", pistol, "", "9mm", "", money, "Boots", "", "Knife", ""};
        for (int i = 0; i < 30; ++i) {
            o_.points.push_back(
                {-12.5f + 5.0f * static_cast<float>(i % 6), 0.3f, 2.0f + 5.0f * static_cast<float>(i / 6)});
            o_.record.emplace_back(kinds[i % 10]);
        }
        o_.money = {{3, 0.3f, -6}, {-3, 0.3f, -6}, {0, 0.3f, -12}};
        o_.cap = 6;
        // The second touch of a thing comes before the host's answer to the first.
        for (const char* name : {"host", "guest 1", "guest 2"}) join(name);
    }

    void step() {
        const Snapshot before = snapshot();
        dropped_.clear();
        const int roll = pick(100);
        if (roll < 55)
            rush();
        else if (roll < 80)
            drop_something();
        else if (roll < 84 && room_.peers.size() < 4)
            join("late " + std::to_string(++joined_));
        else if (roll < 86 && room_.peers.size() >= 3)
            host_leaves();
        else
            wander();
        room_.frames(8);
        check(before);
    }

    // Long enough for every drop in the air to land and its place to reach every peer.
    void settle() {
        room_.frames(240);
        const std::map<int, Drop> host = drops(*room_.peers[0]);
        for (auto& p : room_.peers)
            for (const auto& [id, d] : drops(*p)) {
                EXPECT_TRUE(d.resting) << p->world().name() << ": " << d.name << " " << id << " still falls";
                if (host.count(id)) {
                    EXPECT_LT((d.at - host.at(id).at).length(), 1e-4f) << p->world().name();
                }
            }
    }

    [[nodiscard]] bool failed() const { return ::testing::Test::HasFailure(); }
    std::string last; // what the last step did

private:
    Room room_;
    Options o_;
    std::mt19937_64 rng_;
    std::map<std::string, int> dropped_;      // units the step's drops took out of inventories, by kind
    std::vector<std::unique_ptr<Peer>> gone_; // hosts that dropped out, no longer stepped
    int joined_ = 0;

    int pick(int n) { return static_cast<int>(std::uniform_int_distribution<int>(0, n - 1)(rng_)); }
    Peer& any_peer() { return *room_.peers[static_cast<size_t>(pick(static_cast<int>(room_.peers.size())))]; }

    void join(const std::string& name) {
        Peer& p = room_.join(name, o_);
        room_.hub.set_delay(p.world(), 20);
        room_.frames(2);
        p.spawn({static_cast<float>(pick(20) - 10), 0, -20});
        room_.frames(6);
        last = name + " joins";
    }

    // The host's connection is cut, as when its game dies: the next peer hosts, the drops stay,
    // and what the host carried leaves with it.
    void host_leaves() {
        room_.hub.drop(room_.peers[0]->world());
        gone_.push_back(std::move(room_.peers[0]));
        room_.peers.erase(room_.peers.begin());
        room_.frames(6);
        EXPECT_TRUE(room_.peers[0]->net().is_host()) << room_.peers[0]->world().name();
        last = gone_.back()->world().name() + " drops out, " + room_.peers[0]->world().name() + " hosts";
    }

    // One to three players go for the same thing in the same frame and take it from the loot list.
    void rush() {
        std::vector<Vec3> targets;
        const Peer& host = *room_.peers[0];
        for (size_t i = 0; i < o_.points.size(); ++i)
            if (!host.spawner().wrap.spawned[i]) targets.push_back(o_.points[i]);
        for (const auto& [id, d] : drops(host)) targets.push_back(d.at);
        for (size_t i = 0; i < o_.money.size(); ++i)
            if (!host.world().find("game_manager")->get<money_mng>()->taken(static_cast<int>(i)))
                targets.push_back(o_.money[i]);
        if (targets.empty()) return wander();
        const Vec3 at = targets[static_cast<size_t>(pick(static_cast<int>(targets.size())))];
        std::vector<Peer*> who;
        const int n = 1 + pick(3);
        for (int i = 0; i < n; ++i) {
            Peer* p = &any_peer();
            if (std::find(who.begin(), who.end(), p) == who.end()) who.push_back(p);
        }
        for (Peer* p : who) p->walk_to(at + Vec3{0, 0, -1});
        room_.frames(3);
        last = "rush to " + std::to_string(at.x) + "," + std::to_string(at.z) + " by";
        for (Peer* p : who) {
            last += " " + p->world().name();
            World::Scope scope(p->world());
            // The row of what lies nearest the target: all of them go for the same thing.
            pickup_ui_button* best = nullptr;
            float nearest = 0;
            for (const auto& row : interactable_display::ins->displays) {
                if (!row->active_self()) continue;
                auto* b = row->get<pickup_ui_button>();
                const float d = b->a ? (b->a->object().position() - at).length() : 1e9f;
                if (!best || d < nearest) best = b, nearest = d;
            }
            if (best) best->take();
        }
    }

    // A player drops one thing it carries, taking it off first as the inventory screen does.
    void drop_something() {
        Peer& p = any_peer();
        World::Scope scope(p.world());
        item_list all;
        for (const item_list* l : {&p.inv().inven_weapon, &p.inv().inven_wearable, &p.inv().inven_stable})
            all.insert(all.end(), l->begin(), l->end());
        if (all.empty()) return wander();
        const item_ptr it = all[static_cast<size_t>(pick(static_cast<int>(all.size())))];
        const Held before = held(p);
        if (it->isequipped) p.me->get<p_equipment>()->unequip(it->type);
        p.inv().dropitem(it->universalid);
        const Held after = held(p);
        dropped_[it->name] += before.at(it->name) - (after.count(it->name) ? after.at(it->name) : 0);
        last = p.world().name() + " drops " + it->name;
    }

    void wander() {
        Peer& p = any_peer();
        p.walk_to({static_cast<float>(pick(30) - 15), 0, static_cast<float>(pick(40) - 20)});
        last = p.world().name() + " wanders";
    }

    Snapshot snapshot() const {
        Snapshot s;
        for (const auto& p : room_.peers) {
            s.held[p->world().name()] = held(*p);
            s.coins[p->world().name()] = p->world().find("game_manager")->get<g_mang>()->coins;
        }
        const Peer& host = *room_.peers[0];
        s.drops = drops(host);
        s.emptied = host.spawner().wrap.spawned;
        s.items = host.spawner().wrap.points_and_itemid;
        const money_mng& m = *host.world().find("game_manager")->get<money_mng>();
        for (size_t i = 0; i < o_.money.size(); ++i)
            if (m.taken(static_cast<int>(i))) s.money_taken.insert(static_cast<int>(i));
        return s;
    }

    void check(const Snapshot& before) {
        const Peer& host = *room_.peers[0];
        const std::string record = plat::json::write(host.spawner().wrap);
        const std::map<int, Drop> lying = drops(host);
        for (const auto& p : room_.peers) {
            const std::string& name = p->world().name();
            // What lies, and the record of the points, are the host's on every peer.
            EXPECT_EQ(plat::json::write(p->spawner().wrap), record) << name;
            const std::map<int, Drop> here = drops(*p);
            EXPECT_EQ(here.size(), lying.size()) << name;
            for (const auto& [id, d] : here) {
                if (!lying.count(id)) {
                    ADD_FAILURE() << name << " has drop " << id << " (" << d.name << ") the host has not";
                    continue;
                }
                EXPECT_EQ(d.name, lying.at(id).name) << name;
                // Where both have seen it come to rest it lies in the same place.
                if (d.resting && lying.at(id).resting) {
                    EXPECT_LT((d.at - lying.at(id).at).length(), 1e-4f) << name << ": " << d.name;
                }
            }
            const money_mng& m = *p->world().find("game_manager")->get<money_mng>();
            const money_mng& hm = *host.world().find("game_manager")->get<money_mng>();
            for (size_t i = 0; i < o_.money.size(); ++i)
                EXPECT_EQ(m.taken(static_cast<int>(i)), hm.taken(static_cast<int>(i)))
                    << name << ": money " << i;
            for (size_t i = 0; i < o_.money.size(); ++i)
                EXPECT_EQ(p->world().find("Money " + std::to_string(i))->active_self(),
                          !m.taken(static_cast<int>(i)))
                    << name;
            // Only a player's own peer holds its inventory; what it wears, it carries.
            for (const p_items* inv : p->world().find_all<p_items>()) {
                if (inv->object().is_destroyed() || &inv->object() == p->me ||
                    !inv->object().get<p_equipment>())
                    continue;
                EXPECT_TRUE(inv->inven_weapon.empty() && inv->inven_wearable.empty() &&
                            inv->inven_stable.empty())
                    << name << " holds an inventory for " << inv->object().name;
            }
            const p_equipment& eq = *p->me->get<p_equipment>();
            for (const item_ptr& worn :
                 {eq.headslot, eq.topslot, eq.use_slot, eq.bottom_slot, eq.foot_slot, eq.armor_slot}) {
                if (!worn || worn->name.empty() || worn->name.starts_with("none")) continue;
                const item_list& l =
                    worn->type == itemtype::weapon ? p->inv().inven_weapon : p->inv().inven_wearable;
                EXPECT_NE(std::find(l.begin(), l.end(), worn), l.end())
                    << name << " wears " << worn->name << " it does not carry";
            }
        }

        // Every thing taken went to one player, and nothing else came or went.
        std::map<std::string, int> expected = {};
        for (const auto& [k, n] : dropped_) expected[k] -= n;
        int paid = 0;
        for (size_t i = 0; i < before.emptied.size(); ++i) {
            if (before.emptied[i] || !host.spawner().wrap.spawned[i]) continue;
            const item& it =
                *host.spawner().allitems[static_cast<size_t>(host.spawner().wrap.points_and_itemid[i])];
            const std::string& kind = it.name;
            if (it.type == itemtype::backpack || it.type == itemtype::equipment)
                continue; // no list keeps them
            if (kind == money)
                ++paid; // collected on contact
            else
                ++expected[kind];
        }
        std::map<std::string, int> appeared;
        for (const auto& [id, d] : lying)
            if (!before.drops.count(id)) ++appeared[d.name];
        for (const auto& [id, d] : before.drops)
            if (!lying.count(id)) ++expected[d.name];
        for (const auto& [k, n] : dropped_)
            if (n > 0) {
                EXPECT_EQ(appeared[k], 1) << "the drop of " << k << " lies once";
            }
        for (const auto& [k, n] : appeared)
            EXPECT_EQ(dropped_.count(k) ? 1 : 0, n) << k << " appeared without a drop";
        const money_mng& m = *host.world().find("game_manager")->get<money_mng>();
        for (size_t i = 0; i < o_.money.size(); ++i)
            if (m.taken(static_cast<int>(i)) && !before.money_taken.count(static_cast<int>(i))) ++paid;

        std::map<std::string, int> gained;
        int coins = 0;
        for (const auto& p : room_.peers) {
            const std::string& name = p->world().name();
            if (!before.held.count(name)) continue; // joined this step, with nothing
            const Held now = held(*p);
            for (const auto& [k, n] : now) gained[k] += n;
            for (const auto& [k, n] : before.held.at(name)) gained[k] -= n;
            coins += p->world().find("game_manager")->get<g_mang>()->coins - before.coins.at(name);
        }
        for (auto& [k, n] : expected)
            if (!gained.count(k)) gained[k] = 0;
        for (auto& [k, n] : gained) EXPECT_EQ(n, expected.count(k) ? expected.at(k) : 0) << "units of " << k;
        // Each collection pays the manager's 10 and the HUD's 100.
        EXPECT_EQ(coins, 110 * paid) << "coins";
    }
};

} // namespace

TEST(ItemAgreement, EveryPeerAgreesOnEveryItemThroughARandomSchedule) {
    const uint64_t seed = from_env("HOLDOUT_ITEM_SEED", 20270102);
    const uint64_t steps = from_env("HOLDOUT_ITEM_STEPS", 2000);
    std::printf("item agreement: seed %llu, %llu steps (HOLDOUT_ITEM_SEED, HOLDOUT_ITEM_STEPS)\n",
                static_cast<unsigned long long>(seed), static_cast<unsigned long long>(steps));
    Schedule s(seed);
    for (uint64_t i = 0; i < steps; ++i) {
        s.step();
        if (s.failed()) {
            ADD_FAILURE() << "seed " << seed << ", step " << i << ": " << s.last;
            return;
        }
    }
    s.settle();
    EXPECT_FALSE(s.failed()) << "seed " << seed;
}
