#include "flow/p_nets_sync.h"

#include "combat/stats.h"
#include "flow/g_currentgame.h"
#include "flow/g_mang.h"
#include "flow/p_score.h"
#include "platform/core/world.h"
#include "platform/json/json.h"
#include "platform/net/net.h"
#include "player/p_lookat.h"

#include <cmath>

PLAT_COMPONENT(p_nets_sync)

namespace {
bool within(float v, float limit) {
    // The finite test comes with the range test, so a member left at its not-a-number start is
    // refused like one out of range.
    return std::isfinite(v) && std::fabs(v) <= limit;
}
bool within(plat::Vec3 v, float limit) {
    return within(v.x, limit) && within(v.y, limit) && within(v.z, limit);
}

// Component-wise, unclamped, along the shorter way, normalised.
plat::Quat lerp_unclamped(plat::Quat a, plat::Quat b, float t) {
    // A quaternion and its negative are the same rotation; a negative dot product means the other
    // sign is nearer.
    if (a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w < 0) b = {-b.x, -b.y, -b.z, -b.w};
    const plat::Quat q{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t,
                       a.w + (b.w - a.w) * t};
    const float n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    return n > 1e-6f && std::isfinite(n) ? plat::Quat{q.x / n, q.y / n, q.z / n, q.w / n} : b;
}

// What makes a record no character's, or an empty text when it is one.
std::string fault_of(const stream_player& r) {
    using s = p_nets_sync;
    if (!within(r.pos, s::max_coordinate)) return "no position or one out of range";
    if (!within(r.rot, s::max_coordinate)) return "no rotation or one out of range";
    if (!within(r.look_at, s::max_coordinate)) return "an aim offset out of range";
    if (!within(r.hi, s::max_input) || !within(r.vi, s::max_input))
        return "no movement input or one out of range";
    if (!within(r.health, s::max_health)) return "no health or one out of range";
    if (r.kills < 0 || r.kills > s::max_count || r.deaths < 0 || r.deaths > s::max_count)
        return "no kills and deaths or counts out of range";
    return {};
}
} // namespace

void p_nets_sync::operations(plat::Ops<p_nets_sync>& o) {
    o("setposition", &p_nets_sync::setposition);
}

void p_nets_sync::on_update() {
    if (object().tag == "Player") {
        write_record();
    } else {
        if (data_str.empty()) return; // nothing to follow yet
        // A text is read once, when it is new; the copy eases toward what it said every frame.
        if (data_str != read_) {
            // Noted before the attempt, so a text that fails is not parsed again on each frame;
            // the copy holds still until a different one arrives.
            read_ = data_str;
            readable_ = read_record();
        }
        if (!readable_) return;
        apply_record();
    }
    // With frames of 0.02 s the factor is 0.16: from 0, strafing gives 0.32, 0.59, 0.81 and passes
    // 1 in the fourth frame. The weight is not held to 0..1 here and goes on toward 2.
    const float target = player_data.strafing ? 2.0f : -2.0f;
    layer_weight = plat::lerp(layer_weight, target, 8 * world().dt());
    if (plat::Animator* a = anim.get()) a->set_layer_weight(1, layer_weight);
}

// Absent components give plain values instead of the unset marks, since fault_of on the receiving
// side would refuse the whole record for one of those.
void p_nets_sync::write_record() {
    plat::SceneObject& o = object();
    stream_player& r = player_data;
    r.name = player_name;
    r.pos = o.position();
    r.rot = o.euler_angles();
    const p_lookat* look = get<p_lookat>();
    r.look_at = look ? look->sensitive_offset : plat::Vec3{};
    const plat::Animator* a = anim.get();
    r.hi = a ? a->get_float("InputHorizontal") : 0;
    r.vi = a ? a->get_float("InputVertical") : 0;
    r.grounded = a ? a->get_bool("IsGrounded") : true;
    r.strafing = a ? a->get_bool("IsStrafing") : false;
    const stats* st = get<stats>();
    r.health = st ? st->health : 0;
    const p_score* score = get<p_score>();
    r.kills = score ? score->kill : 0;
    r.deaths = score ? score->death : 0;
}

bool p_nets_sync::read_record() {
    // Into the record before last, afresh but for the name's storage.
    stream_player& r = incoming_;
    std::string name = std::move(r.name);
    r = stream_player{};
    name.clear();
    r.name = std::move(name);
    std::string error;
    if (!plat::json::read(data_str, r, &error)) {
        // read_ already stops repeats in a row; this also covers a refused text that comes back
        // after a good one.
        if (refused_ != data_str)
            plat::log("p_nets_sync on " + object().name + ": unreadable record (" + error + "); dropped");
        refused_ = data_str;
        return false;
    }
    if (const std::string fault = fault_of(r); !fault.empty()) {
        if (refused_ != data_str)
            plat::log("p_nets_sync on " + object().name + ": a record with " + fault + "; dropped");
        refused_ = data_str;
        return false;
    }
    // Reached only by a record that passed, so player_data never holds a half-read one; the old
    // record becomes the next one's storage.
    std::swap(player_data, r);
    return true;
}

void p_nets_sync::apply_record() {
    plat::SceneObject& o = object();
    const stream_player& r = player_data;
    const float dt = world().dt();
    // The first record places the character at once instead of letting it glide in from where it
    // was created. The name is taken only here.
    if (!synced_at_start) {
        player_name = r.name;
        o.set_position(r.pos);
        o.set_euler_angles(r.rot);
        synced_at_start = true;
    } else {
        // The factor is a share of the remaining way: with sm at 10 and frames of 0.02 s, a fifth
        // per frame. With sm at 0 the position stays where the first record put it.
        o.set_position(plat::lerp_unclamped(o.position(), r.pos, sm * dt));
        o.set_rotation(lerp_unclamped(o.rotation(), plat::Quat::euler(r.rot), 8 * dt));
        if (p_lookat* look = get<p_lookat>()) look->sensitive_offset = r.look_at;
        if (p_score* score = get<p_score>()) {
            score->kill = r.kills;
            score->death = r.deaths;
        }
    }
    if (plat::Animator* a = anim.get()) {
        a->set_bool("IsStrafing", r.strafing);
        a->set_float("InputVertical", r.vi);
        a->set_bool("IsGrounded", r.grounded);
        a->set_float("InputHorizontal", r.hi);
    }
    if (stats* st = get<stats>()) st->owner_health(r.health);
}

void p_nets_sync::on_stream(plat::NetStream& s) {
    if (s.writing()) {
        // Made when it goes out, not every frame. The record is brought up to date first: a
        // character made after this frame's updates has not written it yet.
        if (object().tag == "Player") write_record();
        data_str = plat::json::write(player_data);
        s.write(data_str);
        return;
    }
    s.read(data_str); // over the last text's storage; left as it was when the stream is wrong
}

void p_nets_sync::setposition() {
    g_mang* gm = g_mang::instance();
    if (object().tag == "Player" && gm && !gm->spawns.empty()) {
        const int a = world().random().range(0, static_cast<int>(gm->spawns.size()));
        if (const plat::SceneObject* point = gm->spawns[static_cast<size_t>(a)].get()) {
            object().set_position(point->position());
            object().set_rotation(point->rotation());
        }
    }
    if (g_players_mng* pm = g_players_mng::ins.get()) {
        // The check keeps a character already counted as alive from being added again.
        if (!pm->is_alive(&object())) pm->ALIVE_players.emplace_back(&object());
    }
}
