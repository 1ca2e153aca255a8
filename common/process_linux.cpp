#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "varkolin/process.hpp"

namespace varkolin {
namespace {

using Clock = std::chrono::steady_clock;

// Bytes read from a pipe at a time.
constexpr std::size_t kReadChunk = 8192;

// How the reading of a program's output ended.
enum class Drained { Closed, TimedOut, Cancelled };

// The pipes' reading ends, drained together so a program that fills one pipe cannot stall on it.
Drained drain(std::array<pollfd, 2>& fds, std::array<std::string*, 2> sinks, const ProcessSettings& settings) {
    const auto deadline = Clock::now() + settings.time_limit;
    const auto cancelled = [&] { return settings.cancel != nullptr && settings.cancel->load(); };
    std::array<char, kReadChunk> chunk{};
    int open_count = 0;
    for (const auto& f : fds)
        if (f.fd >= 0) ++open_count;
    while (open_count > 0) {
        if (cancelled()) return Drained::Cancelled;
        int wait_ms = settings.cancel != nullptr ? static_cast<int>(kProcessCancelPoll.count()) : -1;
        if (settings.time_limit.count() > 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) return Drained::TimedOut;
            wait_ms = wait_ms < 0 ? static_cast<int>(left) : std::min(wait_ms, static_cast<int>(left));
        }
        const int ready = ::poll(fds.data(), fds.size(), wait_ms);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return Drained::Closed;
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
    return Drained::Closed;
}

// Asks a cancelled program to end and waits for it a bounded time, then kills it. True when it was reaped here.
bool end_cancelled(pid_t pid) {
    ::kill(pid, SIGTERM);
    const auto give_up = Clock::now() + kProcessCancelGrace;
    int status = 0;
    while (true) {
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r < 0 && errno == EINTR) continue;
        if (r != 0) return r == pid;
        if (Clock::now() >= give_up) {
            ::kill(pid, SIGKILL);
            return false;
        }
        ::usleep(10000);
    }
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

    const Drained drained = drain(fds, {&outcome.out, &outcome.err}, settings);
    for (const auto& f : fds)
        if (f.fd >= 0) ::close(f.fd);
    outcome.timed_out = drained == Drained::TimedOut;
    outcome.cancelled = drained == Drained::Cancelled;
    if (outcome.timed_out) ::kill(pid, SIGKILL);
    if (outcome.cancelled && end_cancelled(pid)) return outcome;

    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (drained == Drained::Closed && WIFEXITED(status)) outcome.exit_code = WEXITSTATUS(status);
    return outcome;
}

}  // namespace varkolin
