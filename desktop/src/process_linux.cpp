/*
 * Runs a helper program with posix_spawn, sending its standard output (and, when kept, its
 * standard error) into a pipe that run_program reads in 4 KiB chunks. The read loop polls that
 * pipe against the deadline and the cancel flag, then ends the child with SIGKILL or SIGTERM if
 * needed and reaps it. trim_ascii_space tidies the collected text.
 */
#include "process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include <glib.h>

namespace varkolin::desktop {

namespace {

using Clock = std::chrono::steady_clock;

// How often a wait without other wake-ups looks at its cancel flag.
constexpr int cancel_poll_ms = 100;

// The environment of every program the client runs: fixed, nothing of the caller's.
char* const* child_environment() {
    // Static, so the returned pointer stays valid after the call returns.
    static const char* env[] = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "LANG=C.UTF-8", nullptr};
    return const_cast<char* const*>(env);
}

}  // namespace

RunResult run_program(const std::vector<std::string>& argv, std::chrono::milliseconds limit, Stderr err,
                      const std::atomic<bool>* cancel) {
    RunResult result;
    int out[2];
    // Both ends are close-on-exec so no other child inherits them; the child's stdout is a dup2
    // copy, which does not carry that flag.
    if (pipe2(out, O_CLOEXEC) != 0) {
        result.spawn_error = errno;
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    if (err == Stderr::keep)
        posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    else
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), child_environment());
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copy of the write end must go, or read would never see end of file after the
    // child exits.
    close(out[1]);
    if (rc != 0) {
        close(out[0]);
        result.spawn_error = rc;
        return result;
    }
    const auto end = Clock::now() + limit;
    bool timed_out = false;
    std::array<char, 4096> chunk;
    auto cancelled = [&] { return cancel != nullptr && cancel->load(); };
    while (true) {
        if (cancelled()) {
            result.cancelled = true;
            break;
        }
        // With neither a cancel flag nor a limit, poll blocks until data or EOF. Otherwise it
        // waits at most the smaller of 100 ms and the time left, e.g. 40 ms left gives 40.
        int wait_ms = cancel != nullptr ? cancel_poll_ms : -1;
        if (limit.count() > 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
            if (left <= 0) {
                timed_out = true;
                break;
            }
            wait_ms = wait_ms < 0 ? static_cast<int>(left) : std::min(wait_ms, static_cast<int>(left));
        }
        pollfd p{out[0], POLLIN, 0};
        const int ready = poll(&p, 1, wait_ms);
        if (ready < 0 && errno == EINTR) continue;
        // A poll timeout, or a poll error other than EINTR, loops back to recheck the flag and the
        // deadline.
        if (ready <= 0) continue;
        const ssize_t n = read(out[0], chunk.data(), chunk.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        // Past the cap, chunks are still read but dropped, so the child never blocks on a full
        // pipe; e.g. 65000 bytes kept and 4096 read appends only 536.
        const std::size_t room = max_program_output - std::min(result.output.size(), max_program_output);
        result.output.append(chunk.data(), std::min(room, static_cast<std::size_t>(n)));
    }
    close(out[0]);
    if (timed_out) kill(pid, SIGKILL);
    // A cancelled program (a pkexec prompt still open at quit) is asked to end; the wait for it stays bounded.
    if (result.cancelled) kill(pid, SIGTERM);
    int status = 0;
    if (result.cancelled) {
        const auto give_up = Clock::now() + std::chrono::seconds(2);
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (Clock::now() >= give_up) {
                kill(pid, SIGKILL);
                break;
            }
            usleep(10000);
        }
    }
    // If the WNOHANG loop already reaped the child, this fails with ECHILD and status keeps that
    // loop's value.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!timed_out && !result.cancelled && WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
    return result;
}

std::string trim_ascii_space(std::string s) {
    const auto not_space = [](unsigned char c) { return !g_ascii_isspace(c); };
    s.erase(s.begin(), std::find_if(s.begin(), s.end(), not_space));
    // base() points just past the last non-space character; an all-space string was already
    // emptied by the first erase.
    s.erase(std::find_if(s.rbegin(), s.rend(), not_space).base(), s.end());
    return s;
}

}  // namespace varkolin::desktop
