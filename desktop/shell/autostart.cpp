#include "autostart.hpp"

#include <cctype>
#include <fstream>
#include <string>

#include "paths.hpp"

namespace varkolin::desktop {
namespace {

bool marker_present(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::string text;
    std::getline(in, text, '\0');
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    if (text.empty() || text.size() > 10) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return std::stoull(text) <= 0xffffffffULL;
}

}  // namespace

AutostartEnv AutostartEnv::from_system() { return AutostartEnv{user_config_dir(), current_exe(), own_build_tree()}; }

void apply_autostart_rule(const AutostartEnv& env) {
    if (!env.exe || inside_build_tree(*env.exe, env.build_tree)) return;
    if (!marker_present(env.marker_file())) {
        if (!set_autostart(env, true)) return;  // unmarked, so the next start tries again
        (void)write_file_atomic(env.marker_file(), "1\n");
        return;
    }
    refresh_autostart_command(env);
}

}  // namespace varkolin::desktop
