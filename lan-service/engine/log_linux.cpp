#include "log.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <mutex>

namespace varkolin::lan {
namespace {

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

}  // namespace

void open_log_at(const std::string& path) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    // O_NOFOLLOW: a link planted in the log folder must not redirect a root process's writes.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return;
    auto& file = log_file();
    std::lock_guard lock(file.mutex);
    if (file.fd >= 0) ::close(file.fd);
    file.fd = fd;
}

void open_log() { open_log_at(kLogPath); }

std::string log_time(std::chrono::system_clock::time_point now) {
    long long secs = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    if (secs < 0) secs = 0;
    const long long day = secs % 86400;
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lldZ", day / 3600, day / 60 % 60, day % 60);
    return buf;
}

void log_line(std::string_view message) {
    std::string line = log_time(std::chrono::system_clock::now());
    line += ' ';
    line += message;
    line += '\n';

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
