#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <limits>
#include <optional>
#include <thread>

#include "varkolin/process.hpp"

namespace varkolin {
namespace {

using Clock = std::chrono::steady_clock;

// Bytes read from a pipe at a time.
constexpr std::size_t kReadChunk = 8192;
// Without a process descriptor, how often the end of a program is looked for.
constexpr int kExitCheckStepMs = 10;

// Milliseconds from now to `deadline`, rounded up, at least 0.
int milliseconds_until(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, std::numeric_limits<int>::max()));
}

// The pipes' reading ends, drained together so a program that fills one pipe cannot stall on it, until both are
// closed, the deadline passes (timed_out) or polling fails.
void drain(std::array<pollfd, 2>& fds, std::array<std::string*, 2> sinks, const ProcessSettings& settings,
           std::optional<Clock::time_point> deadline, bool& timed_out) {
    std::array<char, kReadChunk> chunk{};
    int open_count = 0;
    for (const auto& f : fds)
        if (f.fd >= 0) ++open_count;
    while (open_count > 0) {
        const int wait_ms = deadline ? milliseconds_until(*deadline) : -1;
        if (wait_ms == 0) {
            timed_out = true;
            return;
        }
        const int ready = ::poll(fds.data(), fds.size(), wait_ms);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return;  // the wait for the program below still keeps the deadline
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            const ssize_t n = ::read(fds[i].fd, chunk.data(), chunk.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open_count;
                continue;
            }
            std::string& sink = *sinks[i];
            const std::size_t room = settings.output_limit - std::min(settings.output_limit, sink.size());
            sink.append(chunk.data(), std::min(room, static_cast<std::size_t>(n)));
        }
    }
}

// Waits for the program to end, until the deadline when there is one: a program may close its outputs and keep
// running. False when the deadline passed first.
bool wait_for_exit(pid_t pid, std::optional<Clock::time_point> deadline, int& status) {
    if (!deadline) {
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return true;
    }
    // A descriptor that becomes readable when the program ends; without one (an old kernel), short naps.
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    for (;;) {
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid || (r < 0 && errno != EINTR)) break;
        const int left = milliseconds_until(*deadline);
        if (left == 0) {
            if (pidfd >= 0) ::close(pidfd);
            return false;
        }
        if (pidfd >= 0) {
            pollfd p{pidfd, POLLIN, 0};
            (void)::poll(&p, 1, left);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min(left, kExitCheckStepMs)));
        }
    }
    if (pidfd >= 0) ::close(pidfd);
    return true;
}

}  // namespace

ProcessOutcome run_process(const std::vector<std::string>& argv, const ProcessSettings& settings) {
    ProcessOutcome outcome;
    if (argv.empty()) {
        outcome.start_error = EINVAL;
        return outcome;
    }
    const bool separate = settings.error_stream == ErrorStream::Separate;
    int out_pipe[2] = {-1, -1};
    int err_pipe[2] = {-1, -1};
    if (::pipe2(out_pipe, O_CLOEXEC) != 0 || (separate && ::pipe2(err_pipe, O_CLOEXEC) != 0)) {
        outcome.start_error = errno;
        for (const int fd : {out_pipe[0], out_pipe[1]})
            if (fd >= 0) ::close(fd);
        return outcome;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
    switch (settings.error_stream) {
        case ErrorStream::Separate: posix_spawn_file_actions_adddup2(&actions, err_pipe[1], STDERR_FILENO); break;
        case ErrorStream::Merged: posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDERR_FILENO); break;
        case ErrorStream::Discarded:
            posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
            break;
    }

    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> env;
    for (const char* e : kProcessEnvironment) env.push_back(const_cast<char*>(e));
    env.push_back(nullptr);

    pid_t pid = 0;
    // posix_spawn, not posix_spawnp: the program is named by its path, never looked up on PATH.
    const int rc = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out_pipe[1]);
    if (separate) ::close(err_pipe[1]);
    std::array<pollfd, 2> fds{{{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}}};
    if (rc != 0) {
        for (const auto& f : fds)
            if (f.fd >= 0) ::close(f.fd);
        outcome.start_error = rc;
        return outcome;
    }

    std::optional<Clock::time_point> deadline;
    if (settings.time_limit.count() > 0) deadline = Clock::now() + settings.time_limit;
    drain(fds, {&outcome.out, &outcome.err}, settings, deadline, outcome.timed_out);
    for (const auto& f : fds)
        if (f.fd >= 0) ::close(f.fd);

    int status = 0;
    if (!outcome.timed_out && !wait_for_exit(pid, deadline, status)) outcome.timed_out = true;
    if (outcome.timed_out) {
        ::kill(pid, SIGKILL);
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    if (!outcome.timed_out && WIFEXITED(status)) outcome.exit_code = WEXITSTATUS(status);
    return outcome;
}

}  // namespace varkolin
