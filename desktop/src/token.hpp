// The session token in the Secret Service (libsecret): schema "ir.varkolin.app", attribute user = "session".
// Each call makes its own request to the store; nothing is cached, nothing is written anywhere else.
#pragma once

#include <optional>
#include <string_view>

#include <varkolin/result.hpp>

#include "secret.hpp"

namespace varkolin::desktop {

// The longest token stored: 1,280 UTF-16 code units, as the credential stores of other platforms allow.
inline constexpr std::size_t max_token_utf16_units = 1280;

// The stored token, none when no item exists, or the store's error (also for a secret that is not UTF-8 text).
Result<std::optional<SecretText>> read_session_token();
// Creates or replaces the item; refuses a token that is not UTF-8 or longer than the limit, storing nothing.
Result<void> write_session_token(std::string_view token);
// Deletes the item; no item counts as success.
Result<void> delete_session_token();

}  // namespace varkolin::desktop
