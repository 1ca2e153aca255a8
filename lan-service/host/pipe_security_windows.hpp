// The control pipe's security descriptor (pipe_security_windows.cpp): who may connect to the pipe and who may add
// instances of it.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "varkolin/result.hpp"

namespace varkolin::lan {

// What interactive users and administrators may do with the pipe: read and write as clients. On a pipe,
// FILE_APPEND_DATA is FILE_CREATE_PIPE_INSTANCE, which FILE_GENERIC_WRITE holds: it is taken out, so no one but the
// server's own account can add an instance under the name and take other users' connections.
inline constexpr DWORD kPipeClientAccess = (FILE_GENERIC_READ | FILE_GENERIC_WRITE) & ~FILE_CREATE_PIPE_INSTANCE;

// The descriptor as text: LocalSystem and `own_account` (the server's own account, as a security identifier's
// text) get all access, interactive users and administrators kPipeClientAccess; the list is protected from
// inherited entries.
std::wstring pipe_security_text(const std::wstring& own_account);

// A descriptor made by the system, freed with its owner.
struct PipeSecurity {
    struct Free {
        void operator()(void* sd) const { ::LocalFree(sd); }
    };
    std::unique_ptr<void, Free> descriptor;

    SECURITY_ATTRIBUTES attributes() const { return {sizeof(SECURITY_ATTRIBUTES), descriptor.get(), FALSE}; }
};

// The account `token` belongs to, as its security identifier's text.
Result<std::wstring> token_account(HANDLE token);

// The descriptor the server creates its instances with, for the account this process runs as.
Result<PipeSecurity> pipe_security();

}  // namespace varkolin::lan
