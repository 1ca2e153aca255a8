// The session token in the platform's credential store (token_<platform>.cpp). On Linux the Secret Service
// (libsecret): schema "ir.varkolin.app", attribute user = "session"; items are found, replaced and deleted by the
// schema as well as the attribute, so another application's item is never touched. Without a store, and after the
// player dismissed the keyring's unlock prompt, tokens are kept in memory for the run only (never in a file). On
// Windows the generic credential "session.ir.varkolin.app" of the Credential Manager.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>

#include <varkolin/result.hpp>

#include "secret.hpp"

namespace varkolin::desktop {

// The longest token stored: 1,280 UTF-16 code units, as the credential stores of other platforms allow.
inline constexpr std::size_t kMaxTokenUtf16Units = 1280;

// Each operation may wait on the keyring and on its unlock prompt: the application runs them, one at a time and
// in order, on a thread of their own, never on the main thread or the run time. A wait is never cut short from
// outside: gnome-keyring aborts when a caller dismisses the unlock prompt it is showing.
class SessionTokenStore {
public:
    SessionTokenStore();
    ~SessionTokenStore();
    SessionTokenStore(const SessionTokenStore&) = delete;
    SessionTokenStore& operator=(const SessionTokenStore&) = delete;

    // The stored token, none when there is none, or the store's error (also for a secret that is not UTF-8 text,
    // and for a keyring left locked). A locked keyring asks to be unlocked once per run; a dismissed prompt leaves
    // the stored token where it is.
    Result<std::optional<SecretText>> read();
    // Creates or replaces the token; refuses one that is not UTF-8 or longer than the limit, storing nothing.
    Result<void> write(std::string_view token);
    // Deletes the token; none stored counts as success.
    Result<void> clear();
    // Whether a stored token outlives this run (false without a Secret Service or after a dismissed unlock).
    bool remembered();

private:
    // The platform's store and what the run remembers of it (token_<platform>.cpp).
    struct Backend;
    std::unique_ptr<Backend> backend_;
};

// The number of UTF-16 code units of valid UTF-8 text: two for every character beyond the basic plane.
std::size_t utf16_units(std::string_view utf8);

}  // namespace varkolin::desktop
