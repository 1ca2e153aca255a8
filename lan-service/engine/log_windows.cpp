// The log file is opened for appending only, shared for reading, writing and deleting, so other programs may read,
// rotate or remove it while the service runs. A link planted in its place is not followed: the open takes the
// link itself, and anything but a plain file is refused.
#include "log.hpp"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "varkolin/utf8_path.hpp"

namespace varkolin::lan {
namespace {

constexpr DWORD kLogSharing = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

struct LogFile {
    std::mutex mutex;
    std::wstring path;
    HANDLE file = INVALID_HANDLE_VALUE;  // INVALID_HANDLE_VALUE: lines go to standard error
};

LogFile& log_file() {
    static LogFile file;
    return file;
}

// Opens `path` for appending (`disposition` OPEN_ALWAYS) or starts it over (CREATE_ALWAYS, which needs write access
// besides); only a plain file.
HANDLE open_plain(const std::wstring& path, DWORD disposition, DWORD access = 0) {
    const HANDLE h =
        ::CreateFileW(path.c_str(), access | FILE_APPEND_DATA | SYNCHRONIZE | FILE_READ_ATTRIBUTES, kLogSharing,
                      nullptr, disposition, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return h;
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileType(h) != FILE_TYPE_DISK || !::GetFileInformationByHandle(h, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
        ::CloseHandle(h);
        return INVALID_HANDLE_VALUE;
    }
    return h;
}

void write_all(HANDLE h, std::string_view text) {
    while (!text.empty()) {
        DWORD n = 0;
        if (!::WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &n, nullptr) || n == 0) return;
        text.remove_prefix(n);
    }
}

}  // namespace

std::string log_path() {
    const wchar_t* data = ::_wgetenv(L"ProgramData");
    const std::filesystem::path folder = data != nullptr && *data != L'\0' ? data : L"C:\\ProgramData";
    return path_utf8(folder / "Varkolin" / "lan.log");
}

void open_log_at(const std::string& path) {
    const std::filesystem::path target = utf8_path(path);
    std::error_code ignored;
    std::filesystem::create_directories(target.parent_path(), ignored);
    const HANDLE h = open_plain(target.wstring(), OPEN_ALWAYS);
    if (h == INVALID_HANDLE_VALUE) return;
    auto& file = log_file();
    std::lock_guard lock(file.mutex);
    if (file.file != INVALID_HANDLE_VALUE) ::CloseHandle(file.file);
    file.file = h;
    file.path = target.wstring();
}

void open_log() { open_log_at(log_path()); }

void log_line(std::string_view message) {
    const std::string line = log_text(std::chrono::system_clock::now(), message);

    auto& file = log_file();
    std::lock_guard lock(file.mutex);
    if (file.file == INVALID_HANDLE_VALUE) {
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fflush(stderr);
        return;
    }
    LARGE_INTEGER size{};
    if (::GetFileSizeEx(file.file, &size) && static_cast<std::uintmax_t>(size.QuadPart) > kLogLimit) {
        // The log starts over in a file opened anew; when that fails, lines keep going to the old one.
        const HANDLE fresh = open_plain(file.path, CREATE_ALWAYS, GENERIC_WRITE);
        if (fresh != INVALID_HANDLE_VALUE) {
            ::CloseHandle(file.file);
            file.file = fresh;
        }
    }
    write_all(file.file, line);
}

}  // namespace varkolin::lan
