// The control pipe's security descriptor, made from its text with the server's own account filled in.
#include "pipe_security_windows.hpp"

#include <sddl.h>

#include <cstdint>
#include <cwchar>
#include <vector>

#include "varkolin/os_error.hpp"

namespace varkolin::lan {

std::wstring pipe_security_text(const std::wstring& own_account) {
    // An access mask in the descriptor's text is a hexadecimal number.
    wchar_t client[16];
    std::swprintf(client, sizeof client / sizeof client[0], L"0x%lx", static_cast<unsigned long>(kPipeClientAccess));
    return L"D:P(A;;GA;;;SY)(A;;GA;;;" + own_account + L")(A;;" + client + L";;;IU)(A;;" + client + L";;;BA)";
}

Result<std::wstring> token_account(HANDLE token) {
    // The first call, with no buffer, only reports the size needed and is expected to fail; its
    // error is not checked.
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<std::uint8_t> buffer(size);
    // A size of zero means even the size query failed, so that call's error is the one reported.
    if (size == 0 || !::GetTokenInformation(token, TokenUser, buffer.data(), size, &size))
        return os_error(static_cast<int>(::GetLastError())).context("token's account");
    // The SID inside TOKEN_USER points into this same buffer, so it is read before `buffer` goes
    // out of scope.
    const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer.data());
    wchar_t* text = nullptr;
    if (!::ConvertSidToStringSidW(user->User.Sid, &text))
        return os_error(static_cast<int>(::GetLastError())).context("token's account");
    // The text is copied before LocalFree releases the system's allocation.
    std::wstring account(text);
    ::LocalFree(text);
    return account;
}

Result<PipeSecurity> pipe_security() {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token))
        return os_error(static_cast<int>(::GetLastError())).context("pipe security descriptor");
    // The token is closed whether or not the lookup succeeded.
    auto own = token_account(token);
    ::CloseHandle(token);
    if (!own) return std::move(own).error().context("pipe security descriptor");
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(pipe_security_text(*own).c_str(), SDDL_REVISION_1, &sd,
                                                                nullptr))
        return os_error(static_cast<int>(::GetLastError())).context("pipe security descriptor");
    // The system-allocated descriptor passes to PipeSecurity, whose deleter frees it with
    // LocalFree.
    return PipeSecurity{std::unique_ptr<void, PipeSecurity::Free>(sd)};
}

}  // namespace varkolin::lan
