// Audio sources, and the world's record of what sounded.
//
// Headless, nothing reaches a speaker: every play is recorded by the Audio service so tests can see
// what sounded, and a source counts as playing for its clip's length. Clip lengths come from a
// table of the Audio service (set_clip_length); an unlisted clip lasts default_clip_length.
// Playback runs on real (unscaled) time, as sound does.
//
// A spatial source is heard from the listener, the main camera: its gain falls with distance (whole
// within min_distance, min_distance / distance beyond, silent past max_distance) and it pans toward
// the side it is on. Other sources (music, the screens' clicks) sound the same everywhere. Every
// play is scaled by the master volume.
#pragma once

#include "platform/core/component.h"
#include "platform/core/fields.h"
#include "platform/core/service.h"

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

class AudioSource : public Component {
public:
    Sound clip;
    float volume = 1; // 0..1; plays take the volume at the moment they start
    bool loop = false;
    bool play_on_awake = false;
    bool spatial = false;
    float min_distance = 2;  // heard whole this close
    float max_distance = 60; // silent beyond

    void describe(Fields& f) override {
        f("clip", clip)("volume", volume)("loop", loop)("play_on_awake", play_on_awake);
        f("spatial", spatial)("min_distance", min_distance)("max_distance", max_distance);
    }
    void on_enable() override;
    void on_disable() override;

    // Starts `clip` from its beginning, replacing what the source itself was playing.
    void play();
    void stop(); // the source's own clip and every one-shot
    // Plays a clip over whatever is playing, at volume × volume_scale.
    void play_one_shot(const Sound& s, float volume_scale = 1);
    // The source's own clip or a one-shot is still sounding.
    [[nodiscard]] bool is_playing() const;

private:
    double clip_end_ = -1;     // unscaled time the own clip ends; -1 when stopped
    double one_shot_end_ = -1; // latest end of the one-shots
};

// How a source is heard from the listener: gain 0..1, pan -1 (left) .. 1 (right).
struct AudioPlacement {
    float gain = 1;
    float pan = 0;
};

// Where plays sound besides the record: the desktop's speaker (platform/audio/speaker.h). A play is
// keyed by its source so the source can stop it or change its volume.
class AudioOutput {
public:
    virtual ~AudioOutput() = default;
    // volume: everything but the pan applied (source, distance, master).
    virtual void play(const std::string& clip, float volume, float pan, bool loop, const void* source,
                      bool one_shot) = 0;
    // The source's own clip; with one_shots, its one-shots too.
    virtual void stop(const void* source, bool one_shots) = 0;
    virtual void set_volume(const void* source, float volume, float pan) = 0;
};

// One play, as recorded.
struct AudioPlay {
    std::string clip;
    float volume = 1;   // the source's, before placement and master volume
    float gain = 1;     // of the distance
    float pan = 0;      // -1 left .. 1 right
    std::string object; // name of the source's scene object
    bool one_shot = false;
    bool loop = false;
    long frame = 0;
    float time = 0; // unscaled seconds since start
};

class Audio : public Service {
public:
    explicit Audio(World& w) : Service(w) {}

    void set_clip_length(const std::string& clip, float seconds);
    [[nodiscard]] float clip_length(std::string_view clip) const;
    float default_clip_length = 1;

    // What sounded, oldest first; the oldest entries go once `limit` is passed.
    [[nodiscard]] const std::vector<AudioPlay>& plays() const { return plays_; }
    [[nodiscard]] int count(std::string_view clip) const;
    [[nodiscard]] const AudioPlay* last() const { return plays_.empty() ? nullptr : &plays_.back(); }
    void clear() { plays_.clear(); }
    size_t limit = 10000;

    // How a source sounds from the listener (the main camera) now; a plain source, or no camera: {1, 0}.
    [[nodiscard]] AudioPlacement place(const AudioSource& s) const;
    // 0..1, applied to every play; a value out of range or not a number is kept within.
    void set_master_volume(float v);
    [[nodiscard]] float master_volume() const { return master_; }

    // Plays also sound through `o` (null: recorded only). The output must outlive its use here.
    void set_output(AudioOutput* o) { output_ = o; }
    [[nodiscard]] AudioOutput* output() const { return output_; }

private:
    // The sources' side: what they play is recorded, and a looping one's volume followed.
    friend class AudioSource;
    void record(AudioPlay p);
    // A looping source's volume follows the source's field while it plays (music fades).
    void follow_volume(AudioSource& s);
    void frame_end() override;

    AudioOutput* output_ = nullptr;
    float master_ = 1;
    std::vector<std::pair<std::weak_ptr<Life>, AudioSource*>> followed_;
    std::map<std::string, float, std::less<>> lengths_;
    std::vector<AudioPlay> plays_;
};

} // namespace plat
