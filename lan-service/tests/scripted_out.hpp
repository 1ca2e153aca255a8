// A DatagramOut that records what it is given and answers as the test scripts.
#pragma once

#include <algorithm>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "packet_path.hpp"

namespace varkolin::lan::test {

// Records each datagram and answers with the next scripted error number (0 when the script is over).
struct ScriptedOut : DatagramOut {
    struct Log {
        std::mutex mutex;
        std::vector<std::vector<std::uint8_t>> datagrams;
        std::vector<int> answers;
        bool destroyed = false;
    };
    explicit ScriptedOut(std::shared_ptr<Log> shared) : log(std::move(shared)) {}
    ~ScriptedOut() override { log->destroyed = true; }
    int send(std::span<const std::uint8_t> head, std::span<const std::uint8_t> tail) override {
        std::lock_guard lock(log->mutex);
        std::vector<std::uint8_t> d(head.size() + tail.size());
        std::copy(tail.begin(), tail.end(), std::copy(head.begin(), head.end(), d.begin()));
        log->datagrams.push_back(std::move(d));
        if (log->answers.empty()) return 0;
        const int e = log->answers.front();
        log->answers.erase(log->answers.begin());
        return e;
    }
    std::shared_ptr<Log> log;
};

}  // namespace varkolin::lan::test
