// Network namespaces that tests make for themselves (needs root).
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "varkolin/process.hpp"

namespace netns {

// The `ip` program, by a fixed path.
inline std::string ip_program() { return std::filesystem::exists("/usr/bin/ip") ? "/usr/bin/ip" : "/bin/ip"; }

// A network namespace of the test's own; removed when the object goes, whatever the test's outcome.
class Namespace {
public:
    explicit Namespace(const std::string& prefix = "vk-test")
        : name_(prefix + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++)) {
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
    std::string name_;
    std::string error_;
    bool ok_ = false;
};

}  // namespace netns
