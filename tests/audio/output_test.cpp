// With a speaker, what the sources play reaches it: their own clips replace each other, one-shots
// pile up, a stop silences both, a looping source's volume follows its field, and a looping source
// that is destroyed falls silent. A spatial source is heard from the main camera: quieter with
// distance, panned to its side, and every play is scaled by the master volume.
#include "platform/audio/audio.h"
#include "platform/core/world.h"
#include "platform/render/camera.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace plat;

namespace {
// A speaker that keeps what is sounding.
class FakeSpeaker : public AudioOutput {
public:
    struct Voice {
        std::string clip;
        float volume;
        float pan;
        bool loop;
        const void* source;
        bool one_shot;
    };
    std::vector<Voice> voices;
    void play(const std::string& clip, float volume, float pan, bool loop, const void* source,
              bool one_shot) override {
        voices.push_back({clip, volume, pan, loop, source, one_shot});
    }
    void stop(const void* source, bool one_shots) override {
        std::erase_if(voices,
                      [&](const Voice& v) { return v.source == source && (one_shots || !v.one_shot); });
    }
    void set_volume(const void* source, float volume, float pan) override {
        for (Voice& v : voices)
            if (v.source == source && !v.one_shot) v.volume = volume, v.pan = pan;
    }
    [[nodiscard]] std::vector<std::string> clips() const {
        std::vector<std::string> out;
        for (const Voice& v : voices) out.push_back(v.clip);
        return out;
    }
};

struct Speaking : ::testing::Test {
    World world;
    FakeSpeaker speaker;
    Audio& audio = world.service<Audio>();
    SceneObject& gun = world.create("gun");
    AudioSource& source = gun.add<AudioSource>();
    void SetUp() override { audio.set_output(&speaker); }
    void TearDown() override { audio.set_output(nullptr); }
};
} // namespace

TEST_F(Speaking, OwnClipsReplaceEachOtherOneShotsPileUpAndStopSilencesAll) {
    source.clip = {"reload"};
    source.play();
    source.play_one_shot({"shot"}, 0.5f);
    source.play_one_shot({"shot"});
    source.clip = {"empty"};
    source.play(); // replaces the reload, keeps the shots
    EXPECT_EQ(speaker.clips(), (std::vector<std::string>{"shot", "shot", "empty"}));
    EXPECT_FLOAT_EQ(speaker.voices[0].volume, 0.5f);
    EXPECT_EQ(audio.plays().size(), 4u) << "every play is still recorded";
    source.stop();
    EXPECT_TRUE(speaker.voices.empty());
}

TEST_F(Speaking, ALoopFollowsItsVolumeAndFallsSilentWithItsSource) {
    source.clip = {"music"};
    source.loop = true;
    source.volume = 0;
    source.play();
    source.volume = 0.7f; // the screens fade the music in
    world.step(0.1f);
    ASSERT_EQ(speaker.voices.size(), 1u);
    EXPECT_FLOAT_EQ(speaker.voices[0].volume, 0.7f);
    world.destroy(&gun);
    world.step(0.1f);
    world.step(0.1f);
    EXPECT_TRUE(speaker.voices.empty());
}

namespace {
struct Placed : Speaking {
    SceneObject& ear = world.create("ear");
    void SetUp() override {
        Speaking::SetUp();
        ear.tag = "MainCamera";
        ear.add<Camera>();
        source.spatial = true;
        source.min_distance = 2;
        source.max_distance = 60;
    }
};
} // namespace

TEST_F(Placed, GainFallsWithDistanceAndPanFollowsTheSideOfTheListener) {
    struct Case {
        Vec3 at;
        float yaw; // of the listener
        float gain, pan;
    };
    const Case cases[] = {
        {{0, 0, 1}, 0, 1, 0},      {{0, 0, 8}, 0, 0.25f, 0},   {{4, 0, 0}, 0, 0.5f, 1},
        {{-4, 0, 0}, 0, 0.5f, -1}, {{3, 0, 4}, 0, 0.4f, 0.6f}, {{0, 0, -10}, 0, 0.2f, 0},
        {{0, 0, 70}, 0, 0, 0},     {{0, 0, 4}, 90, 0.5f, -1}, // turned right, ahead is now left
        {{4, 0, 0}, 90, 0.5f, 0},  {{0, 0, 0}, 0, 1, 0},      // at the ear: whole, both sides
    };
    for (const Case& c : cases) {
        ear.set_rotation(Quat::euler(0, c.yaw, 0));
        gun.set_position(c.at);
        const AudioPlacement p = audio.place(source);
        EXPECT_NEAR(p.gain, c.gain, 1e-4f) << c.at.x << " " << c.at.z << " yaw " << c.yaw;
        EXPECT_NEAR(p.pan, c.pan, 1e-4f) << c.at.x << " " << c.at.z << " yaw " << c.yaw;
    }
    // A plain source (music, the screens) sounds the same wherever it is.
    source.spatial = false;
    gun.set_position({30, 0, 0});
    EXPECT_EQ(audio.place(source).gain, 1);
    EXPECT_EQ(audio.place(source).pan, 0);
}

TEST_F(Placed, PlaysReachTheSpeakerPlacedAndScaledByTheMasterVolume) {
    gun.set_position({-8, 0, 0}); // left, four times the near distance
    source.volume = 0.8f;
    audio.set_master_volume(0.5f);
    source.play_one_shot({"shot"});
    ASSERT_EQ(speaker.voices.size(), 1u);
    EXPECT_FLOAT_EQ(speaker.voices[0].volume, 0.8f * 0.25f * 0.5f);
    EXPECT_FLOAT_EQ(speaker.voices[0].pan, -1);
    ASSERT_NE(audio.last(), nullptr);
    EXPECT_FLOAT_EQ(audio.last()->volume, 0.8f) << "the record keeps the source's own volume";
    EXPECT_FLOAT_EQ(audio.last()->gain, 0.25f);

    // A looping source is placed again as it moves.
    source.clip = {"engine"};
    source.loop = true;
    source.play();
    gun.set_position({2, 0, 0});
    world.step(0.1f);
    EXPECT_FLOAT_EQ(speaker.voices.back().volume, 0.8f * 0.5f);
    EXPECT_FLOAT_EQ(speaker.voices.back().pan, 1);

    for (const float v : {1.5f, -1.0f, NAN}) {
        audio.set_master_volume(v);
        EXPECT_GE(audio.master_volume(), 0);
        EXPECT_LE(audio.master_volume(), 1);
    }
}
