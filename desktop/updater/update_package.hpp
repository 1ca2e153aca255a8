// The update package: a tar archive (plain or gzip-compressed) of the two programs, read from memory with
// libarchive. Kept apart from the updater's network and install steps, so that it can be fuzzed on its own.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <varkolin/result.hpp>

struct archive;

namespace varkolin::desktop {

// The programs an update package carries: a tar archive (plain or gzip-compressed) holding exactly the regular
// files `varkolin` (the client) and `varkolin-lan` (the LAN service), each at most `limit` bytes.
struct UpdatePackage {
    std::string client;
    std::string lan;
};
Result<UpdatePackage> read_update_package(std::string_view bytes, std::size_t limit);

// What libarchive says about its last failure on `a`, or unknown_archive_failure when it says nothing.
inline constexpr std::string_view kUnknownArchiveFailure = "the archive cannot be read";
std::string archive_failure(archive* a);

}  // namespace varkolin::desktop
