// The session token in the Secret Service (libsecret): schema "ir.varkolin.app", attribute user = "session". Items
// are found, replaced and deleted by the schema as well as the attribute, so another application's item is never
// touched. Without a Secret Service, and after the player dismissed the keyring's unlock prompt, tokens are kept in
// memory for the run only (never in a file).
#pragma once

#include <atomic>
#include <optional>
#include <string_view>

#include <varkolin/result.hpp>

#include "secret.hpp"

typedef struct _SecretService SecretService;

namespace varkolin::desktop {

// The longest token stored: 1,280 UTF-16 code units, as the credential stores of other platforms allow.
inline constexpr std::size_t kMaxTokenUtf16Units = 1280;

// Each operation may wait on the keyring and on its unlock prompt: the application runs them, one at a time and
// in order, on a thread of their own, never on the main thread or the run time. A wait is never cut short from
// outside: gnome-keyring aborts when a caller dismisses the unlock prompt it is showing.
class SessionTokenStore {
public:
    SessionTokenStore() = default;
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
    // The Secret Service, connected on first use; null when there is none (memory only from then on).
    SecretService* service();

    SecretService* service_ = nullptr;
    bool connected_ = false;       // service() ran once
    bool unlock_refused_ = false;  // the player dismissed the unlock prompt this run
    std::optional<SecretText> memory_;
};

}  // namespace varkolin::desktop
