/*
 * Replaces a file by writing the new content into a temporary file in the target's folder, syncing
 * it, then renaming it over the target. replace_with holds that sequence and takes a callback that
 * fills the open temporary: replace_file passes one that writes a byte string, and
 * replace_file_with_copy passes one that streams another file through copy_into. Reads and writes
 * cut short by a signal are retried, and a failure before the rename unlinks the temporary.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>

#include "varkolin/file_replace.hpp"
#include "varkolin/os_error.hpp"

namespace varkolin {
namespace {

// Bytes read from a source file at a time.
constexpr std::size_t kCopyChunk = 64 * 1024;

Result<void> write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        // write may take fewer bytes than asked, so the rest goes out on the next pass.
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return os_error(errno);
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

Result<void> copy_into(const std::filesystem::path& source, int out) {
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return os_error(errno);
    std::vector<char> buffer(kCopyChunk);
    Result<void> result;
    for (;;) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            result = os_error(errno);
            break;
        }
        if (n == 0) break;
        result = write_all(out, std::string_view(buffer.data(), static_cast<std::size_t>(n)));
        if (!result) break;
    }
    ::close(in);
    return result;
}

Result<void> replace_with(const std::filesystem::path& target, unsigned mode,
                          const std::function<Result<void>(int)>& fill) {
    const auto folder = target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
    // The leading dot hides the temporary, and mkostemp replaces the six Xs in place, so temp must
    // be a mutable string; for target "a/conf" the pattern is "a/.conf.XXXXXX".
    std::string temp = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return os_error(errno);
    const auto give_up = [&](Error e) {
        ::close(fd);
        ::unlink(temp.c_str());
        return e;
    };
    if (auto r = fill(fd); !r) return give_up(std::move(r).error());
    if (::fchmod(fd, static_cast<mode_t>(mode)) != 0 || ::fsync(fd) != 0) return give_up(os_error(errno));
    // close can report a write error that was held back, so it is checked before the rename puts
    // the file in the target's place.
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        return os_error(err);
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        return os_error(err);
    }
    // The rename itself made durable; a folder that cannot be synced still holds the new file.
    if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        (void)::fsync(dir);
        ::close(dir);
    }
    return {};
}

}  // namespace

Result<void> replace_file(const std::filesystem::path& target, std::string_view bytes, unsigned mode) {
    return replace_with(target, mode, [&](int fd) { return write_all(fd, bytes); });
}

Result<void> replace_file_with_copy(const std::filesystem::path& target, const std::filesystem::path& source,
                                    unsigned mode) {
    return replace_with(target, mode, [&](int fd) { return copy_into(source, fd); });
}

}  // namespace varkolin
