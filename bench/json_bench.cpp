// The player record is written by its owner and read by every puppet each frame; lists of records
// (zombie snapshots, world items) travel the same way. Each benchmark times our writer or reader and
// then, in the same run, nlohmann-json alone doing the same work by hand (build and dump; parse and
// extract), and prints both with the ratio. The baseline is the library itself, so this file is the
// one place outside platform/ that sees its header.
#include "bench/allocations.h"
#include "platform/json/json.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <string>
#include <vector>

namespace {
// One field list serves our writer and reader, while the baseline spells the same fields out by
// hand. A field added here must also go into to_nl and from_nl for this record, or the two sides
// no longer do equal work and the ratio means nothing.
struct bench_player_record {
    std::string name = "Player 12";
    plat::Vec3 pos{12.5f, 0.25f, -40.125f};
    plat::Vec3 rot{0, 273.5f, 0};
    plat::Vec3 look_at{0.1f, 1.6f, 0.3f};
    float hi = 0.5f, vi = -1;
    bool grounded = true, run = false, strafing = true;
    float aim = 0, health = 87.5f;
    int kills = 3, deaths = 1;
    void describe(plat::Fields& f) {
        f("name", name)("pos", pos)("rot", rot)("look_at", look_at)("hi", hi)("vi", vi)("grounded", grounded);
        f("run", run)("strafing", strafing)("aim", aim)("health", health)("kills", kills)("deaths", deaths);
    }
};

struct bench_player_list {
    std::vector<bench_player_record> players;
    void describe(plat::Fields& f) { f("players", players); }
};

// Makes the records differ, so the text isn't one record repeated. For i = 49 the position is
// (61.25, 0.5, -153.125), the health 51 and the kills 49; n = 0 gives an empty list.
bench_player_list list_of(int n) {
    bench_player_list l;
    for (int i = 0; i < n; ++i) {
        bench_player_record r;
        r.name = "Player " + std::to_string(i);
        r.pos = {i * 1.25f, 0.5f, -i * 3.125f};
        // Multiplies before taking the remainder: i = 49 gives 343, and the first wrap would come
        // at i = 52, where 364 becomes 4.
        r.rot.y = static_cast<float>(i * 7 % 360);
        r.health = 100.0f - static_cast<float>(i);
        r.kills = i;
        l.players.push_back(r);
    }
    return l;
}

// nlohmann-json alone.
using ordered = nlohmann::ordered_json;

// A braced list of pairs that each start with a string becomes a JSON object. The floats widen to
// double here, so 0.1f is dumped with a double's digits, about 0.10000000149.
ordered vec(const plat::Vec3& v) {
    return ordered{{"x", v.x}, {"y", v.y}, {"z", v.z}};
}
// ordered_json keeps insertion order, so this key order must follow describe; plain nlohmann::json
// would sort the keys by name.
ordered to_nl(const bench_player_record& r) {
    return ordered{{"name", r.name},
                   {"pos", vec(r.pos)},
                   {"rot", vec(r.rot)},
                   {"look_at", vec(r.look_at)},
                   {"hi", r.hi},
                   {"vi", r.vi},
                   {"grounded", r.grounded},
                   {"run", r.run},
                   {"strafing", r.strafing},
                   {"aim", r.aim},
                   {"health", r.health},
                   {"kills", r.kills},
                   {"deaths", r.deaths}};
}
ordered to_nl(const bench_player_list& l) {
    // Starting from an explicit array makes an empty list come out as []; a default-constructed
    // value with nothing pushed would be dumped as null.
    ordered players = ordered::array();
    for (const auto& r : l.players) players.push_back(to_nl(r));
    // Moved, so the finished array isn't copied element by element into the outer object.
    return ordered{{"players", std::move(players)}};
}

void from_nl(const nlohmann::json& j, plat::Vec3& v) {
    v = {j.at("x").get<float>(), j.at("y").get<float>(), j.at("z").get<float>()};
}
// Looks each field up by key, so the order in the text doesn't matter. A missing key or a wrong
// type throws, and nl_read turns that into false; extra keys are ignored.
void from_nl(const nlohmann::json& j, bench_player_record& r) {
    r.name = j.at("name").get<std::string>();
    from_nl(j.at("pos"), r.pos);
    from_nl(j.at("rot"), r.rot);
    from_nl(j.at("look_at"), r.look_at);
    r.hi = j.at("hi").get<float>();
    r.vi = j.at("vi").get<float>();
    r.grounded = j.at("grounded").get<bool>();
    r.run = j.at("run").get<bool>();
    r.strafing = j.at("strafing").get<bool>();
    r.aim = j.at("aim").get<float>();
    r.health = j.at("health").get<float>();
    r.kills = j.at("kills").get<int>();
    r.deaths = j.at("deaths").get<int>();
}
void from_nl(const nlohmann::json& j, bench_player_list& l) {
    const auto& players = j.at("players");
    // Sized once from the parsed array, so the records are filled in place and both indexes in the
    // loop stay in range.
    l.players.resize(players.size());
    for (size_t i = 0; i < players.size(); ++i) from_nl(players[i], l.players[i]);
}
template <class R> bool nl_read(const std::string& text, R& out) {
    try {
        // Filled apart from the caller's object, so a parse or field error halfway leaves out
        // unchanged. It also means each call starts with new strings and vectors.
        R fresh{};
        from_nl(nlohmann::json::parse(text), fresh);
        out = std::move(fresh);
        return true;
    } catch (const nlohmann::json::exception&) {
        return false;
    }
}

// Times `ours` in the benchmark's loop, then `theirs` as many times, and prints both per call.
template <class Ours, class Theirs> void beside(benchmark::State& state, Ours ours, Theirs theirs) {
    // Counts the passes the library chose, so the baseline can repeat exactly that number. It
    // stays 0 if the state was marked as skipped before the loop.
    long n = 0;
    const long allocations_before = allocation_count();
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        ours();
        ++n;
    }
    const auto t1 = std::chrono::steady_clock::now();
    // Read before the baseline runs, so the allocations counter covers only our side.
    const long allocations = allocation_count() - allocations_before;
    // Runs after the benchmark's own timer has stopped, so the library's time column shows our
    // side alone; the baseline appears only in the counters.
    for (long i = 0; i < n; ++i) theirs();
    const auto t2 = std::chrono::steady_clock::now();
    // A skipped run has n = 0, and dividing by 1 keeps the counters finite.
    const double count = static_cast<double>(n ? n : 1);
    const double ns_ours = std::chrono::duration<double, std::nano>(t1 - t0).count() / count;
    const double ns_nlohmann = std::chrono::duration<double, std::nano>(t2 - t1).count() / count;
    state.counters["ns_ours"] = ns_ours;
    state.counters["ns_nlohmann"] = ns_nlohmann;
    // Above 1 means ours is quicker: 500 ns against 2000 ns gives 4.
    state.counters["times_faster"] = ns_ours > 0 ? ns_nlohmann / ns_ours : 0;
    state.counters["allocations"] = static_cast<double>(allocations) / count;
}

