// What the LAN control tests share: a temporary world standing in for the client's and the installed folders
// (with its own systemctl and pkexec), and a line server on the test's socket path.
#pragma once

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <random>
#include <thread>

#include <boost/asio/thread_pool.hpp>

#include "child.hpp"
#include "fake_app.hpp"
#include "lan.hpp"
#include "run_coro.hpp"
#include "standin.hpp"

namespace varkolin::test {

using namespace varkolin::desktop;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

inline std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void write_file(const fs::path& p, const std::string& text, bool executable = false) {
    fs::create_directories(p.parent_path());
    {
        std::ofstream out(p, std::ios::binary | std::ios::trunc);
        out << text;
    }
    if (executable) fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
}

// A temporary world: the client's folder with its bundled program, the installed folder, and systemctl and
// pkexec that keep their state in files.
class LanWorld : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device rd;
        dir = fs::temp_directory_path() / ("vk-desk-lan-" + std::to_string(getpid()) + "-" + std::to_string(rd()));
        fs::create_directories(dir);
        settings.bundled = dir / "client" / "varkolin-lan";
        settings.installed = dir / "opt" / "varkolin-lan";
        settings.systemctl = dir / "bin" / "systemctl";
        settings.pkexec = dir / "bin" / "pkexec";
        settings.socket_path = (dir / "lan.sock").string();
        settings.service_uid = getuid();
        // Waits long enough for a busy machine; a test of a wait running out shortens its own.
        settings.start_wait = 10s;
        settings.poll = 20ms;
        settings.open_retry = 5s;
        settings.reply_wait = 10s;
        settings.version_wait = 10s;
        const std::string d = dir.string();
        // show: the unit's state from files; start: runs start.sh when present, then the unit is active.
        write_file(settings.systemctl, "#!/bin/sh\nd=" + d + "\necho \"$@\" >> $d/systemctl.log\n" + R"sh(
case "$1" in
  show)
    if [ -f $d/unit-state ]; then echo LoadState=loaded; echo "ActiveState=$(cat $d/unit-state)"
    else echo LoadState=not-found; echo ActiveState=inactive; fi ;;
  start)
    if [ -f $d/start-fails ]; then echo "Job for varkolin-lan.service failed." >&2; exit 1; fi
    [ -f $d/start.sh ] && sh $d/start.sh
    echo active > $d/unit-state ;;
  *) exit 1 ;;
esac
)sh",
                   true);
        // pkexec: notes its arguments; exits with pkexec-exit when present, else runs the program.
        write_file(settings.pkexec, "#!/bin/sh\nd=" + d + "\necho \"$@\" > $d/pkexec.args\n" + R"sh(
[ -f $d/pkexec-exit ] && exit $(cat $d/pkexec-exit)
exec "$@"
)sh",
                   true);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    // A varkolin-lan that prints `out` for `version` and exits with `code` for anything else.
    void program(const fs::path& where, const std::string& out, int code = 0) {
        write_file(where,
                   "#!/bin/sh\necho run >> " + where.string() + ".runs\n[ \"$1\" = version ] && { printf '" + out +
                       "'; exit " + std::to_string(code) + "; }\nexit " + std::to_string(code) + "\n",
                   true);
    }
    void unit(const std::string& state) { write_file(dir / "unit-state", state + "\n"); }
    std::string systemctl_calls() { return slurp(dir / "systemctl.log"); }

    fs::path dir;
    LanSettings settings;
};

// A server on the test's socket path that reads one line and answers `reply` (none: stays silent).
class LineServer {
public:
    LineServer(const std::string& path, std::optional<std::string> reply) : reply_(std::move(reply)) {
        fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
        ::unlink(path.c_str());
        bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        listen(fd_, 4);
        thread_ = std::thread([this] {
            const int c = accept(fd_, nullptr, nullptr);
            if (c < 0) return;
            char buf[4096];
            while (received.find('\n') == std::string::npos) {
                const ssize_t n = read(c, buf, sizeof buf);
                if (n <= 0) break;
                received.append(buf, static_cast<std::size_t>(n));
            }
            if (reply_) (void)!send(c, reply_->data(), reply_->size(), MSG_NOSIGNAL);
            if (!reply_) std::this_thread::sleep_for(1s);
            close(c);
        });
    }
    ~LineServer() { finish(); }
    // Stops listening and waits for the one connection's end.
    void finish() {
        if (fd_ < 0) return;
        shutdown(fd_, SHUT_RDWR);
        close(fd_);
        fd_ = -1;
        thread_.join();
    }
    std::string received;

private:
    std::optional<std::string> reply_;
    int fd_ = -1;
    std::thread thread_;
};

inline std::string answer_text(const varkolin::Result<json>& r) {
    return r ? r->dump() : "error: " + r.error().message();
}

}  // namespace varkolin::test
