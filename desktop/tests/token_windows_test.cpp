#include "token.hpp"

#include <windows.h>

#include <wincred.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using varkolin::desktop::SessionTokenStore;

constexpr const wchar_t* kTarget = L"session.ir.varkolin.app";

// The stored token as text, "<none>", or "<error: …>".
std::string stored(SessionTokenStore& store) {
    auto token = store.read();
    if (!token) return "<error: " + token.error().full() + ">";
    return *token ? std::string((*token)->view()) : "<none>";
}

// The credential's fields as Windows keeps them; its blob's length, or -1 without a credential.
long long blob_bytes() {
    PCREDENTIALW cred = nullptr;
    if (!::CredReadW(kTarget, CRED_TYPE_GENERIC, 0, &cred)) return -1;
    const long long n = cred->CredentialBlobSize;
    EXPECT_EQ(std::wstring(cred->UserName), L"session");
    EXPECT_EQ(cred->Persist, static_cast<DWORD>(CRED_PERSIST_ENTERPRISE));
    ::CredFree(cred);
    return n;
}

// Writes the program's credential with `blob` as its secret, as another program might; whether the store took it.
bool put_blob(std::vector<BYTE> blob) {
    CREDENTIALW cred{};
    cred.Type = CRED_TYPE_GENERIC;
    cred.TargetName = const_cast<wchar_t*>(kTarget);
    cred.Persist = CRED_PERSIST_LOCAL_MACHINE;
    cred.CredentialBlobSize = static_cast<DWORD>(blob.size());
    cred.CredentialBlob = blob.data();
    return ::CredWriteW(&cred, 0) != FALSE;
}

// One test, since every step shares the user's one credential.
TEST(SessionTokenCredential, StoredReadReplacedAndDeleted) {
    SessionTokenStore store;
    ASSERT_TRUE(store.clear());
    // Nothing stored: none, and deleting nothing succeeds.
    EXPECT_EQ(stored(store), "<none>");
    EXPECT_TRUE(store.clear());
    EXPECT_TRUE(store.remembered());

    // Persian text round trip, stored as UTF-16: 6 letters, a zero-width non-joiner and one beyond the basic plane.
    const std::string persian = "توکنِ‌ما😀";
    ASSERT_TRUE(store.write(persian));
    EXPECT_EQ(stored(store), persian);
    EXPECT_EQ(blob_bytes(), 2 * 10);
    // A second store (a later run) reads it too.
    SessionTokenStore later;
    EXPECT_EQ(stored(later), persian);

    // The limit, 1,280 UTF-16 code units, checked by the store itself.
    const std::string longest(1280, 't');
    ASSERT_TRUE(store.write(longest));
    EXPECT_EQ(stored(store), longest);
    EXPECT_EQ(blob_bytes(), 2560);
    for (const std::string& too_long : {std::string(1281, 't'), std::string(1279, 't') + "😀"}) {
        auto refused = store.write(too_long);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().full(), "cannot store the session token: it is longer than 1280 UTF-16 code units");
        EXPECT_EQ(stored(store), longest);  // the previous one stays
    }
    EXPECT_FALSE(store.write("\xff"));

    // Another program's secret with an odd length, or one that is not UTF-16: an error, not none.
    ASSERT_TRUE(put_blob({'a', 0, 'b'}));
    EXPECT_EQ(stored(store),
              "<error: cannot read the session token: the stored secret is not UTF-16 text (odd length)>");
    ASSERT_TRUE(put_blob({0x00, 0xDC, 'a', 0}));
    EXPECT_EQ(stored(store), "<error: cannot read the session token: the stored secret is not UTF-16 text>");
    ASSERT_TRUE(put_blob({}));
    EXPECT_EQ(stored(store), "");
    // Windows refuses a secret over 2,560 bytes; wine 8 takes one of any length, and the read refuses it then.
    if (put_blob(std::vector<BYTE>(2562, 'a'))) {
        EXPECT_EQ(stored(store),
                  "<error: cannot read the session token: the stored secret is longer than the store allows>");
    }

    ASSERT_TRUE(store.clear());
    EXPECT_EQ(stored(store), "<none>");
    EXPECT_EQ(blob_bytes(), -1);
    EXPECT_TRUE(store.clear());
}

}  // namespace
