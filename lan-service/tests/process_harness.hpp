// Starts the built varkolin-lan and talks to it over its control socket, for the black-box tests.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace harness {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// "HH:MM:SSZ error: <text>\n", the report of a failed command on standard error; true when `err` is exactly that.
inline bool is_error_line(const std::string& err, const std::string& text) {
    // The text is matched literally: every regex metacharacter in it gets a backslash put before
    // it (`$&` stands for the whole match), so "a.b" becomes "a\.b". `regex_match` must cover the
    // whole string, so any other output, or a second line, makes this false.
    return std::regex_match(
        err, std::regex(R"(\d\d:\d\d:\d\dZ error: )" +
                        std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") + "\n"));
}

// Reads the whole file as bytes. A file that cannot be opened gives an empty string.
inline std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The folder name joins the process id with a random number, so test processes running at the same
// time get different folders.
struct TempDir {
    fs::path path;
    TempDir() {
        std::random_device rd;
        path = fs::temp_directory_path() / ("vk-host-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
        fs::create_directories(path);
    }
    ~TempDir() {
        std::error_code ec;
        // The error_code overload keeps the destructor from throwing; a folder that cannot be
        // removed is left behind.
        fs::remove_all(path, ec);
    }
};

// A child process with its output streams in files.
class Process {
public:
    struct Options {
        std::map<std::string, std::string>
            env;  // added to (or replacing in) a cleaned copy of this process's environment
        std::optional<rlim_t> max_files;
    };

    // Every string and pointer array is built before the fork, so the child only has to redirect
    // and exec. `counter()` is called twice, so the two files get different numbers, e.g. out-0
    // and err-1.
    Process(const std::string& program, const std::vector<std::string>& args, const fs::path& dir,
            const Options& options = {})
        : out_(dir / ("out-" + std::to_string(counter()))), err_(dir / ("err-" + std::to_string(counter()))) {
        std::vector<std::string> env_strings;
        for (char** e = environ; *e; ++e) {
            const std::string s = *e;
            // The parent's own systemd notify socket and VARKOLIN_ settings are not passed on; the
            // child sees only the VARKOLIN_ values given in `options.env`.
            if (s.starts_with("NOTIFY_SOCKET=") || s.starts_with("VARKOLIN_")) continue;
            // An inherited variable whose name (the text before '=') is given in `options.env` is
            // dropped here, so each name appears once.
            if (options.env.contains(s.substr(0, s.find('=')))) continue;  // given anew below
            env_strings.push_back(s);
        }
        for (const auto& [k, v] : options.env) env_strings.push_back(k + "=" + v);
        std::vector<char*> envp;
        for (auto& s : env_strings) envp.push_back(s.data());
        envp.push_back(nullptr);
        std::vector<std::string> argv_strings{program};
        argv_strings.insert(argv_strings.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& s : argv_strings) argv.push_back(s.data());
        argv.push_back(nullptr);

        // O_CLOEXEC keeps these descriptors out of any other child. In this child, `dup2` onto 1
        // and 2 makes copies without that flag, so the child keeps its output.
        const int out = ::open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const int err = ::open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        pid_ = ::fork();
        if (pid_ == 0) {
            // Only async-signal-safe calls between fork and exec.
            if (options.max_files) {
                // Sets both the soft and the hard limit, so the child cannot raise the limit
                // again.
                rlimit lim{*options.max_files, *options.max_files};
                ::setrlimit(RLIMIT_NOFILE, &lim);
            }
            ::dup2(out, 1);
            ::dup2(err, 2);
            // Standard input comes from /dev/null, so the child never waits on the test runner's
            // input.
            const int null = ::open("/dev/null", O_RDONLY);
            ::dup2(null, 0);
            ::execve(program.c_str(), argv.data(), envp.data());
            ::_exit(127);
        }
        ::close(out);
        ::close(err);
    }
    // Kills and reaps the child only if `wait` has not already reaped it.
    ~Process() {
        if (pid_ > 0 && !status_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    void signal(int sig) const { ::kill(pid_, sig); }
    pid_t pid() const { return pid_; }

    // The exit code, or nullopt when still running at the deadline (or killed by a signal: -signal).
    std::optional<int> wait(std::chrono::milliseconds timeout) {
        // Polls with WNOHANG every 20 ms. A status once read is kept in `status_`, so later calls
        // return it at once; SIGKILL, for example, gives -9.
        const auto deadline = Clock::now() + timeout;
        while (!status_) {
            int st = 0;
            const pid_t r = ::waitpid(pid_, &st, WNOHANG);
            if (r == pid_) {
                status_ = WIFEXITED(st) ? WEXITSTATUS(st) : -WTERMSIG(st);
                break;
            }
            // The deadline is checked only after a `waitpid`, so a 0 ms timeout still polls once;
            // `running` relies on this.
            if (Clock::now() >= deadline) return std::nullopt;
            std::this_thread::sleep_for(20ms);
        }
        return status_;
    }
    bool running() { return !wait(0ms).has_value(); }

    std::string out() const { return slurp(out_); }
    std::string err() const { return slurp(err_); }

private:
    // The count is shared by every Process, which keeps the output file names in a folder
    // distinct.
    static int counter() {
        static std::atomic<int> n{0};
        return n++;
    }
    fs::path out_, err_;
    pid_t pid_ = -1;
    std::optional<int> status_;
};

// One client connection to the control socket.
class Client {
public:
    // Retries every 20 ms until `patience` runs out, because the server may not be listening yet.
    // Each try uses a new socket. If no try succeeds, `fd_` stays -1 and `connected()` is false.
    explicit Client(const fs::path& path, std::chrono::milliseconds patience = 30000ms) {
        const auto deadline = Clock::now() + patience;
        for (;;) {
            fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un sa{};
            sa.sun_family = AF_UNIX;
            // The zeroed address and the limit of size - 1 keep `sun_path` null-terminated; a
            // longer path is cut short.
            std::strncpy(sa.sun_path, path.c_str(), sizeof sa.sun_path - 1);
            if (::connect(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) return;
            ::close(fd_);
            fd_ = -1;
            if (Clock::now() >= deadline) return;
            std::this_thread::sleep_for(20ms);
        }
    }
    ~Client() {
        if (fd_ >= 0) ::close(fd_);
    }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    bool connected() const { return fd_ >= 0; }
    int fd() const { return fd_; }

    bool send(std::string_view data) {
        while (!data.empty()) {
            // MSG_NOSIGNAL turns a write to a closed peer into a failed return instead of a
            // SIGPIPE that would end the test process. The loop resends whatever a partial send
            // left.
            const ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
            if (n <= 0) return false;
            data.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }
    void shutdown_write() { ::shutdown(fd_, SHUT_WR); }

    // One line without its line feed; nullopt at the end of input or the deadline.
    std::optional<std::string> line(std::chrono::milliseconds timeout = 30000ms) {
        const auto deadline = Clock::now() + timeout;
        for (;;) {
            // Lines already buffered are handed out first, even after the end of input was seen.
            if (const auto lf = buffer_.find('\n'); lf != std::string::npos) {
                std::string out = buffer_.substr(0, lf);
                buffer_.erase(0, lf + 1);
                return out;
            }
            if (eof_ || !fill(deadline)) return std::nullopt;
        }
    }

    // Whether the server closed the connection by the deadline; `received` gets whatever came before the end.
    bool closed(std::chrono::milliseconds timeout, std::string* received = nullptr) {
        const auto deadline = Clock::now() + timeout;
        // Reads until the end of input or the deadline, keeping everything received in `buffer_`.
        while (!eof_ && fill(deadline)) {
        }
        if (received) *received = buffer_;
        return eof_;
    }

private:
    bool fill(Clock::time_point deadline) {
        // Waits at most the time left before the deadline, e.g. `poll` gets 30 when the deadline
        // is 30 ms away. A timeout or a poll error returns false without marking the end of input.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left)) <= 0) return false;
        char buf[65536];
        const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        // A zero or failed `recv` marks the end of input for good; `line` and `closed` stop
        // reading after it.
        if (n <= 0) {
            eof_ = true;
            return false;
        }
        buffer_.append(buf, static_cast<std::size_t>(n));
        return true;
    }

    int fd_ = -1;
    // Bytes received but not yet returned as a line.
    std::string buffer_;
    bool eof_ = false;
};

}  // namespace harness
