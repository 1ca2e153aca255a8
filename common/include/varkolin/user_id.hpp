// A local user's numeric id as the portable code holds it: Linux's uid_t is this width; Windows code maps its own
// account identities (security identifiers) onto it through AccountIds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace varkolin {

using UserId = std::uint32_t;
// The system's administrator: root on Linux, LocalSystem on Windows.
inline constexpr UserId kRootUser = 0;

// Windows' LocalSystem account in its text form.
inline constexpr const char* kSystemAccount = "S-1-5-18";
// The first id handed to an account other than LocalSystem.
inline constexpr UserId kFirstAccountId = 1000;
// Accounts a process tells apart; past that, an account not seen yet gets no id (a machine has far fewer).
inline constexpr std::size_t kMaxAccounts = 4096;

// Ids for accounts known by a text (Windows: a security identifier's string form, "S-1-5-21-…"): LocalSystem is
// kRootUser, every other account gets the next id from kFirstAccountId on at its first sight and keeps it for the
// life of the table. Thread-safe.
class AccountIds {
public:
    // nullopt for an empty text, or for a new account once kMaxAccounts are known.
    std::optional<UserId> id_of(std::string_view account);

private:
    std::mutex mutex_;
    std::map<std::string, UserId, std::less<>> ids_;
};

}  // namespace varkolin
