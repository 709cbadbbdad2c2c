// Audio sources headless: what sounded is recorded, and a source plays for its clip's length.
#include "platform/audio/audio.h"
#include "platform/core/world.h"

#include <gtest/gtest.h>

using namespace plat;

namespace {
// No output is set, so the tests judge by the recorded plays and by is_playing, which follows the
// world's time and not a real device.
struct Sounds : ::testing::Test {
    World world;
    Audio& audio = world.service<Audio>();
    SceneObject& model = world.create("model");
    AudioSource& source = model.add<AudioSource>();
    void frames(int n, float dt = 0.1f) {
        for (int i = 0; i < n; ++i) world.step(dt);
    }
};
} // namespace

TEST_F(Sounds, ClipPlaysForItsLengthAndIsRecorded) {
    audio.set_clip_length("reload", 0.35f);
    source.clip = {"reload"};
    source.volume = 0.5f;
    source.play();
    EXPECT_TRUE(source.is_playing());
    // Three frames reach 0.3 s, short of the clip's 0.35; the fourth reaches 0.4 and ends it.
    frames(3);
    EXPECT_TRUE(source.is_playing());
    frames(1);
    EXPECT_FALSE(source.is_playing());

    ASSERT_EQ(audio.plays().size(), 1u);
    const AudioPlay& p = audio.plays()[0];
    EXPECT_EQ(p.clip, "reload");
    EXPECT_EQ(p.volume, 0.5f);
    EXPECT_EQ(p.object, "model");
    EXPECT_FALSE(p.one_shot);
    EXPECT_EQ(audio.clip_length("never_listed"), audio.default_clip_length);
}

TEST_F(Sounds, OneShotsLayerOverTheSourceAndCountAsPlaying) {
    audio.set_clip_length("step1", 0.2f);
    audio.set_clip_length("step2", 0.5f);
    source.volume = 0.8f;
    // A one-shot's volume is multiplied by the source's: 0.8 times 0.5 gives 0.4. Without a second
    // argument the source's 0.8 stands. Neither call needs source.clip.
    source.play_one_shot({"step1"}, 0.5f);
    source.play_one_shot({"step2"});
    // At 0.3 s step1 (0.2 s) is over and step2 (0.5 s) is not; at 0.6 s both are.
    frames(3);
    EXPECT_TRUE(source.is_playing()) << "the longer one-shot still sounds";
    frames(3);
    EXPECT_FALSE(source.is_playing());
    ASSERT_EQ(audio.plays().size(), 2u);
    EXPECT_FLOAT_EQ(audio.plays()[0].volume, 0.4f);
    EXPECT_FLOAT_EQ(audio.plays()[1].volume, 0.8f);
    EXPECT_TRUE(audio.plays()[0].one_shot);
    EXPECT_EQ(audio.count("step2"), 1);
}

TEST_F(Sounds, SourceAddedAtRunTimePlaysAtOnce) {
    SceneObject& glass = world.create("glass");
    AudioSource& s = glass.add<AudioSource>();
    s.clip = {"shatter"};
    // No frame runs between adding the source and playing it, so play can't rely on an earlier
    // update.
    s.play();
    ASSERT_NE(audio.last(), nullptr);
    EXPECT_EQ(audio.last()->clip, "shatter");
    EXPECT_EQ(audio.last()->object, "glass");
}

TEST_F(Sounds, LoopsUntilStoppedAndStartsOnAwakeWhenAsked) {
    AudioSource* music = nullptr;
    {
        // play_on_awake takes effect when this scope closes, so the clip and flags have to be set
        // inside it.
        World::Building b(world); // as the level loader makes it
        music = &world.create("music").add<AudioSource>();
        music->clip = {"theme"};
        music->loop = true;
        music->play_on_awake = true;
    }
    EXPECT_EQ(audio.count("theme"), 1);
    frames(100);
    EXPECT_TRUE(music->is_playing());
    music->stop();
    EXPECT_FALSE(music->is_playing());
}

TEST_F(Sounds, WhatCannotSoundIsLoggedAndNotRecorded) {
    source.play(); // no clip
    source.play_one_shot({});
    // The clip is set first so that the third refusal comes from the disabled source and not from
    // a missing clip.
    source.clip = {"click"};
    source.set_enabled(false);
    source.play();
    EXPECT_TRUE(audio.plays().empty());
    EXPECT_FALSE(source.is_playing());
    EXPECT_TRUE(world.log().contains("audio source on model has no clip"));
    EXPECT_TRUE(world.log().contains("one-shot without a clip"));
    EXPECT_TRUE(world.log().contains("audio source on model is not active"));
}

TEST_F(Sounds, DisablingASourceSilencesIt) {
    source.clip = {"engine"};
    source.loop = true;
    source.play();
    frames(50);
    EXPECT_TRUE(source.is_playing());
    // The whole object is switched off, not the source. A looping clip doesn't end by itself, so
    // the silence can only come from this call.
    model.set_active(false);
    EXPECT_FALSE(source.is_playing());
}
