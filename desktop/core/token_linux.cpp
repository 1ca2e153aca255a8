/*
 * Keeps one session token in the Secret Service through libsecret, falling back to a copy held in
 * this process when no service answers or the player refuses to unlock the keyring. Backend
 * connects on the first call to service() and keeps that outcome for the rest of the run. Once
 * unlock_refused_ is set, reads search without prompting and writes go to memory only. read()
 * prefers the memory copy, write() drops it only after the keyring has accepted the token, and
 * clear() drops both copies.
 */
#include "token.hpp"

#include <libsecret/secret.h>

namespace varkolin::desktop {
namespace {

// Matching by name too: lookups and deletes carry xdg:schema = ir.varkolin.app besides user = session.
const SecretSchema* token_schema() {
    // One string attribute, "user", ended by the null-named entry; the zero and the trailing nulls
    // fill the struct's remaining fields.
    static const SecretSchema schema = {
        "ir.varkolin.app",
        SECRET_SCHEMA_NONE,
        {{"user", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr};
    return &schema;
}

// The only value "user" ever takes, so at most one token is addressed.
constexpr const char* kTokenUser = "session";

// Frees the GError so callers need not. A null error, as when a store fails without setting one,
// gives "what: unknown error".
Error take_error(GError* error, const char* what) {
    std::string text = std::string(what) + ": " + (error != nullptr ? error->message : "unknown error");
    if (error != nullptr) g_error_free(error);
    return Error(std::move(text));
}

struct Attributes {
    // Each instance builds a fresh attribute table for one call and unrefs it when it goes out of
    // scope.
    GHashTable* table = secret_attributes_build(token_schema(), "user", kTokenUser, nullptr);
    ~Attributes() { g_hash_table_unref(table); }
};

}  // namespace

// Copying is deleted because the destructor releases the service reference this object owns.
struct SessionTokenStore::Backend {
    Backend() = default;
    Backend(const Backend&) = delete;
    Backend& operator=(const Backend&) = delete;
    ~Backend() {
        if (service_ != nullptr) g_object_unref(service_);
    }

    // The Secret Service, connected on first use; null when there is none (memory only from then on).
    SecretService* service() {
        // Only the first call tries to connect; a failed connection is not retried during the run.
        if (connected_) return service_;
        connected_ = true;
        GError* error = nullptr;
        // Opening a session reaches the service itself: without one on the bus this fails, and the run keeps
        // tokens in memory.
        service_ = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
        if (error != nullptr) {
            g_error_free(error);
            // Releases any object returned alongside the error, so that service_ is null exactly
            // when there is no service.
            if (service_ != nullptr) g_object_unref(service_);
            service_ = nullptr;
        }
        return service_;
    }

    SecretService* service_ = nullptr;
    bool connected_ = false;       // service() ran once
    bool unlock_refused_ = false;  // the player dismissed the unlock prompt this run
    // The token when it could not go to the keyring; while set, read() returns it without asking
    // the service.
    std::optional<SecretText> memory_;
};

SessionTokenStore::SessionTokenStore() : backend_(std::make_unique<Backend>()) {}
SessionTokenStore::~SessionTokenStore() = default;

// True only when writes reach the keyring: a service answered and no unlock was refused. The call
// may connect to the service.
bool SessionTokenStore::remembered() { return backend_->service() != nullptr && !backend_->unlock_refused_; }

Result<std::optional<SecretText>> SessionTokenStore::read() {
    Backend& b = *backend_;
    // The memory copy shadows whatever the keyring holds.
    if (b.memory_) return b.memory_;
    SecretService* svc = b.service();
    if (svc == nullptr) return std::optional<SecretText>();
    const Attributes attributes;
    // Secrets are loaded by the search itself. After a refusal the unlock flag is left out, so no
    // prompt appears again.
    const auto flags = static_cast<SecretSearchFlags>(SECRET_SEARCH_LOAD_SECRETS |
                                                      (b.unlock_refused_ ? SECRET_SEARCH_NONE : SECRET_SEARCH_UNLOCK));
    GError* error = nullptr;
    GList* items = secret_service_search_sync(svc, token_schema(), attributes.table, flags, nullptr, &error);
    if (error != nullptr) return take_error(error, "cannot read the session token");
    // No matching item means no token is stored, which is not an error.
    if (items == nullptr) return std::optional<SecretText>();
    // Only the first matching item is read; the others are still released below.
    auto* item = SECRET_ITEM(items->data);
    Result<std::optional<SecretText>> out = std::optional<SecretText>();
    if (secret_item_get_locked(item)) {
        // The prompt was dismissed (or could not be shown): the token stays stored, and the run asks no more.
        b.unlock_refused_ = true;
        out = Error("cannot read the session token: the keyring stays locked");
    } else if (SecretValue* value = secret_item_get_secret(item)) {
        gsize length = 0;
        const gchar* bytes = secret_value_get(value, &length);
        // Stored bytes that are not UTF-8 are reported as an error rather than returned.
        if (g_utf8_validate(bytes, static_cast<gssize>(length), nullptr))
            out = std::optional<SecretText>(SecretText(std::string(bytes, length)));
        else
            out = Error("cannot read the session token: the stored secret is not UTF-8 text");
        // The value's own buffer is wiped by libsecret when the last reference goes.
        secret_value_unref(value);
    } else {
        // The item is unlocked, but no secret was loaded with it.
        out = Error("cannot read the session token: the keyring gave no secret");
    }
    // Releases the list and every item's reference in each branch, which is why the branches
    // assign out instead of returning.
    g_list_free_full(items, g_object_unref);
    return out;
}

Result<void> SessionTokenStore::write(std::string_view token) {
    Backend& b = *backend_;
    // Both checks run before the service is touched, so an unusable token is refused even in
    // memory-only mode.
    if (!g_utf8_validate(token.data(), static_cast<gssize>(token.size()), nullptr))
        return Error("cannot store the session token: it is not UTF-8 text");
    if (utf16_units(token) > kMaxTokenUtf16Units)
        return Error("cannot store the session token: it is longer than 1280 UTF-16 code units");
    SecretService* svc = b.service();
    // Memory-only mode still reports success, so callers see the token as kept; remembered() tells
    // the two cases apart.
    if (svc == nullptr || b.unlock_refused_) {
        b.memory_.emplace(std::string(token));
        return {};
    }
    GError* error = nullptr;
    // Fetches the default collection so it can be unlocked here, before the store.
    SecretCollection* collection =
        secret_collection_for_alias_sync(svc, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
    if (error != nullptr) return take_error(error, "cannot store the session token");
    // When no default collection is found, unlocking is skipped and the store is tried directly.
    if (collection != nullptr && secret_collection_get_locked(collection)) {
        GList* locked = g_list_append(nullptr, collection);
        GList* unlocked = nullptr;
        (void)secret_service_unlock_sync(svc, locked, nullptr, &unlocked, &error);
        g_list_free(locked);
        g_list_free_full(unlocked, g_object_unref);
        if (error != nullptr) {
            g_object_unref(collection);
            return take_error(error, "cannot store the session token");
        }
        if (secret_collection_get_locked(collection)) {
            // Dismissed: this run keeps the token in memory and asks no more.
            g_object_unref(collection);
            b.unlock_refused_ = true;
            b.memory_.emplace(std::string(token));
            return {};
        }
    }
    if (collection != nullptr) g_object_unref(collection);
    const Attributes attributes;
    SecretValue* value = secret_value_new(token.data(), static_cast<gssize>(token.size()), "text/plain");
    // Stores under the default collection alias with the label "Varkolin session" and the same
    // attributes that read() and clear() match.
    const gboolean stored = secret_service_store_sync(svc, token_schema(), attributes.table, SECRET_COLLECTION_DEFAULT,
                                                      "Varkolin session", value, nullptr, &error);
    secret_value_unref(value);
    // A failure without a GError still gives an error, through take_error's "unknown error".
    if (!stored || error != nullptr) return take_error(error, "cannot store the session token");
    // After the keyring accepts the token, the memory copy is dropped so that read() goes back to
    // the keyring.
    b.memory_.reset();
    return {};
}

Result<void> SessionTokenStore::clear() {
    Backend& b = *backend_;
    // The memory copy is dropped first, so with no service the clear still succeeds.
    b.memory_.reset();
    SecretService* svc = b.service();
    if (svc == nullptr) return {};
    const Attributes attributes;
    GError* error = nullptr;
    (void)secret_service_clear_sync(svc, token_schema(), attributes.table, nullptr, &error);
    if (error != nullptr) return take_error(error, "cannot delete the session token");
    return {};
}

}  // namespace varkolin::desktop
