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

// The whole environment of a program run this way. The desktop's children need nothing more: systemctl and pkexec
// reach systemd and polkit over the system bus at its fixed address, and polkit finds the player's authentication
// agent by the session, not by DISPLAY or the session bus.
constexpr const char* kProcessEnvironment[] = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "LANG=C.UTF-8"};

using Clock = std::chrono::steady_clock;

// Bytes read from a pipe at a time.
constexpr std::size_t kReadChunk = 8192;
// Without a process descriptor, how often the end of a program is looked for.
constexpr int kExitCheckStepMs = 10;

// Why a run stopped waiting before the program ended on its own.
enum class Stop { None, TimedOut, Cancelled };

// Milliseconds from now to `deadline`, rounded up, at least 0.
int milliseconds_until(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, std::numeric_limits<int>::max()));
}

// What a run waits for besides the program: its deadline and its cancel flag.
struct Limits {
    std::optional<Clock::time_point> deadline;
    const std::atomic<bool>* cancel = nullptr;

    // Why to stop now, if at all; otherwise how long one wait may last (-1: no bound).
    Stop check(int& wait_ms) const {
        wait_ms = -1;
        if (cancel != nullptr) {
            if (cancel->load()) return Stop::Cancelled;
            wait_ms = static_cast<int>(kProcessCancelPoll.count());
        }
        if (deadline) {
            const int left = milliseconds_until(*deadline);
            if (left == 0) return Stop::TimedOut;
            wait_ms = wait_ms < 0 ? left : std::min(wait_ms, left);
        }
        return Stop::None;
    }
};

// The pipes' reading ends, drained together so a program that fills one pipe cannot stall on it, until both are
// closed, a limit stops the run or polling fails.
Stop drain(std::array<pollfd, 2>& fds, std::array<std::string*, 2> sinks, const ProcessSettings& settings,
           const Limits& limits) {
    std::array<char, kReadChunk> chunk{};
    int open_count = 0;
    for (const auto& f : fds)
        if (f.fd >= 0) ++open_count;
    while (open_count > 0) {
        int wait_ms = -1;
        if (const Stop stop = limits.check(wait_ms); stop != Stop::None) return stop;
        const int ready = ::poll(fds.data(), fds.size(), wait_ms);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return Stop::None;  // the wait for the program below still keeps the limits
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
    return Stop::None;
}

// Waits for the program to end, as long as the limits let it: a program may close its outputs and keep running.
Stop wait_for_exit(pid_t pid, const Limits& limits, int& status) {
    if (!limits.deadline && limits.cancel == nullptr) {
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return Stop::None;
    }
    // A descriptor that becomes readable when the program ends; without one (an old kernel), short naps.
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    Stop stop = Stop::None;
    for (;;) {
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid || (r < 0 && errno != EINTR)) break;
        int wait_ms = -1;
        stop = limits.check(wait_ms);
        if (stop != Stop::None) break;
        if (pidfd >= 0) {
            pollfd p{pidfd, POLLIN, 0};
            (void)::poll(&p, 1, wait_ms);
        } else {
            std::this_thread::sleep_for(
                std::chrono::milliseconds(wait_ms < 0 ? kExitCheckStepMs : std::min(wait_ms, kExitCheckStepMs)));
        }
    }
    if (pidfd >= 0) ::close(pidfd);
    return stop;
}

// Kills the program and reaps it. A program that now runs as another user (what pkexec started once the player
// agreed) cannot be signalled: it is left to end by itself rather than waited for without limit.
bool kill_and_reap(pid_t pid, int& status) {
    if (::kill(pid, SIGKILL) != 0) return false;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return true;
}

// Asks a cancelled program to end, waits for it a bounded time, then kills it. True when it was reaped.
bool end_cancelled(pid_t pid, int& status) {
    if (::kill(pid, SIGTERM) != 0) return false;  // another user's program now, as above
    const auto give_up = Clock::now() + kProcessCancelGrace;
    while (Clock::now() < give_up) {
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) return true;
        if (r < 0 && errno != EINTR) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(kExitCheckStepMs));
    }
    return kill_and_reap(pid, status);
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

    Limits limits;
    if (settings.time_limit.count() > 0) limits.deadline = Clock::now() + settings.time_limit;
    limits.cancel = settings.cancel;
    Stop stop = drain(fds, {&outcome.out, &outcome.err}, settings, limits);
    int status = 0;
    if (stop == Stop::None) stop = wait_for_exit(pid, limits, status);
    // The pipes stay open until the program is ended, so a cancelled one still writing is not cut off mid-write.
    bool reaped = true;
    if (stop == Stop::TimedOut) reaped = kill_and_reap(pid, status);
    if (stop == Stop::Cancelled) reaped = end_cancelled(pid, status);
    for (const auto& f : fds)
        if (f.fd >= 0) ::close(f.fd);
    outcome.timed_out = stop == Stop::TimedOut;
    outcome.cancelled = stop == Stop::Cancelled;
    if (reaped && stop != Stop::TimedOut && WIFEXITED(status)) outcome.exit_code = WEXITSTATUS(status);
    return outcome;
}

}  // namespace varkolin
