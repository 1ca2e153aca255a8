// The Linux package reader: the tar archive read from memory with libarchive.
#include "update_package.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <optional>

namespace varkolin::desktop {
namespace {

// What libarchive says about its last failure on `a`, or kUnknownArchiveFailure when it says nothing.
std::string archive_failure(archive* a) {
    // libarchive leaves the text unset for some failures (a gzip stream cut before its trailer).
    const char* why = a != nullptr ? archive_error_string(a) : nullptr;
    // A null or an empty string from libarchive both fall back to kUnknownArchiveFailure, so the
    // returned text is never empty.
    return why != nullptr && *why != '\0' ? std::string(why) : std::string(kUnknownArchiveFailure);
}

}  // namespace

// Entries are read in archive order and matched by name after one leading "./" is stripped, so
// "./varkolin" and "varkolin" fill the same slot, and a second entry for a filled slot is refused
// rather than overwriting the first.
Result<UpdatePackage> read_update_package(std::string_view bytes, std::size_t limit) {
    // The Reader frees the archive handle on every return path, including each early error return
    // below.
    struct Reader {
        archive* a = archive_read_new();
        ~Reader() { archive_read_free(a); }
    } reader;
    if (reader.a == nullptr) return Error("cannot read the update package: out of memory");
    // Both the gzip filter and no filter are enabled, so a plain and a compressed tar are both
    // accepted.
    archive_read_support_filter_gzip(reader.a);
    archive_read_support_filter_none(reader.a);
    archive_read_support_format_tar(reader.a);
    if (archive_read_open_memory(reader.a, bytes.data(), bytes.size()) != ARCHIVE_OK)
        return Error(archive_failure(reader.a)).context("the update package is not a tar archive");
    std::optional<std::string> client, lan;
    // Two programs and nothing else; a broken archive never gets past a few entries.
    constexpr int kMaxEntries = 16;
    // The count test follows the end-of-archive test, so an archive of exactly 16 entries ends
    // normally and only a 17th header fails as too many entries.
    for (int n = 0;; ++n) {
        archive_entry* entry = nullptr;
        const int rc = archive_read_next_header(reader.a, &entry);
        if (rc == ARCHIVE_EOF) break;
        if (n >= kMaxEntries) return Error("the update package is damaged: too many entries");
        if (rc != ARCHIVE_OK) return Error(archive_failure(reader.a)).context("the update package is damaged");
        std::string name = archive_entry_pathname(entry) != nullptr ? archive_entry_pathname(entry) : "";
        if (name.starts_with("./")) name.erase(0, 2);
        // Only a root directory entry is skipped: "./" becomes "" after stripping, and "." stays
        // as it is. Any other directory reaches the name and file-type checks and is refused
        // there.
        if (archive_entry_filetype(entry) == AE_IFDIR && (name.empty() || name == "." || name == "./")) continue;
        std::optional<std::string>* slot = name == "varkolin" ? &client : name == "varkolin-lan" ? &lan : nullptr;
        if (slot == nullptr) return Error("the update package holds an unexpected entry: " + name);
        if (archive_entry_filetype(entry) != AE_IFREG) return Error("the update package's " + name + " is not a file");
        if (*slot) return Error("the update package holds " + name + " twice");
        const la_int64_t size = archive_entry_size(entry);
        // An unknown (negative) size is refused along with any size above the limit. With a limit
        // of 1024, a 1025-byte entry fails here before its buffer is allocated.
        if (size < 0 || static_cast<std::uint64_t>(size) > limit)
            return Error("the update package's " + name + " is larger than " + std::to_string(limit) + " bytes");
        std::string data(static_cast<std::size_t>(size), '\0');
        // A single read must return the whole entry. A shorter count is reported as cut short even
        // when libarchive records no error.
        const la_ssize_t got = archive_read_data(reader.a, data.data(), data.size());
        if (got != size)
            return Error(got < 0 ? archive_failure(reader.a) : "it ends early")
                .context("the update package's " + name + " is cut short");
        *slot = std::move(data);
    }
    if (!client) return Error("the update package holds no varkolin");
    if (!lan) return Error("the update package holds no varkolin-lan");
    return UpdatePackage{std::move(*client), std::move(*lan)};
}

}  // namespace varkolin::desktop
