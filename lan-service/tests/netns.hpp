// Network namespaces that tests make for themselves (needs root).
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>

#include "varkolin/process.hpp"

namespace netns {

// The `ip` program, by a fixed path.
inline std::string ip_program() { return std::filesystem::exists("/usr/bin/ip") ? "/usr/bin/ip" : "/bin/ip"; }

// The process id in a name "<prefix>-<pid>-<n>", or 0 when the name is not one of those.
inline pid_t owner_of(const std::string& name, const std::string& prefix) {
    if (!name.starts_with(prefix + "-")) return 0;
    const std::string rest = name.substr(prefix.size() + 1);
    const auto dash = rest.find('-');
    const auto digits = [](std::string_view t) {
        return !t.empty() && t.size() <= 9 &&
               std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (dash == std::string::npos || !digits(rest.substr(0, dash)) || !digits(rest.substr(dash + 1))) return 0;
    return static_cast<pid_t>(std::stoi(rest.substr(0, dash)));
}

// Removes the namespaces "<prefix>-<pid>-<n>" whose test process is gone, and what still runs in them: a test
// killed at its timeout (SIGKILL) never got to remove its own. Those of running tests stay.
inline void sweep_stale(const std::string& prefix) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/run/netns", ec)) {
        const std::string name = entry.path().filename().string();
        const pid_t owner = owner_of(name, prefix);
        if (owner <= 0 || owner == ::getpid()) continue;
        if (::kill(owner, 0) == 0 || errno != ESRCH) continue;  // its test still runs
        if (auto pids = varkolin::run_command(ip_program(), {"netns", "pids", name}); pids) {
            std::istringstream in(*pids);
            for (pid_t pid = 0; in >> pid;)
                if (pid > 0) ::kill(pid, SIGKILL);
        }
        (void)varkolin::run_command(ip_program(), {"netns", "delete", name});
    }
}

// A network namespace of the test's own, named "<prefix>-<pid>-<n>"; removed when the object goes, whatever the
// test's outcome. The first one of a prefix in a process sweeps away those that killed runs left behind.
class Namespace {
public:
    explicit Namespace(const std::string& prefix = "vk-test")
        : name_(prefix + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++)) {
        if (swept_.insert(prefix).second) sweep_stale(prefix);
        auto r = varkolin::run_command(ip_program(), {"netns", "add", name_});
        ok_ = r.ok();
        if (!ok_) error_ = r.error().full();
    }
    ~Namespace() {
        if (ok_) (void)varkolin::run_command(ip_program(), {"netns", "delete", name_});
    }
    bool ok() const { return ok_; }
    const std::string& name() const { return name_; }
    const std::string& error() const { return error_; }

    // Runs `body` on a thread that has entered the namespace; the programs it starts, the sockets and devices it
    // makes all live there.
    void run(const std::function<void()>& body) const {
        std::thread t([&] {
            const int fd = ::open(("/run/netns/" + name_).c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_GE(fd, 0) << std::strerror(errno);
            const int rc = ::setns(fd, CLONE_NEWNET);
            ::close(fd);
            ASSERT_EQ(rc, 0) << std::strerror(errno);
            body();
        });
        t.join();
    }

private:
    static inline int counter_ = 0;
    static inline std::set<std::string> swept_;  // prefixes swept by this process
    std::string name_;
    std::string error_;
    bool ok_ = false;
};

}  // namespace netns
