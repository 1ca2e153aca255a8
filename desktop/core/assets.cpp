/*
 * Finds the compiled-in interface files by site path and picks a content type by extension. It
 * also writes the application icon to disk where a caller needs it as a file, either in the data
 * folder or in the first spare folder that can be written. The icon bytes come from
 * embedded_icons, copied once into a function static.
 */
#include "assets.hpp"

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>

#include "paths.hpp"

namespace varkolin::desktop {

// Only "/" is rewritten; every other path is looked up as given.
std::string_view EmbeddedAssets::resolve(std::string_view path) { return path == "/" ? "/index.html" : path; }

std::optional<std::string_view> EmbeddedAssets::find(std::string_view path) const {
    path = resolve(path);
    // A linear scan: with duplicate paths, the first file wins.
    for (const auto& f : files_)
        if (f.path == path) return f.bytes;
    return std::nullopt;
}

std::string_view content_type_for(std::string_view path) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 14> kTypes{{
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".json", "application/json"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".webp", "image/webp"},
        {".jpg", "image/jpeg"},
        {".ico", "image/x-icon"},
        {".woff2", "font/woff2"},
        {".woff", "font/woff"},
        {".txt", "text/plain; charset=utf-8"},
        {".wasm", "application/wasm"},
    }};
    // The path must be longer than the extension, so a bare ".css" gets no match and falls to the
    // octet-stream default.
    for (const auto& [ext, type] : kTypes)
        if (path.size() > ext.size() && path.ends_with(ext)) return type;
    return "application/octet-stream";
}

std::string_view app_icon_png() {
    // Built on the first call and kept for the program's life, so later calls only scan it.
    static const std::vector<EmbeddedFile> icons = embedded_icons();
    for (const auto& f : icons)
        if (f.path == "/icon-256.png") return f.bytes;
    // With no such icon, an empty view comes back.
    return {};
}

namespace {

// Writes the application icon to `path` unless a file with exactly its bytes is there already.
std::optional<std::string> ensure_icon_file(const std::filesystem::path& path) {
    const auto icon = app_icon_png();
    {
        std::ifstream in(path, std::ios::binary);
        // A missing or unreadable file counts as absent and leads to a write.
        if (in) {
            const std::string existing((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            // An identical file is left alone, so a repeat call does no write.
            if (existing == icon) return path.string();
        }
    }
    // A failed write means no path, letting ensure_spare_icon_file try its next folder.
    if (!write_file_atomic(path, icon)) return std::nullopt;
    return path.string();
}

}  // namespace

std::optional<std::string> ensure_notification_logo() {
    return ensure_icon_file(app_data_dir() / "notification-logo.png");
}

std::optional<std::string> ensure_spare_icon_file() {
    // Folders are tried in order; the first one where the icon is present or written wins.
    for (const auto& dir : spare_file_dirs())
        if (auto path = ensure_icon_file(dir / "varkolin-icon.png")) return path;
    return std::nullopt;
}

}  // namespace varkolin::desktop
