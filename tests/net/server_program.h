// holdout-server run as a program by a test, its output (both streams) read as it comes.
#pragma once

#include "tests/support/program.h"

#include <string>
#include <utility>
#include <vector>

namespace test_server {
struct Program : ::Program {
    explicit Program(std::vector<std::string> args) : ::Program(with_server(std::move(args))) {}

    // Waits for the line saying where it listens; "" when it never comes.
    std::string address() {
        const std::string says = "serving on 127.0.0.1:";
        if (!until(says)) return {};
        const size_t at = text.find(says) + says.size();
        return "127.0.0.1:" + std::to_string(std::stoi(text.substr(at)));
    }

private:
    static std::vector<std::string> with_server(std::vector<std::string> args) {
        args.insert(args.begin(), HOLDOUT_SERVER);
        return args;
    }
};
} // namespace test_server
