// The new content goes to a file of its own beside the target, written through to the disk, and MoveFileExW puts it
// in the target's place in one step (replacing it, the move itself written through). Windows files carry no mode
// bits: the file takes its folder's permissions, and `mode` only makes a file without any write bit read-only.
#include <windows.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "varkolin/file_replace.hpp"
#include "varkolin/os_error.hpp"

namespace varkolin {
namespace {

// Bytes read from a source file at a time.
constexpr DWORD kCopyChunk = 64 * 1024;
// Temporary names tried before giving up (each a fresh random suffix).
constexpr int kTemporaryNameTries = 16;

Error last_file_error() { return os_error(static_cast<int>(::GetLastError())); }

class FileHandle {
public:
    explicit FileHandle(HANDLE h) : h_(h) {}
    ~FileHandle() { close(); }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    HANDLE get() const { return h_; }
    bool valid() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
    bool close() {
        if (!valid()) return true;
        const bool ok = ::CloseHandle(h_) != 0;
        h_ = INVALID_HANDLE_VALUE;
        return ok;
    }

private:
    HANDLE h_;
};

Result<void> write_all(HANDLE file, std::string_view data) {
    while (!data.empty()) {
        const DWORD part = static_cast<DWORD>(std::min<std::size_t>(data.size(), 1u << 30));
        DWORD written = 0;
        if (!::WriteFile(file, data.data(), part, &written, nullptr)) return last_file_error();
        data.remove_prefix(written);
    }
    return {};
}

Result<void> copy_into(const std::filesystem::path& source, HANDLE out) {
    FileHandle in(::CreateFileW(source.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!in.valid()) return last_file_error();
    std::vector<char> buffer(kCopyChunk);
    for (;;) {
        DWORD n = 0;
        if (!::ReadFile(in.get(), buffer.data(), kCopyChunk, &n, nullptr)) return last_file_error();
        if (n == 0) return {};
        if (auto r = write_all(out, std::string_view(buffer.data(), n)); !r) return r;
    }
}

// A name for the temporary beside the target that nobody else uses now (CREATE_NEW fails on a taken one).
std::filesystem::path temporary_name(const std::filesystem::path& target, int attempt) {
    LARGE_INTEGER now{};
    ::QueryPerformanceCounter(&now);
    const std::uint64_t salt = static_cast<std::uint64_t>(now.QuadPart) ^
                               (::GetCurrentProcessId() * 0x9E3779B97F4A7C15ull) ^ static_cast<std::uint64_t>(attempt);
    wchar_t suffix[20];
    ::swprintf(suffix, 20, L".%012llx", static_cast<unsigned long long>(salt & 0xFFFFFFFFFFFFull));
    auto name = target;
    name.replace_filename(L"." + target.filename().wstring() + suffix);
    return name;
}

Result<void> replace_with(const std::filesystem::path& target, unsigned mode,
                          const std::function<Result<void>(HANDLE)>& fill) {
    std::filesystem::path temp;
    HANDLE raw = INVALID_HANDLE_VALUE;
    const DWORD attributes = (mode & 0222) == 0 ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL;
    for (int attempt = 0; attempt < kTemporaryNameTries && raw == INVALID_HANDLE_VALUE; ++attempt) {
        temp = temporary_name(target, attempt);
        raw = ::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, attributes | FILE_FLAG_WRITE_THROUGH,
                            nullptr);
        if (raw == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_FILE_EXISTS) return last_file_error();
    }
    if (raw == INVALID_HANDLE_VALUE) return last_file_error();
    FileHandle file(raw);
    const auto give_up = [&](Error e) {
        file.close();
        ::SetFileAttributesW(temp.c_str(), FILE_ATTRIBUTE_NORMAL);
        ::DeleteFileW(temp.c_str());
        return e;
    };
    if (auto r = fill(file.get()); !r) return give_up(std::move(r).error());
    if (!::FlushFileBuffers(file.get())) return give_up(last_file_error());
    if (!file.close()) return give_up(last_file_error());
    if (!::MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return give_up(last_file_error());
    return {};
}

}  // namespace

Result<void> replace_file(const std::filesystem::path& target, std::string_view bytes, unsigned mode) {
    return replace_with(target, mode, [&](HANDLE file) { return write_all(file, bytes); });
}

Result<void> replace_file_with_copy(const std::filesystem::path& target, const std::filesystem::path& source,
                                    unsigned mode) {
    return replace_with(target, mode, [&](HANDLE file) { return copy_into(source, file); });
}

}  // namespace varkolin
