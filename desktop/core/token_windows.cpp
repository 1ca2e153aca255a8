// The session token in Windows' Credential Manager comes with the Windows client. Until then the store keeps
// nothing: reading, writing and clearing fail with that reason, and no token outlives the run.
#include "token.hpp"

namespace varkolin::desktop {

struct SessionTokenStore::Backend {};

namespace {

Error store_not_built() { return Error("the credential store is not built for Windows yet"); }

}  // namespace

SessionTokenStore::SessionTokenStore() : backend_(std::make_unique<Backend>()) {}
SessionTokenStore::~SessionTokenStore() = default;

bool SessionTokenStore::remembered() { return false; }
Result<std::optional<SecretText>> SessionTokenStore::read() { return store_not_built(); }
Result<void> SessionTokenStore::write(std::string_view) { return store_not_built(); }
Result<void> SessionTokenStore::clear() { return store_not_built(); }

}  // namespace varkolin::desktop
