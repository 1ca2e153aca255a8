// The update package: a tar archive (plain or gzip-compressed) of the two programs, read from memory by the
// platform's reader (update_package_<platform>.cpp; libarchive on Linux). Kept apart from the updater's network
// and install steps, so that it can be fuzzed on its own.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <varkolin/result.hpp>

namespace varkolin::desktop {

// The programs an update package carries: a tar archive (plain or gzip-compressed) holding exactly the regular
// files `varkolin` (the client) and `varkolin-lan` (the LAN service), each at most `limit` bytes.
struct UpdatePackage {
    std::string client;
    std::string lan;
};
Result<UpdatePackage> read_update_package(std::string_view bytes, std::size_t limit);

// The failure's text when the reader says nothing of why.
inline constexpr std::string_view kUnknownArchiveFailure = "the archive cannot be read";

}  // namespace varkolin::desktop
