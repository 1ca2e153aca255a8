// The interface's built files, compiled into the program and served from the shell's own URI scheme.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varkolin::desktop {

struct EmbeddedFile {
    std::string path;        // site path, e.g. "/index.html" or "/assets/main-C6TwrtHL.js"
    std::string_view bytes;  // lives as long as the program
};

// The interface's pages: the built ui/dist when the build found one, otherwise the placeholder pages.
std::vector<EmbeddedFile> embedded_files();
// The program's own images (the 256-pixel application icon "/icon-256.png").
std::vector<EmbeddedFile> embedded_icons();

// Looks up a file by its site path; "/" names "/index.html".
class EmbeddedAssets {
public:
    explicit EmbeddedAssets(std::vector<EmbeddedFile> files) : files_(std::move(files)) {}
    std::optional<std::string_view> find(std::string_view path) const;
    // The file's own path for a site path.
    static std::string_view resolve(std::string_view path);
    const std::vector<EmbeddedFile>& files() const { return files_; }

private:
    std::vector<EmbeddedFile> files_;
};

// The content type the shell sends for a site path, by its extension.
std::string_view content_type_for(std::string_view path);

// The 256 × 256 application icon as PNG bytes.
std::string_view app_icon_png();

// Writes the application icon as notification-logo.png in the local data folder unless a file with exactly its
// bytes is there already; gives the path, or nothing when the folder or the file cannot be written.
std::optional<std::string> ensure_notification_logo();

// The same icon in the runtime folder, or failing that the cache folder, for when the data folder is not writable.
std::optional<std::string> ensure_spare_icon_file();

}  // namespace varkolin::desktop
