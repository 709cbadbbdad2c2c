#include "apps/load/game.h"

#include "platform/core/world.h"
#include "platform/data/data.h"
#include "platform/net/enet_link.h"
#include "platform/net/net.h"
#include "platform/prefs/prefs.h"

#include <cctype>
#include <chrono>
#include <filesystem>
#include <unistd.h>

namespace load {

namespace {
double wall_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
constexpr size_t kRecent = 40;
// Kinds of wrong lines kept apart; the rest are counted, not told apart.
constexpr size_t kErrorKinds = 200;
} // namespace

bool is_error_line(const std::string& line) {
    for (const char* word : {"refused", "dropped", "failed", "malformed", "unknown", "not created", "closed",
                             "could not", "too many", "not kept", "lost"})
        if (line.find(word) != std::string::npos) return true;
    return false;
}

// What the game's links received, added up over every link it opened; and the link of now.
struct Game::Counter {
    uint64_t wire = 0, messages = 0;
    plat::EnetLink* current = nullptr;
};

namespace {
// The socket link, counted.
class CountingLink : public plat::NetLink {
public:
    CountingLink(std::unique_ptr<plat::EnetLink> inner, std::shared_ptr<Game::Counter> c)
        : inner_(std::move(inner)), counter_(std::move(c)) {
        counter_->current = inner_.get();
    }
    ~CountingLink() override {
        settle();
        if (counter_->current == inner_.get()) counter_->current = nullptr;
    }
    void send(std::span<const uint8_t> bytes, bool reliable) override { inner_->send(bytes, reliable); }
    void update() override {
        inner_->update();
        settle();
    }
    bool receive(std::vector<uint8_t>& out) override { return inner_->receive(out); }
    [[nodiscard]] bool open() const override { return inner_->open(); }
    [[nodiscard]] int rtt_ms() const override { return inner_->rtt_ms(); }

private:
    void settle() {
        counter_->wire += inner_->wire_bytes_received() - wire_;
        counter_->messages += inner_->bytes_received() - messages_;
        wire_ = inner_->wire_bytes_received();
        messages_ = inner_->bytes_received();
    }
    std::unique_ptr<plat::EnetLink> inner_;
    std::shared_ptr<Game::Counter> counter_;
    uint64_t wire_ = 0, messages_ = 0;
};
} // namespace

Game::Game(const GameSettings& s) : settings_(s), counter_(std::make_shared<Counter>()) {
    world_ = std::make_unique<plat::World>(plat::WorldOptions{s.seed, s.name});
    prefs_ = (std::filesystem::temp_directory_path() / ("holdout-load-" + std::to_string(::getpid()) + "-" +
                                                        s.name + "-" + std::to_string(s.seed) + ".json"))
                 .string();
    std::filesystem::remove(prefs_);
    {
        plat::World::Scope scope(*world_);
        world_->service<plat::Prefs>().open(prefs_);
        plat::data::install(*world_, s.data);
        plat::Log* log = &world_->log();
        const std::string server = s.server;
        std::shared_ptr<Counter> counter = counter_;
        world_->service<plat::Net>().set_link_factory(
            [log, server, counter](plat::World&, const std::string&) -> std::unique_ptr<plat::NetLink> {
                return std::make_unique<CountingLink>(std::make_unique<plat::EnetLink>(server, log), counter);
            });
        if (!world_->load_scene_now(0))
            world_->log().write("load: the level in " + s.data + " could not be loaded");
    }
    bot_ = std::make_unique<bot::Bot>(*world_, s.seed, s.plan);
    if (!s.log.empty()) log_file_.reset(std::fopen(s.log.c_str(), "w"));
    started_ = wall_seconds();
}

Game::~Game() {
    vanish();
    bot_.reset();
    world_.reset();
    std::filesystem::remove(prefs_);
}

void Game::step(float dt) {
    const auto t0 = std::chrono::steady_clock::now();
    world_->step(dt);
    scorer_.watch(*world_, bot_->tally());
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    ++stats_.frames;
    stats_.frame_ms_sum += ms;
    stats_.frame_ms_max = std::max(stats_.frame_ms_max, ms);
    stats_.wire_bytes = counter_->wire;
    stats_.message_bytes = counter_->messages;
    stats_.seconds = wall_seconds() - started_;
    scan_log();
}

void Game::vanish() {
    if (counter_->current) counter_->current->vanish();
}

bool Game::in_room() const {
    return world_->service<plat::Net>().in_room();
}

std::string Game::room() const {
    return world_->service<plat::Net>().room_name();
}

bool Game::is_host() const {
    return world_->service<plat::Net>().is_host();
}

// Read every frame and emptied, so a long run keeps little.
void Game::scan_log() {
    plat::Log& log = world_->log();
    for (const std::string& line : log.lines()) {
        if (log_file_) std::fprintf(log_file_.get(), "%.2f %s\n", stats_.seconds, line.c_str());
        recent_.push_back(line);
        if (recent_.size() > kRecent) recent_.pop_front();
        if (!is_error_line(line)) continue;
        ++stats_.errors;
        std::string shape;
        for (char c : line.substr(0, 120)) shape += std::isdigit(static_cast<unsigned char>(c)) ? '#' : c;
        if (stats_.error_lines.size() < kErrorKinds || stats_.error_lines.count(shape))
            ++stats_.error_lines[shape];
    }
    if (log_file_ && !log.lines().empty()) std::fflush(log_file_.get());
    log.clear();
}

} // namespace load
