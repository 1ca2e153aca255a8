// The program on Linux: argv as given, SIGPIPE ignored, the TUN device, the install layout under systemd.
#include <sys/stat.h>

#include <csignal>

#include "diagnostics.hpp"
#include "install_linux.hpp"
#include "log.hpp"
#include "program.hpp"
#include "varkolin/executable_path.hpp"

#ifdef VARKOLIN_TEST_HOOKS
#include <cstdlib>
#endif

namespace varkolin::lan {

namespace {

InstallLayout install_layout() {
    InstallLayout layout;
#ifdef VARKOLIN_TEST_HOOKS
    // Test builds only: everything under a root of the test's own, and a systemctl of its own.
    if (const char* root = std::getenv("VARKOLIN_LAN_TEST_ROOT"); root && *root) layout = InstallLayout::under(root);
    if (const char* systemctl = std::getenv("VARKOLIN_LAN_TEST_SYSTEMCTL"); systemctl && *systemctl)
        layout.systemctl = systemctl;
#endif
    if (auto exe = executable_path(); exe && exe->has_parent_path()) layout.exe_dir = exe->parent_path();
    return layout;
}

}  // namespace

void prepare_process() {
    // A client that goes away mid-reply must not end the service.
    std::signal(SIGPIPE, SIG_IGN);
}

std::vector<std::string> program_arguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

void hide_secret_arguments(const std::vector<std::string>& options, char** option_argv) {
    // The lobby's ticket and key must not stay readable by every local user in the process list.
    wipe_secret_values(options, option_argv);
}

TunOptions device_options() { return {}; }

Result<void> install_command(bool install) {
    // Before anything is made: the log folder must not come out writable for others whatever umask the caller
    // handed down through pkexec or sudo.
    ::umask(022);
    const InstallLayout layout = install_layout();
    open_log_at(layout.log_path);
    return install ? install_service(layout) : uninstall_service(layout);
}

}  // namespace varkolin::lan
