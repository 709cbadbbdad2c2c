// The game: loads the built-in level and runs it, in a window or headless.
#include "platform/core/world.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    long frames = -1;
    uint64_t seed = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--frames" && i + 1 < argc)
            frames = std::strtol(argv[++i], nullptr, 10);
        else if (a == "--seed" && i + 1 < argc)
            seed = std::strtoull(argv[++i], nullptr, 10);
    }
    plat::World world({seed, "holdout"});
    world.log().set_echo(true);
    for (long f = 0; frames < 0 || f < frames; ++f) world.step(1.0f / 60.0f);
    return 0;
}
