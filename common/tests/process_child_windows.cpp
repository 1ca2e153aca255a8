// The test program the Windows process tests run, by its first argument:
//   argv ARG…         writes each argument (UTF-8) followed by a NUL byte to standard output
//   env               writes each variable of its environment followed by a line feed
//   streams CODE      writes "out" to standard output and "err" to standard error, exits with CODE
//   flood N           writes N bytes "a" to standard output and N bytes "b" to standard error
//   sleep MS          sleeps MS milliseconds, exits with 0
//   family FILE MS    starts itself with "sleep MS", writes that grandchild's process id to FILE, sleeps MS
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

void write_out(HANDLE h, const std::string& bytes) {
    DWORD written = 0;
    std::size_t at = 0;
    while (at < bytes.size() &&
           ::WriteFile(h, bytes.data() + at, static_cast<DWORD>(bytes.size() - at), &written, nullptr))
        at += written;
}

std::string utf8(const wchar_t* text) {
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n > 0 ? n - 1 : 0), '\0');
    if (n > 1) ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
    return out;
}

int family(const wchar_t* file, const wchar_t* ms) {
    wchar_t self[MAX_PATH];
    if (::GetModuleFileNameW(nullptr, self, MAX_PATH) == 0) return 10;
    std::wstring command = L"\"" + std::wstring(self) + L"\" sleep " + ms;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!::CreateProcessW(self, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                          &info))
        return 11;
    FILE* out = ::_wfopen(file, L"w");
    if (out == nullptr) return 12;
    std::fprintf(out, "%lu", static_cast<unsigned long>(info.dwProcessId));
    std::fclose(out);
    ::CloseHandle(info.hThread);
    ::CloseHandle(info.hProcess);
    ::Sleep(static_cast<DWORD>(std::wcstoul(ms, nullptr, 10)));
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) return 2;
    const std::wstring mode = argv[1];
    const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    const HANDLE err = ::GetStdHandle(STD_ERROR_HANDLE);
    if (mode == L"argv") {
        std::string text;
        for (int i = 2; i < argc; ++i) text += utf8(argv[i]) + '\0';
        write_out(out, text);
        return 0;
    }
    if (mode == L"env") {
        wchar_t* block = ::GetEnvironmentStringsW();
        std::string text;
        for (const wchar_t* v = block; *v != L'\0'; v += std::wcslen(v) + 1) text += utf8(v) + '\n';
        ::FreeEnvironmentStringsW(block);
        write_out(out, text);
        return 0;
    }
    if (mode == L"streams" && argc == 3) {
        write_out(out, "out");
        write_out(err, "err");
        return static_cast<int>(std::wcstol(argv[2], nullptr, 10));
    }
    if (mode == L"flood" && argc == 3) {
        const std::size_t n = std::wcstoul(argv[2], nullptr, 10);
        write_out(out, std::string(n, 'a'));
        write_out(err, std::string(n, 'b'));
        return 0;
    }
    if (mode == L"sleep" && argc == 3) {
        ::Sleep(static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 10)));
        return 0;
    }
    if (mode == L"family" && argc == 4) return family(argv[2], argv[3]);
    return 2;
}
