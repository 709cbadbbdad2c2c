// Bone poses of the animator: the clips' keyed tracks sampled at the layers' times and laid over the
// bones' rest poses (see the top of animator.h).
#include "platform/anim/animator.h"

#include "platform/core/log.h"
#include "platform/core/scene_object.h"
#include "platform/physics/rigidbody.h"

#include <algorithm>
#include <cmath>

namespace plat {

namespace {

float qdot(Quat a, Quat b) {
    return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
}

SceneObject* find_below(SceneObject& root, std::string_view name) {
    for (SceneObject* c : root.children()) {
        if (c->name == name) return c;
        if (SceneObject* d = find_below(*c, name)) return d;
    }
    return nullptr;
}

struct Sample {
    Quat rotation;
    Vec3 offset;
};

Sample sample(const AnimTrack& t, float time, float length, bool loop) {
    const std::vector<AnimKey>& k = t.keys;
    if (k.size() == 1 || (time <= k.front().time && !loop)) return {k.front().rotation, k.front().offset};
    // The key at or before `time`; before the first key of a loop, the last one.
    size_t i = 0;
    while (i + 1 < k.size() && k[i + 1].time <= time) ++i;
    const bool before_first = time < k.front().time;
    if (!loop && i + 1 == k.size()) return {k.back().rotation, k.back().offset};
    const AnimKey& a = before_first ? k.back() : k[i];
    const AnimKey& b = before_first || i + 1 == k.size() ? k.front() : k[i + 1];
    float from = a.time, to = b.time, at = time;
    if (to <= from) { // wrapping from the last key to the first
        to += length;
        if (at < from) at += length;
    }
    const float f = to > from ? std::clamp((at - from) / (to - from), 0.0f, 1.0f) : 0.0f;
    return {slerp(a.rotation, b.rotation, f), lerp(a.offset, b.offset, f)};
}

} // namespace

AnimClip& AnimClip::key(const std::string& bone, float time, Quat rotation, Vec3 offset) {
    auto it = std::find_if(bones.begin(), bones.end(), [&](const AnimTrack& t) { return t.bone == bone; });
    if (it == bones.end()) {
        bones.push_back({bone, {}, -1});
        it = bones.end() - 1;
    }
    it->keys.push_back({time, rotation, offset});
    return *this;
}

void Animator::find_bones() {
    bones_found_for_ = clips.size();
    // Bones found before keep the rest pose they had then: they may be posed by now.
    const std::vector<Bone> before = std::move(bones_);
    bones_.clear();
    SceneObject& root = skeleton ? *skeleton.get() : object();
    std::vector<std::string> names;
    for (AnimClip& c : clips) {
        for (AnimTrack& t : c.bones) {
            t.index = -1;
            if (t.keys.empty()) continue;
            std::stable_sort(t.keys.begin(), t.keys.end(),
                             [](const AnimKey& a, const AnimKey& b) { return a.time < b.time; });
            auto at = std::find(names.begin(), names.end(), t.bone);
            if (at != names.end()) {
                t.index = static_cast<int>(at - names.begin());
                continue;
            }
            SceneObject* b = find_below(root, t.bone);
            if (!b) {
                warn("bone:" + t.bone, "clip " + c.name + " moves bone " + t.bone + ", which is not there");
                continue;
            }
            t.index = static_cast<int>(names.size());
            names.push_back(t.bone);
            Bone bone;
            bone.object = Ref<SceneObject>(b);
            bone.rest_rotation = b->local_rotation;
            bone.rest_position = b->local_position;
            for (const Bone& old : before)
                if (old.object.get() == b)
                    bone.rest_rotation = old.rest_rotation, bone.rest_position = old.rest_position;
            bones_.push_back(bone);
        }
    }
}

void Animator::add_state_pose(const AnimState& s, float time, float weight) {
    if (weight <= 0) return;
    const Mix m = mix(s);
    for (int i = 0; i < m.n; ++i) {
        const AnimClip* c = m.clip[i];
        const float w = m.weight[i] * weight;
        if (!c || w <= 0 || c->bones.empty()) continue;
        const float len = std::max(c->length, 1e-4f);
        const float t = m.loop ? (time - std::floor(time)) * len : std::clamp(time, 0.0f, 1.0f) * len;
        for (const AnimTrack& tr : c->bones) {
            if (tr.index < 0) continue;
            Bone& b = bones_[static_cast<size_t>(tr.index)];
            Sample p = sample(tr, t, len, c->loop);
            if (b.weight > 0 && qdot(b.sum, p.rotation) < 0)
                p.rotation = {-p.rotation.x, -p.rotation.y, -p.rotation.z, -p.rotation.w};
            b.sum = {b.sum.x + p.rotation.x * w, b.sum.y + p.rotation.y * w, b.sum.z + p.rotation.z * w,
                     b.sum.w + p.rotation.w * w};
            b.offset_sum += p.offset * w;
            b.weight += w;
        }
    }
}

void Animator::pose_bones() {
    if (bones_found_for_ != clips.size()) find_bones(); // clips added in code are taken up
    if (bones_.empty()) return;
    for (Bone& b : bones_) b.pose = Quat::identity(), b.offset = Vec3::zero();
    for (size_t li = 0; li < layers.size(); ++li) {
        const AnimLayer& l = layers[li];
        const float lw = li == 0 ? 1.0f : (std::isfinite(l.weight) ? clamp01(l.weight) : 0.0f);
        const int n = static_cast<int>(l.states.size());
        if (lw <= 0 || l.current < 0 || l.current >= n) continue;
        for (Bone& b : bones_) b.sum = {0, 0, 0, 0}, b.offset_sum = Vec3::zero(), b.weight = 0;
        float w = 1;
        if (l.previous >= 0 && l.previous < n) {
            w = l.fade_duration > 0 ? clamp01(l.fade / l.fade_duration) : 1.0f;
            add_state_pose(l.states[static_cast<size_t>(l.previous)], l.previous_time, 1 - w);
        }
        add_state_pose(l.states[static_cast<size_t>(l.current)], l.time, w);
        for (Bone& b : bones_) {
            if (b.weight <= 0) continue;
            const float len = std::sqrt(qdot(b.sum, b.sum));
            if (!(len > 1e-6f)) continue;
            const Quat q{b.sum.x / len, b.sum.y / len, b.sum.z / len, b.sum.w / len};
            const float cover = std::min(1.0f, b.weight) * lw;
            b.pose = slerp(b.pose, q, cover);
            b.offset = lerp(b.offset, b.offset_sum / b.weight, cover);
        }
    }
    for (const Bone& b : bones_) {
        SceneObject* o = b.object.get();
        if (!o) continue;
        if (const Rigidbody* r = o->get<Rigidbody>(); r && r->enabled() && !r->is_kinematic) continue;
        o->local_rotation = b.rest_rotation * b.pose;
        o->local_position = b.rest_position + b.offset;
    }
}

void Animator::place_attachments() {
    for (AnimAttachment& a : attachments) {
        SceneObject* o = a.object.get();
        if (!o) continue;
        SceneObject* b = a.found.get();
        if (!b) {
            b = find_below(skeleton ? *skeleton.get() : object(), a.bone);
            if (!b) {
                warn("attach:" + a.bone, "no bone " + a.bone + " to keep " + o->name + " on");
                continue;
            }
            a.found = Ref<SceneObject>(b);
        }
        o->set_position(b->transform_point(a.position));
        o->set_rotation(b->rotation() * a.rotation);
    }
}

} // namespace plat
