// The session token in Windows' Credential Manager: one generic credential of the user, target name
// "session.ir.varkolin.app", user name "session", its secret the token's UTF-16 code units (little-endian, no
// terminating zero). The credential is addressed by its target name and type alone, so one written there by anything
// else is read, replaced and deleted like our own. Every copy of the secret is wiped once it has been used.
#include "token.hpp"

#include <windows.h>

#include <wincred.h>

#include <string>

#include <sodium.h>

#include <varkolin/os_error.hpp>
#include <varkolin/utf8.hpp>
#include <varkolin/wide_text.hpp>

namespace varkolin::desktop {
namespace {

constexpr const wchar_t* kTokenTarget = L"session.ir.varkolin.app";
constexpr const wchar_t* kTokenUser = L"session";
constexpr const wchar_t* kTokenComment = L"Varkolin session token (credential layer 1)";
// The largest secret Windows keeps in a credential: 5 × 512 bytes. mingw's wincred.h gives 512 for
// CRED_MAX_CREDENTIAL_BLOB_SIZE and wine takes more than Windows does, so the limit is checked here.
constexpr std::size_t kMaxCredentialBlobBytes = 5 * 512;
static_assert(kMaxTokenUtf16Units * sizeof(wchar_t) == kMaxCredentialBlobBytes);

// A wide text whose buffer is wiped before it is released.
struct WipedWide {
    std::wstring text;
    WipedWide() = default;
    WipedWide(const WipedWide&) = delete;
    WipedWide& operator=(const WipedWide&) = delete;
    ~WipedWide() {
        if (text.capacity() > 0) sodium_memzero(text.data(), text.capacity() * sizeof(wchar_t));
    }
};

// Whether every surrogate is part of a pair.
bool valid_utf16(std::wstring_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const wchar_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 == text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return false;
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return false;
        }
    }
    return true;
}

// The credential Windows handed out; its secret is wiped before it is freed.
struct ReadCredential {
    PCREDENTIALW cred = nullptr;
    ReadCredential() = default;
    ReadCredential(const ReadCredential&) = delete;
    ReadCredential& operator=(const ReadCredential&) = delete;
    ~ReadCredential() {
        if (cred == nullptr) return;
        if (cred->CredentialBlob != nullptr) sodium_memzero(cred->CredentialBlob, cred->CredentialBlobSize);
        ::CredFree(cred);
    }
};

Error store_error(const char* what, DWORD code) { return os_error(static_cast<int>(code)).context(what); }

}  // namespace

// Nothing is kept between calls: each reaches the Credential Manager, so a change made there is seen at once.
struct SessionTokenStore::Backend {};

SessionTokenStore::SessionTokenStore() : backend_(std::make_unique<Backend>()) {}
SessionTokenStore::~SessionTokenStore() = default;

bool SessionTokenStore::remembered() { return true; }

Result<std::optional<SecretText>> SessionTokenStore::read() {
    ReadCredential read;
    if (!::CredReadW(kTokenTarget, CRED_TYPE_GENERIC, 0, &read.cred)) {
        const DWORD code = ::GetLastError();
        if (code == ERROR_NOT_FOUND) return std::optional<SecretText>();
        return store_error("cannot read the session token", code);
    }
    const DWORD size = read.cred->CredentialBlobSize;
    if (size > kMaxCredentialBlobBytes)
        return Error("cannot read the session token: the stored secret is longer than the store allows");
    if (size % 2 != 0) return Error("cannot read the session token: the stored secret is not UTF-16 text (odd length)");
    WipedWide wide;
    wide.text.resize(size / 2);
    const BYTE* blob = read.cred->CredentialBlob;
    for (std::size_t i = 0; i < wide.text.size(); ++i)
        wide.text[i] = static_cast<wchar_t>(blob[2 * i] | (blob[2 * i + 1] << 8));
    if (!valid_utf16(wide.text)) return Error("cannot read the session token: the stored secret is not UTF-16 text");
    return std::optional<SecretText>(SecretText(narrow(wide.text)));
}

Result<void> SessionTokenStore::write(std::string_view token) {
    if (!valid_utf8(token)) return Error("cannot store the session token: it is not UTF-8 text");
    if (utf16_units(token) > kMaxTokenUtf16Units)
        return Error("cannot store the session token: it is longer than 1280 UTF-16 code units");
    WipedWide wide;
    wide.text = widen(token);
    // The secret's bytes in little-endian order, as the blob is defined, whatever the machine's own order.
    std::string blob;
    blob.resize(wide.text.size() * 2);
    for (std::size_t i = 0; i < wide.text.size(); ++i) {
        blob[2 * i] = static_cast<char>(wide.text[i] & 0xFF);
        blob[2 * i + 1] = static_cast<char>((wide.text[i] >> 8) & 0xFF);
    }
    CREDENTIALW cred{};
    cred.Type = CRED_TYPE_GENERIC;
    cred.TargetName = const_cast<wchar_t*>(kTokenTarget);
    cred.UserName = const_cast<wchar_t*>(kTokenUser);
    cred.Comment = const_cast<wchar_t*>(kTokenComment);
    cred.Persist = CRED_PERSIST_ENTERPRISE;
    cred.CredentialBlobSize = static_cast<DWORD>(blob.size());
    cred.CredentialBlob = reinterpret_cast<BYTE*>(blob.data());
    const bool stored = ::CredWriteW(&cred, 0) != FALSE;
    const DWORD code = stored ? ERROR_SUCCESS : ::GetLastError();
    wipe(blob);
    if (!stored) return store_error("cannot store the session token", code);
    return {};
}

Result<void> SessionTokenStore::clear() {
    if (!::CredDeleteW(kTokenTarget, CRED_TYPE_GENERIC, 0)) {
        const DWORD code = ::GetLastError();
        if (code != ERROR_NOT_FOUND) return store_error("cannot delete the session token", code);
    }
    return {};
}

}  // namespace varkolin::desktop
