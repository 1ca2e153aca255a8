/*
 * Keeps one process-wide log descriptor behind a mutex and runs external programs. open_log_at
 * swaps a new descriptor in, and log_line writes each timestamped line under the same lock, so
 * lines from different threads never interleave. run_command spawns a program by path with both
 * output pipes, drains them together with poll, waits for it, and returns its cleaned-up output or
 * an error.
 */
#include "log.hpp"

#include <varkolin/utf8.hpp>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>

extern char** environ;

namespace varkolin::lan {
namespace {

struct LogFile {
    std::mutex mutex;
    int fd = -1;  // -1: lines go to standard error
};

LogFile& log_file() {
    static LogFile file;
    return file;
}

// Short writes are resumed from where they stopped and EINTR retries; any other error or a
// zero-byte write abandons the rest of the text.
void write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // a lost line is all a failing log can cost
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

// For example, "  ok \n" gives "ok", and a string of white space alone gives an empty view.
std::string_view trim(std::string_view s) {
    const auto ws = " \t\r\n\v\f";
    const auto b = s.find_first_not_of(ws);
    if (b == std::string_view::npos) return {};
    return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

}  // namespace

void open_log_at(const std::string& path) {
    std::error_code ec;
    // Errors here are ignored: a folder that cannot be made simply makes the open below fail.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    // O_NOFOLLOW: a link planted in the log folder must not redirect a root process's writes.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return;
    auto& file = log_file();
    std::lock_guard lock(file.mutex);
    // A descriptor already open is closed only once its replacement has opened, so a failed reopen
    // keeps the old one in use.
    if (file.fd >= 0) ::close(file.fd);
    file.fd = fd;
}

void open_log() { open_log_at(kLogPath); }

std::string log_time(std::chrono::system_clock::time_point now) {
    long long secs = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    if (secs < 0) secs = 0;
    // Only the time of day is kept; for example 90125 seconds gives 3725 into the day, written as
    // 01:02:05Z.
    const long long day = secs % 86400;
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lldZ", day / 3600, day / 60 % 60, day % 60);
    return buf;
}

void log_line(std::string_view message) {
    std::string line = log_time(std::chrono::system_clock::now());
    line += ' ';
    line += message;
    line += '\n';

    auto& file = log_file();
    std::lock_guard lock(file.mutex);
    if (file.fd < 0) {
        write_all(STDERR_FILENO, line);
        return;
    }
    struct stat st {};
    // The size is checked before each write, so the file can end up at most one line over the
    // limit before it is emptied.
    if (::fstat(file.fd, &st) == 0 && static_cast<std::uintmax_t>(st.st_size) > kLogLimit) {
        // Truncating the open descriptor (appending) starts the log over without reopening by path.
        (void)::ftruncate(file.fd, 0);
    }
    write_all(file.fd, line);
}

Result<std::string> run_command(const std::string& program, const std::vector<std::string>& args) {
    int out_pipe[2], err_pipe[2];
    // Close-on-exec keeps the pipe ends out of the child; dup2 below gives the child's standard
    // output and error copies that do not carry that flag.
    if (::pipe2(out_pipe, O_CLOEXEC) != 0) return Error(std::strerror(errno)).context("starting " + program);
    if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
        const int e = errno;
        ::close(out_pipe[0]), ::close(out_pipe[1]);
        return Error(std::strerror(e)).context("starting " + program);
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], STDERR_FILENO);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    pid_t pid = 0;
    // posix_spawn, not posix_spawnp: the program is named by its path, never looked up on PATH.
    const int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    if (rc != 0) {
        ::close(out_pipe[0]), ::close(err_pipe[0]);
        return Error(std::strerror(rc)).context("starting " + program);
    }

    // Both streams are drained together so a program that fills one pipe cannot stall on it. Each is capped.
    constexpr std::size_t kCap = 1024 * 1024;
    std::string out, err;
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&out, &err};
    int open_count = 2;
    char buf[8192];
    while (open_count > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            // End of file or a read error closes that stream; the loop ends once both are closed.
            if (n <= 0) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open_count;
                continue;
            }
            auto& sink = *sinks[i];
            // Bytes past the cap are read and discarded so the child is never blocked on a full
            // pipe; for example with 1048000 bytes kept, a read of 8192 adds only 576.
            sink.append(buf, std::min<std::size_t>(static_cast<std::size_t>(n), kCap - std::min(kCap, sink.size())));
        }
    }
    for (auto& f : fds)
        if (f.fd >= 0) ::close(f.fd);

    int status = 0;
    // Reaps the child, retrying when a signal interrupts the wait.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Output becomes valid UTF-8 before it is logged or shown; stdout comes first, then stderr.
    std::string text = sanitize_utf8(out) + sanitize_utf8(err);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return text;

    std::string joined;
    for (const auto& a : args) joined += (joined.empty() ? "" : " ") + a;
    // For example a failing "/sbin/x" with arguments "a b" gives "/sbin/x a b: " followed by its
    // trimmed output.
    return Error(program + " " + joined + ": " + std::string(trim(text)));
}

}  // namespace varkolin::lan
