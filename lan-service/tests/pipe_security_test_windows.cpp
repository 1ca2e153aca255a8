// The control pipe's security descriptor, read back entry by entry. wine does not enforce descriptors, so what is
// checked is the descriptor the server builds, not an access attempt.
#include <windows.h>
//
#include <sddl.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pipe_security_windows.hpp"

using namespace varkolin::lan;

namespace {

// One allowing entry: its account as a security identifier's text and its rights, generic rights mapped to the
// specific rights a pipe (a file object) gives them.
struct Grant {
    std::wstring account;
    DWORD rights;
};

std::vector<Grant> grants_of(PSECURITY_DESCRIPTOR sd) {
    std::vector<Grant> out;
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL dacl = nullptr;
    if (!::GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted) || !present || dacl == nullptr) return out;
    ACL_SIZE_INFORMATION info{};
    if (!::GetAclInformation(dacl, &info, sizeof info, AclSizeInformation)) return out;
    GENERIC_MAPPING file_mapping{FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};
    for (DWORD i = 0; i < info.AceCount; ++i) {
        void* ace = nullptr;
        if (!::GetAce(dacl, i, &ace)) continue;
        const auto* header = static_cast<ACE_HEADER*>(ace);
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) {
            out.push_back({L"(not an allowing entry)", 0});
            continue;
        }
        auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        wchar_t* text = nullptr;
        std::wstring account = L"(unreadable)";
        if (::ConvertSidToStringSidW(&allowed->SidStart, &text)) {
            account = text;
            ::LocalFree(text);
        }
        DWORD rights = allowed->Mask;
        ::MapGenericMask(&rights, &file_mapping);
        out.push_back({account, rights});
    }
    return out;
}

std::vector<Grant> grants_of_text(const std::wstring& sddl) {
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &sd, nullptr)) return {};
    auto grants = grants_of(sd);
    ::LocalFree(sd);
    return grants;
}

std::wstring own_account() {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
    auto account = token_account(token);
    ::CloseHandle(token);
    return account ? *account : std::wstring();
}

constexpr DWORD kReadWriteData = FILE_READ_DATA | FILE_WRITE_DATA;
const std::wstring kSystem = L"S-1-5-18";
const std::wstring kInteractive = L"S-1-5-4";
const std::wstring kAdministrators = L"S-1-5-32-544";

}  // namespace

TEST(PipeSecurity, ClientsReadAndWriteButOnlyTheServersAccountsCreateInstances) {
    const std::wstring own = own_account();
    ASSERT_FALSE(own.empty());
    auto security = pipe_security();
    ASSERT_TRUE(security) << security.error().full();

    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ASSERT_TRUE(::GetSecurityDescriptorControl(security->descriptor.get(), &control, &revision));
    EXPECT_TRUE(control & SE_DACL_PROTECTED);  // no entry inherited from elsewhere

    struct Expected {
        std::wstring account;
        bool creates;
    };
    // Every account that appears, in order; none other.
    const Expected expected[] = {{kSystem, true}, {own, true}, {kInteractive, false}, {kAdministrators, false}};
    const auto grants = grants_of(security->descriptor.get());
    ASSERT_EQ(grants.size(), std::size(expected));
    for (std::size_t i = 0; i < grants.size(); ++i) {
        const auto& g = grants[i];
        SCOPED_TRACE(testing::Message() << "entry " << i);
        EXPECT_EQ(g.account, expected[i].account);
        EXPECT_EQ(g.rights & kReadWriteData, kReadWriteData);
        EXPECT_EQ((g.rights & FILE_CREATE_PIPE_INSTANCE) != 0, expected[i].creates);
        if (!expected[i].creates) {
            EXPECT_EQ(g.rights, kPipeClientAccess);
        }
    }
}

// The check reads generic rights as a pipe does: writing in general includes creating instances.
TEST(PipeSecurity, GenericWriteIsReadAsInstanceCreation) {
    const auto grants = grants_of_text(L"D:P(A;;GRGW;;;IU)");
    ASSERT_EQ(grants.size(), 1u);
    EXPECT_EQ(grants[0].account, kInteractive);
    EXPECT_NE(grants[0].rights & FILE_CREATE_PIPE_INSTANCE, 0u);
}
