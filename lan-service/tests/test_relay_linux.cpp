// The tests' relay on Linux: the test certificate authority, made with OpenSSL's program, and sockets kept from
// the programs the tests start.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "test_relay.hpp"

// Builds a certificate authority and a localhost server certificate for the tests by running the
// openssl program three times, and marks sockets so that programs started later do not inherit
// them. run_program starts one command with its output silenced and waits for it to end. The
// TestPki constructor chains the three runs with &&, so a failed step skips the rest and ok is
// true only when all three exit with zero. pki() makes one instance on first use, and its
// destructor removes the folder when static objects are destroyed at exit.
extern char** environ;

namespace test_relay {

namespace fs = std::filesystem;

namespace {

// Runs args[0] by its full path, since posix_spawn does no PATH search, with this process's
// environment and with stdout and stderr sent to /dev/null. Returns the exit code, or -1 when the
// spawn fails or the child ends by a signal.
int run_program(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TestPki::TestPki() {
    // The process id in the folder name keeps test programs that run at the same time from sharing
    // files.
    dir = fs::temp_directory_path() / ("vk-relay-pki-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    ca = dir / "ca.pem";
    cert = dir / "server.pem";
    key = dir / "server.key";
    const std::string o = "/usr/bin/openssl";
    // The third run reads this file, which makes the server certificate a non-CA for localhost
    // only.
    std::ofstream(dir / "ext.cnf") << "subjectAltName=DNS:localhost\nbasicConstraints=CA:FALSE\n";
    ok = run_program({o,
                      "req",
                      "-x509",
                      "-newkey",
                      "ec",
                      "-pkeyopt",
                      "ec_paramgen_curve:prime256v1",
                      "-nodes",
                      "-keyout",
                      (dir / "ca.key").string(),
                      "-out",
                      ca.string(),
                      "-days",
                      "2",
                      "-subj",
                      "/CN=Varkolin Test CA",
                      "-addext",
                      "basicConstraints=critical,CA:TRUE",
                      "-addext",
                      "keyUsage=critical,keyCertSign,cRLSign"}) == 0 &&
         run_program({o, "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                      key.string(), "-out", (dir / "server.csr").string(), "-subj", "/CN=localhost"}) == 0 &&
         run_program({o, "x509", "-req", "-in", (dir / "server.csr").string(), "-CA", ca.string(), "-CAkey",
                      (dir / "ca.key").string(), "-CAcreateserial", "-out", cert.string(), "-days", "2", "-extfile",
                      (dir / "ext.cnf").string()}) == 0;
}
TestPki::~TestPki() { fs::remove_all(dir); }

TestPki& pki() {
    static TestPki instance;
    return instance;
}

// F_SETFD sets FD_CLOEXEC as the descriptor's only flag: the socket stays open here and is closed
// in any program started through exec.
void keep_from_children(NativeSocket socket) { ::fcntl(socket, F_SETFD, FD_CLOEXEC); }

}  // namespace test_relay