// Both sides produce a new string on each call, and the baseline also rebuilds its tree from the
// fields, since that is part of writing by hand.
template <class R> void write_beside(benchmark::State& state, const R& record) {
    R r = record;
    beside(
        state, [&] { benchmark::DoNotOptimize(plat::json::write(r)); },
        [&] { benchmark::DoNotOptimize(to_nl(r).dump()); });
}

template <class R> void read_beside(benchmark::State& state, const R& record) {
    // Our writer makes the text once, outside the timing, and both readers parse that same string.
    const std::string text = plat::json::write(record);
    R back;
    // Checks both readers before timing, since a reader that gives up early would look fast. After
    // a failure the loop in beside makes no passes, so neither side is timed.
    if (!plat::json::read(text, back) || !nl_read(text, back))
        state.SkipWithError("the text does not read back");
    beside(
        state, [&] { benchmark::DoNotOptimize(plat::json::read(text, back)); },
        [&] { benchmark::DoNotOptimize(nl_read(text, back)); });
}

void BM_WritePlayerRecord(benchmark::State& state) {
    write_beside(state, bench_player_record{});
}
BENCHMARK(BM_WritePlayerRecord);

// Into the same string every time, as an owner writing its record each frame does.
void BM_WritePlayerRecordIntoItsString(benchmark::State& state) {
    // The record and the string live outside the lambda, so the string's storage can carry over
    // between calls; the baseline still returns a new string each time.
    bench_player_record r;
    std::string text;
    beside(
        state,
        [&] {
            plat::json::write(r, text);
            benchmark::DoNotOptimize(text.data());
        },
        [&] { benchmark::DoNotOptimize(to_nl(r).dump()); });
}
BENCHMARK(BM_WritePlayerRecordIntoItsString);

void BM_ReadPlayerRecord(benchmark::State& state) {
    read_beside(state, bench_player_record{});
}
BENCHMARK(BM_ReadPlayerRecord);

// One call writes all 50 records, so divide the nanoseconds by 50 to compare with the single
// record.
void BM_WriteListOf50Records(benchmark::State& state) {
    write_beside(state, list_of(50));
}
BENCHMARK(BM_WriteListOf50Records);

// The check in read_beside has already filled the target with 50 records, so the first timed read
// starts from a full list, as the later ones do.
void BM_ReadListOf50Records(benchmark::State& state) {
    read_beside(state, list_of(50));
}
BENCHMARK(BM_ReadListOf50Records);
} // namespace
