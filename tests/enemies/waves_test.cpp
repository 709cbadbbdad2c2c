// Survival waves on the host: how many zombies, how far apart, which kind, the rest between waves.
#include "enemies/wave_mng.h"
#include "tests/enemies/yard.h"

#include <gtest/gtest.h>

#include <vector>

using namespace plat;

namespace {
std::string wave_level(const std::string& points = R"("points/A", "points/B")", int per_wave = 3) {
    // A fragment for the yard's object list, hence the closing comma. The button starts inactive,
    // so finding it active later shows that the rest switched it on. An empty `points` gives a
    // wave manager without spawn points.
    return R"({"name": "points", "children": [
                 {"name": "A", "position": [-8, 0, -8], "rotation": [0, 90, 0]},
                 {"name": "B", "position": [8, 0, 8]}]},
             {"name": "upgrade", "active": false},
             {"name": "waves", "components": [{"type": "wave_mng", "fields": {"zombie_per_wave": )" +
           std::to_string(per_wave) + R"(, "upgrade_button": "upgrade", "s_p": [)" + points + "]}}]},";
}
YardOptions waves(const std::string& level = wave_level(), NetHub* hub = nullptr, const char* name = "host") {
    YardOptions o;
    o.extra_objects = level;
    o.hub = hub;
    o.name = name;
    return o;
}
std::vector<SceneObject*> zombies(World& w) {
    std::vector<SceneObject*> out;
    // Only root objects that carry the wave zombies' brain are taken. Those already destroyed but
    // still listed are skipped, so the size is the number still in the world.
    for (SceneObject* r : w.roots())
        if (r->get<intelligence_navmesh>() && !r->is_destroyed()) out.push_back(r);
    return out;
}
// Steps until the waves have created `n` zombies; the times each was created.
std::vector<float> created(Yard& y, wave_mng& m, int n, float seconds) {
    std::vector<float> at;
    // Starts from the present count, so zombies made earlier are not recorded. If the time runs
    // out first, the list is shorter than `n`, and callers check its size before indexing.
    int seen = m.spawned;
    y.until(
        [&] {
            if (m.spawned != seen) at.push_back(y.w.time());
            seen = m.spawned;
            return static_cast<int>(at.size()) >= n;
        },
        seconds);
    return at;
}
void kill_all(Yard& y) {
    // Only the health is set; the brains notice it when they next run, so callers step a few
    // frames before looking at the count.
    for (SceneObject* z : zombies(y.w)) z->get<stats>()->health = 0;
}
} // namespace

TEST(Waves, WaveOneMakesItsZombiesEightSecondsApartAndTheNextWaveComesAfterTheLastDeath) {
    JoinedYard y(waves());
    wave_mng& m = *wave_mng::ins.get();
    EXPECT_EQ(m.wave, 1);
    EXPECT_EQ(m.zombie_count, 3);
    const auto first = created(y, m, 3, 40);
    ASSERT_EQ(first.size(), 3u);
    for (size_t i = 1; i < first.size(); ++i) EXPECT_NEAR(first[i] - first[i - 1], 8, 2.0f / 60);
    y.frames(60 * 20);
    EXPECT_EQ(m.spawned, 3);
    EXPECT_EQ(zombies(y.w).size(), 3u);
    for (SceneObject* z : zombies(y.w)) EXPECT_EQ(z->name, "Zombie1(Clone)");

    kill_all(y);
    y.frames(3);
    EXPECT_EQ(m.left, 0); // one death each, however long they lie
    EXPECT_TRUE(m.rest_active);
    y.frames(60 * 10);
    EXPECT_EQ(m.left, 0);
    EXPECT_TRUE(y.w.find("upgrade")->active_self());
    ASSERT_TRUE(y.until([&] { return !m.rest_active; }, 11));
    EXPECT_EQ(m.wave, 2);
    EXPECT_FALSE(y.w.find("upgrade")->active_self());
    EXPECT_EQ(m.zombie_count, 6);
    const float rest_over = y.w.time();
    // The timer ran on through the rest: the first of wave 2 comes at once.
    const auto second = created(y, m, 6, 60);
    ASSERT_EQ(second.size(), 6u);
    EXPECT_LT(second[0] - rest_over, 2.0f / 60);
    EXPECT_NEAR(second[5] - second[0], 5 * 8, 6.0f / 60);
    EXPECT_TRUE(y.w.log().contains("wave 2 begins: 6 zombies"));
}

TEST(Waves, WavesOneToFiveBringTheFirstZombieAndLaterWavesTheSecond) {
    struct Case {
        int wave;
        const char* zombie;
    };
    for (const Case c : {Case{5, "Zombie1(Clone)"}, Case{6, "Zombie(Clone)"}, Case{9, "Zombie(Clone)"}}) {
        JoinedYard y(waves());
        wave_mng& m = *wave_mng::ins.get();
        m.wave = c.wave - 1;
        m.wave_changed();
        EXPECT_EQ(m.zombie_count, 3 * c.wave);
        created(y, m, 1, 10);
        const auto made = zombies(y.w);
        ASSERT_EQ(made.size(), 1u) << c.wave;
        EXPECT_EQ(made[0]->name, c.zombie) << c.wave;
    }
}

// With 0 zombies per wave there is no last death to end the wave, so the count is set to 1 by hand
// and One_died takes it to 0, which starts the rest.
TEST(Waves, DeathsDuringTheRestAndEmptyWavesChangeNothingElse) {
    Yard y(waves(wave_level(R"("points/A")", 0)));
    World::Scope scope(y.w);
    y.join();
    wave_mng& m = *wave_mng::ins.get();
    y.frames(60 * 20);
    EXPECT_EQ(m.spawned, 0); // an empty wave makes nothing and never ends by itself
    EXPECT_FALSE(m.rest_active);
    m.left = 1;
    m.One_died();
    EXPECT_TRUE(m.rest_active);
    // A death too many takes the count to -1, but the end of the wave must not be announced again.
    m.One_died();
    EXPECT_EQ(m.left, -1);
    EXPECT_TRUE(m.rest_active);
    EXPECT_EQ(y.w.log().count("wave 1 is over"), 1);
}

TEST(Waves, NoSpawnPointsMakeNoZombies) {
    Yard y(waves(wave_level("")));
    World::Scope scope(y.w);
    y.join();
    y.frames(60 * 20);
    EXPECT_EQ(wave_mng::ins->spawned, 0);
    EXPECT_TRUE(zombies(y.w).empty());
    // 20 s spans more than one gap of 8 s, yet the message must appear only once.
    EXPECT_EQ(y.w.log().count("no zombie spawn points"), 1);
}

TEST(Waves, ASpawnPointZombieDeathDoesNotCount) {
    JoinedYard y(waves());
    wave_mng& m = *wave_mng::ins.get();
    created(y, m, 1, 10);
    // A zombie the waves did not make.
    SceneObject& other = y.add_zombie({0, 0, 10});
    y.frames(2);
    other.get<stats>()->health = 0;
    y.frames(10);
    EXPECT_EQ(m.left, 3);
}

TEST(Waves, OnlyTheHostMakesZombiesAndEveryPeerSeesThem) {
    NetHub hub;
    Yard host(waves(wave_level(), &hub, "host"));
    Yard guest(waves(wave_level(), &hub, "guest"));
    host.join();
    guest.join();
    for (int i = 0; i < 60 * 20; ++i) {
        host.frames(1);
        guest.frames(1);
    }
    wave_mng* hm = nullptr;
    wave_mng* gm = nullptr;
    {
        // `ins` gives the manager of the world in scope, so each peer's must be fetched under its
        // own Scope.
        World::Scope s(host.w);
        hm = wave_mng::ins.get();
    }
    {
        World::Scope s(guest.w);
        gm = wave_mng::ins.get();
    }
    EXPECT_GE(hm->spawned, 2);
    EXPECT_EQ(gm->spawned, 0);
    // The guest made none itself, so these are copies of the host's zombies, one for each.
    EXPECT_EQ(zombies(guest.w).size(), static_cast<size_t>(hm->spawned));
    EXPECT_EQ(guest.w.log().count("wave 1: zombie"), 0);
}

TEST(Waves, TheRestBeginsWithTheWavesLastDeathAlsoWhenTheyDieOneByOne) {
    JoinedYard y(waves());
    wave_mng& m = *wave_mng::ins.get();
    ASSERT_EQ(created(y, m, 3, 40).size(), 3u);
    const std::vector<SceneObject*> all = zombies(y.w);
    ASSERT_EQ(all.size(), 3u);
    for (size_t i = 0; i < all.size(); ++i) {
        all[i]->get<stats>()->health = 0;
        y.frames(60);
        EXPECT_EQ(m.left, static_cast<int>(all.size() - i - 1)) << "death " << i + 1;
        EXPECT_EQ(m.rest_active, i + 1 == all.size()) << "death " << i + 1;
    }
}
