// The program on Windows: the command line as Windows splits it, lines ending in a line feed alone, the Wintun
// library beside the program, the install layout under the service control manager.
#include <windows.h>
//
#include <shellapi.h>
//
#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "install_windows.hpp"
#include "log.hpp"
#include "program.hpp"
#include "varkolin/executable_path.hpp"
#include "varkolin/wide_text.hpp"

#ifdef VARKOLIN_TEST_HOOKS
#include <cstdlib>
#endif

namespace varkolin::lan {

namespace {

InstallLayout install_layout() {
    InstallLayout layout;
#ifdef VARKOLIN_TEST_HOOKS
    // Test builds only: everything under a root of the test's own.
    if (const wchar_t* root = ::_wgetenv(L"VARKOLIN_LAN_TEST_ROOT"); root && *root) layout = InstallLayout::under(root);
#endif
    if (auto exe = executable_path(); exe && exe->has_parent_path()) layout.exe_dir = exe->parent_path();
    return layout;
}

}  // namespace

void prepare_process() {
    // Lines end in a line feed alone, as on every system: no carriage return is added on the way out.
    ::_setmode(::_fileno(stdout), _O_BINARY);
    ::_setmode(::_fileno(stderr), _O_BINARY);
}

std::vector<std::string> program_arguments(int, char**) {
    std::vector<std::string> out;
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (wide == nullptr) return out;
    for (int i = 0; i < count; ++i) out.push_back(narrow(wide[i]));
    ::LocalFree(wide);
    return out;
}

// The Windows edition leaves its command line as it is.
void hide_secret_arguments(const std::vector<std::string>&, char**) {}

TunOptions device_options() {
    TunOptions options;
    if (auto exe = executable_path(); exe && exe->has_parent_path())
        options.library = exe->parent_path() / kWintunLibrary;
    else
        options.library = kWintunLibrary;
    return options;
}

Result<void> install_command(bool install) {
    const InstallLayout layout = install_layout();
    open_log_at(layout.log_path);
    return install ? install_service(layout) : uninstall_service(layout);
}

}  // namespace varkolin::lan
