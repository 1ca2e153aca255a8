// The client's folders and files: the user's folders (paths_<platform>.cpp), the program's own path, atomic
// writes.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <varkolin/result.hpp>

namespace varkolin::desktop {

// The user's configuration folder: on Linux $XDG_CONFIG_HOME, or $HOME/.config when it is unset or not absolute.
// Read on each call (never cached), so a test may point it at a temporary folder.
std::filesystem::path user_config_dir();
// The user's data folder: on Linux $XDG_DATA_HOME, or $HOME/.local/share.
std::filesystem::path user_data_dir();
// The client's local data folder: the data folder followed by the application identifier.
std::filesystem::path app_data_dir();
// Folders of the client's own for files it may lose at any time, most fitting first (on Linux the runtime folder,
// then the cache folder, each followed by the application identifier).
std::vector<std::filesystem::path> spare_file_dirs();

// The running program's absolute path.
Result<std::filesystem::path> current_exe();

// The build folder this program was built in (VARKOLIN_BUILD_TREE, a build setting), or empty when the build does
// not name one. A program run from inside it is a development build.
std::filesystem::path own_build_tree();

// Whether `program` lies inside `build_tree` (a development build run from where it was built); false for an
// empty tree. Neither autostart nor the updater touches such a program's files.
bool inside_build_tree(const std::filesystem::path& program, const std::filesystem::path& build_tree);

// The path as UTF-8 text, with bytes that are not UTF-8 replaced by U+FFFD.
std::string path_text(const std::filesystem::path& path);

// One argument of a desktop entry's Exec line: in double quotes, with '"', '`', '$' and '\' escaped by a
// backslash and '%' doubled (the line's field codes). The key file layer adds its own escaping on save.
std::string quote_exec_argument(std::string_view arg);

// Writes `bytes` to `path` atomically (a temporary file renamed over it), creating missing folders.
Result<void> write_file_atomic(const std::filesystem::path& path, std::string_view bytes);

}  // namespace varkolin::desktop
