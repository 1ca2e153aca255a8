/*
 * Derives the client's data folder and the program's path, renders paths as UTF-8 text and
 * desktop-entry arguments, and writes user files atomically with mode 0644. It also tells whether
 * a program runs from inside its build folder.
 */
#include "paths.hpp"

#include <system_error>

#include <varkolin/executable_path.hpp>
#include <varkolin/file_replace.hpp>
#include <varkolin/utf8.hpp>

namespace varkolin::desktop {
namespace {

// The mode of the files written for the user: theirs to change, everyone's to read (desktop entries, icons).
constexpr unsigned kUserFileMode = 0644;

}  // namespace

std::filesystem::path app_data_dir() { return user_data_dir() / "ir.varkolin.app"; }

Result<std::filesystem::path> current_exe() {
    auto p = executable_path();
    if (!p) return Error("cannot determine the program's path: " + p.error().message());
    return p;
}

std::string path_text(const std::filesystem::path& path) {
    // The UTF-8 form: the bytes themselves where paths are bytes, the wide text converted where they are UTF-16.
    const std::u8string text = path.u8string();
    // u8string() holds char8_t, which is viewed as plain bytes for the sanitizer.
    return sanitize_utf8(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
}

std::string quote_exec_argument(std::string_view arg) {
    std::string out = "\"";
    for (char c : arg) {
        // For example, a"$b becomes "a\"\$b", and 50% becomes "50%%".
        if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
        if (c == '%') out += '%';
        out += c;
    }
    out += '"';
    return out;
}

Result<void> write_file_atomic(const std::filesystem::path& path, std::string_view bytes) {
    std::error_code ec;
    // Existing folders are not an error; only a failure to create one is.
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return Error("cannot create " + path_text(path.parent_path()) + ": " + ec.message());
    if (auto replaced = replace_file(path, bytes, kUserFileMode); !replaced)
        return Error("cannot write " + path_text(path) + ": " + replaced.error().message());
    return {};
}

bool inside_build_tree(const std::filesystem::path& program, const std::filesystem::path& build_tree) {
    if (build_tree.empty()) return false;
    std::error_code ec;
    auto tree = std::filesystem::weakly_canonical(build_tree, ec);
    // When canonical form fails, plain lexical normalisation is used instead, for both paths.
    if (ec) tree = build_tree.lexically_normal();
    // A tree given with a trailing separator, as "/src/build/", drops it to compare as
    // "/src/build".
    if (!tree.has_filename()) tree = tree.parent_path();
    auto exe = std::filesystem::weakly_canonical(program, ec);
    if (ec) exe = program.lexically_normal();
    const auto rest = exe.lexically_relative(tree);
    // "/src/build/bin/app" gives "bin/app" (inside). "/src/app" gives "../app" (outside). Paths
    // with nothing in common give an empty result (outside).
    return !rest.empty() && *rest.begin() != "..";
}

}  // namespace varkolin::desktop
