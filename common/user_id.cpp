/*
 * Gives each account text a lasting user id. The system account maps to kRootUser; others get
 * consecutive ids in first-seen order, up to kMaxAccounts.
 */
#include "varkolin/user_id.hpp"

namespace varkolin {

std::optional<UserId> AccountIds::id_of(std::string_view account) {
    if (account.empty()) return std::nullopt;
    // Answered before the lock and the bound, so it takes no slot and still works when the table
    // is full.
    if (account == kSystemAccount) return kRootUser;
    std::lock_guard lock(mutex_);
    if (const auto it = ids_.find(account); it != ids_.end()) return it->second;
    if (ids_.size() >= kMaxAccounts) return std::nullopt;
    const UserId id = kFirstAccountId + static_cast<UserId>(ids_.size());
    ids_.emplace(std::string(account), id);
    return id;
}

}  // namespace varkolin
