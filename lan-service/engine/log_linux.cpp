#include "log.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <mutex>

namespace varkolin::lan {
namespace {

constexpr const char* kLogPath = "/var/log/varkolin/lan.log";
constexpr mode_t kLogFolderMode = 0755;

struct LogFile {
    std::mutex mutex;
    int fd = -1;  // -1: lines go to standard error
};

LogFile& log_file() {
    static LogFile file;
    return file;
}

void write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // a lost line is all a failing log can cost
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

// Makes the folder and its missing parents, each 0755 whatever the umask; failures show at the open.
void make_log_folders(const std::filesystem::path& folder) {
    std::filesystem::path made;
    for (const auto& part : folder) {
        made /= part;
        if (::mkdir(made.c_str(), kLogFolderMode) == 0) (void)::chmod(made.c_str(), kLogFolderMode);
    }
}

}  // namespace

void open_log_at(const std::string& path) {
    make_log_folders(std::filesystem::path(path).parent_path());
    // O_NOFOLLOW: a link planted in the log folder must not redirect a root process's writes. O_NONBLOCK: a FIFO
    // planted there must not hold the process up; only a regular file is kept.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0644);
    if (fd < 0) return;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::fcntl(fd, F_SETFL, O_APPEND) != 0) {
        ::close(fd);
        return;
    }
    auto& file = log_file();
    std::lock_guard lock(file.mutex);
    if (file.fd >= 0) ::close(file.fd);
    file.fd = fd;
}

std::string log_path() { return kLogPath; }

void open_log() { open_log_at(kLogPath); }

void log_line(std::string_view message) {
    const std::string line = log_text(std::chrono::system_clock::now(), message);

    auto& file = log_file();
    std::lock_guard lock(file.mutex);
    if (file.fd < 0) {
        write_all(STDERR_FILENO, line);
        return;
    }
    struct stat st {};
    if (::fstat(file.fd, &st) == 0 && static_cast<std::uintmax_t>(st.st_size) > kLogLimit) {
        // Truncating the open descriptor (appending) starts the log over without reopening by path.
        (void)::ftruncate(file.fd, 0);
    }
    write_all(file.fd, line);
}

}  // namespace varkolin::lan
