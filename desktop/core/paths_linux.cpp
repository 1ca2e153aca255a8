#include "paths.hpp"

#include <cstdlib>

#include <glib.h>

namespace varkolin::desktop {
namespace {

// An XDG base folder: the variable when it holds an absolute path, otherwise the fallback under the home folder.
std::filesystem::path base_dir(const char* variable, const char* fallback_under_home) {
    if (const char* v = std::getenv(variable); v != nullptr && v[0] == '/') return v;
    const char* home = std::getenv("HOME");
    std::filesystem::path base = (home != nullptr && home[0] == '/') ? home : g_get_home_dir();
    return base / fallback_under_home;
}

}  // namespace

std::filesystem::path user_config_dir() { return base_dir("XDG_CONFIG_HOME", ".config"); }
std::filesystem::path user_data_dir() { return base_dir("XDG_DATA_HOME", ".local/share"); }

std::vector<std::filesystem::path> spare_file_dirs() {
    std::vector<std::filesystem::path> dirs;
    for (const char* dir : {g_get_user_runtime_dir(), g_get_user_cache_dir()})
        dirs.push_back(std::filesystem::path(dir) / "ir.varkolin.app");
    return dirs;
}

}  // namespace varkolin::desktop
