// Account identities mapped onto the portable user ids.
#include <gtest/gtest.h>

#include <string>

#include "varkolin/user_id.hpp"

using namespace varkolin;

// New accounts get consecutive ids from kFirstAccountId, in the order they are first asked about.
TEST(AccountIds, SystemIsRootOthersKeepTheIdOfTheirFirstSight) {
    AccountIds ids;
    EXPECT_EQ(ids.id_of(kSystemAccount), kRootUser);
    // An empty account gets no id and takes no slot.
    EXPECT_EQ(ids.id_of(""), std::nullopt);
    const auto player = ids.id_of("S-1-5-21-1-2-3-1001");
    const auto other = ids.id_of("S-1-5-21-1-2-3-1002");
    ASSERT_TRUE(player && other);
    EXPECT_EQ(*player, kFirstAccountId);
    EXPECT_EQ(*other, kFirstAccountId + 1);
    EXPECT_EQ(ids.id_of("S-1-5-21-1-2-3-1001"), player);
    // LocalSystem took no id of the others' range, and asking again changes nothing.
    EXPECT_EQ(ids.id_of(kSystemAccount), kRootUser);
    // The third new account gets +2: the system account lookups in between took no slot.
    EXPECT_EQ(ids.id_of("S-1-5-21-1-2-3-1003"), kFirstAccountId + 2);
}

// kMaxAccounts distinct accounts fill the table, and a new one is then refused.
TEST(AccountIds, TableIsBoundedButKnownAccountsKeepTheirIds) {
    AccountIds ids;
    for (std::size_t i = 0; i < kMaxAccounts; ++i) ASSERT_TRUE(ids.id_of("S-1-5-21-9-" + std::to_string(i)));
    EXPECT_EQ(ids.id_of("S-1-5-21-9-new"), std::nullopt);
    // Accounts already in the table still answer once it is full.
    EXPECT_EQ(ids.id_of("S-1-5-21-9-0"), kFirstAccountId);
    // The system account is answered before the bound is checked.
    EXPECT_EQ(ids.id_of(kSystemAccount), kRootUser);
}
