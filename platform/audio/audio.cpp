#include "platform/audio/audio.h"

#include "platform/core/log.h"
#include "platform/core/registry.h"
#include "platform/core/scene_object.h"
#include "platform/core/world.h"
#include "platform/render/camera.h"
#include "platform/render/screen.h"

#include <algorithm>
#include <cmath>

PLAT_COMPONENT_IN(plat, AudioSource)

namespace plat {

namespace {
float clamp_volume(float v) {
    // std::clamp would pass a NaN through, so a non-finite volume becomes silence; 1.7 becomes 1.
    return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f;
}
} // namespace

void AudioSource::on_enable() {
    if (play_on_awake) play();
}

void AudioSource::on_disable() {
    stop();
}

void AudioSource::play() {
    if (!active_and_enabled()) {
        world().log().write("audio source on " + object().name + " is not active: play ignored");
        return;
    }
    if (clip.empty()) {
        world().log().write("audio source on " + object().name + " has no clip: play ignored");
        return;
    }
    World& w = world();
    Audio& audio = w.service<Audio>();
    const double now = w.clock().unscaled_time;
    clip_end_ = loop ? INFINITY : now + audio.clip_length(clip.name);
    const AudioPlacement at = audio.place(*this);
    audio.record({clip.name, clamp_volume(volume), at.gain, at.pan, object().name, false, loop,
                  w.clock().frame, w.clock().unscaled_time});
    if (AudioOutput* out = audio.output()) {
        out->stop(this, false);
        out->play(clip.name, clamp_volume(volume) * at.gain * audio.master_volume(), at.pan, loop, this,
                  false);
        if (loop) audio.follow_volume(*this);
    }
}

void AudioSource::stop() {
    // Both ends are reset before the output is looked up, so is_playing turns false even when
    // there is no service or output.
    clip_end_ = -1;
    one_shot_end_ = -1;
    // During teardown the service may be gone already: then nothing is sounding either.
    if (World* w = object_ptr() ? &world() : nullptr)
        if (Audio* a = w->find_service<Audio>(); a && a->output()) a->output()->stop(this, true);
}

void AudioSource::play_one_shot(const Sound& s, float volume_scale) {
    if (!active_and_enabled()) {
        world().log().write("audio source on " + object().name + " is not active: one-shot " + s.name +
                            " ignored");
        return;
    }
    if (s.empty()) {
        world().log().write("audio source on " + object().name + ": one-shot without a clip ignored");
        return;
    }
    World& w = world();
    Audio& audio = w.service<Audio>();
    const double now = w.clock().unscaled_time;
    one_shot_end_ = std::max(one_shot_end_, now + audio.clip_length(s.name));
    const float v = clamp_volume(volume * volume_scale);
    const AudioPlacement at = audio.place(*this);
    audio.record(
        {s.name, v, at.gain, at.pan, object().name, true, false, w.clock().frame, w.clock().unscaled_time});
    if (AudioOutput* out = audio.output())
        out->play(s.name, v * at.gain * audio.master_volume(), at.pan, false, this, true);
}

bool AudioSource::is_playing() const {
    if (!object_ptr()) return false;
    const double now = world().clock().unscaled_time;
    return now < clip_end_ || now < one_shot_end_;
}

void Audio::set_clip_length(const std::string& clip, float seconds) {
    if (!(seconds >= 0) || !std::isfinite(seconds)) {
        world().log().write("sound " + clip + ": length " + std::to_string(seconds) +
                            " is not usable, kept as before");
        return;
    }
    lengths_[clip] = seconds;
}

float Audio::clip_length(std::string_view clip) const {
    auto it = lengths_.find(clip);
    return it == lengths_.end() ? default_clip_length : it->second;
}

int Audio::count(std::string_view clip) const {
    return static_cast<int>(
        std::count_if(plays_.begin(), plays_.end(), [&](const AudioPlay& p) { return p.clip == clip; }));
}

void Audio::follow_volume(AudioSource& s) {
    for (const auto& [life, src] : followed_)
        if (src == &s && !life.expired()) return;
    followed_.emplace_back(s.life(), &s);
}

void Audio::frame_end() {
    if (!output_) return;
    std::erase_if(followed_, [&](const auto& f) {
        if (f.first.expired()) {
            output_->stop(f.second, true); // a key only: a looping source that is gone falls silent
            return true;
        }
        if (!f.second->is_playing()) return true;
        const AudioPlacement at = place(*f.second);
        output_->set_volume(f.second, clamp_volume(f.second->volume) * at.gain * master_, at.pan);
        return false;
    });
}

AudioPlacement Audio::place(const AudioSource& s) const {
    if (!s.spatial) return {};
    const Camera* cam = world().service<Screen>().main_camera();
    if (!cam) return {};
    const SceneObject& ear = cam->object();
    const Vec3 to = s.object().position() - ear.position();
    const float d = to.length();
    if (!std::isfinite(d)) return {0, 0};
    const float near = std::max(s.min_distance, 1e-3f);
    AudioPlacement p;
    if (d > s.max_distance)
        p.gain = 0;
    else if (d > near)
        p.gain = near / d;
    // Straight ahead, behind or on top of the ear: both sides alike.
    if (d > 1e-4f) p.pan = std::clamp(dot(to / d, ear.right()), -1.0f, 1.0f);
    return p;
}

void Audio::set_master_volume(float v) {
    master_ = clamp_volume(v);
}

void Audio::record(AudioPlay p) {
    // Drops the older half at once, so the costly shift is rare: at 10000 entries 5000 go, and the
    // new one makes 5001. A limit of 0 keeps everything.
    if (limit > 0 && plays_.size() >= limit)
        plays_.erase(plays_.begin(), plays_.begin() + static_cast<long>(plays_.size() / 2));
    plays_.push_back(std::move(p));
}

} // namespace plat
