/*
 * Keeps the session token as one Secret Service item, found by its "user" attribute alone and
 * stored as a binary secret of type text/plain. Reads hand the text out only when it is valid
 * UTF-8. Writes check UTF-8 and length before touching the store. Deletes treat a missing item as
 * success. Every GError is turned into an Error carrying its message, and the GError is freed.
 */
#include "token.hpp"

#include <sodium.h>

#include <libsecret/secret.h>

namespace varkolin::desktop {

// Zeroes the whole capacity rather than only size(), so bytes left past the end by earlier, longer
// contents are wiped too; the string ends empty.
void wipe(std::string& s) {
    // data() .. data()+capacity() is the whole buffer, the small-string one too.
    if (s.capacity() > 0) sodium_memzero(s.data(), s.capacity());
    s.clear();
}

namespace {

const SecretSchema* token_schema() {
    // The attribute list ends at the entry with a null name.
    static const SecretSchema schema = {
        "ir.varkolin.app",
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {{"user", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &schema;
}

constexpr const char* token_user = "session";

// Takes ownership of `error` and frees it. A null error, as when storing fails without reporting
// one, still yields "<what>: unknown error".
Error take_error(GError* error, const char* what) {
    std::string text = std::string(what) + ": " + (error != nullptr ? error->message : "unknown error");
    if (error != nullptr) g_error_free(error);
    return Error(std::move(text));
}

// UTF-16 code units of valid UTF-8 text: two for every character beyond the basic plane.
std::size_t utf16_units(std::string_view utf8) {
    std::size_t units = 0;
    for (unsigned char c : utf8) {
        if ((c & 0xC0) == 0x80) continue;  // continuation byte
        // Example: "aé😀" is the bytes 61, C3 A9, F0 9F 98 80; the lead bytes 61, C3 and F0 give 1
        // + 1 + 2 = 4 units.
        units += (c >= 0xF0) ? 2 : 1;
    }
    return units;
}

}  // namespace

Result<std::optional<SecretText>> read_session_token() {
    GError* error = nullptr;
    SecretValue* value =
        secret_password_lookup_binary_sync(token_schema(), nullptr, &error, "user", token_user, nullptr);
    if (error != nullptr) return take_error(error, "cannot read the session token");
    // No error and no value means no item exists, which is a success with an empty optional.
    if (value == nullptr) return std::optional<SecretText>();
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    std::optional<SecretText> out;
    const bool text = g_utf8_validate(bytes, static_cast<gssize>(length), nullptr);
    if (text) out.emplace(std::string(bytes, length));
    // The value's own buffer is wiped by libsecret when the last reference goes.
    secret_value_unref(value);
    // Checked only after the unref, so the value is released on both paths.
    if (!text) return Error("cannot read the session token: the stored secret is not UTF-8 text");
    return out;
}

Result<void> write_session_token(std::string_view token) {
    if (!g_utf8_validate(token.data(), static_cast<gssize>(token.size()), nullptr))
        return Error("cannot store the session token: it is not UTF-8 text");
    // Counts UTF-16 units, not bytes: 1280 ASCII characters pass, while 641 emoji (1282 units) are
    // refused.
    if (utf16_units(token) > max_token_utf16_units)
        return Error("cannot store the session token: it is longer than 1280 UTF-16 code units");
    SecretValue* value = secret_value_new(token.data(), static_cast<gssize>(token.size()), "text/plain");
    GError* error = nullptr;
    const gboolean stored = secret_password_store_binary_sync(token_schema(), SECRET_COLLECTION_DEFAULT,
                                                              "Varkolin session", value, nullptr, &error, "user",
                                                              token_user, nullptr);
    secret_value_unref(value);
    if (!stored || error != nullptr) return take_error(error, "cannot store the session token");
    return {};
}

Result<void> delete_session_token() {
    GError* error = nullptr;
    (void)secret_password_clear_sync(token_schema(), nullptr, &error, "user", token_user, nullptr);
    if (error != nullptr) return take_error(error, "cannot delete the session token");
    return {};
}

}  // namespace varkolin::desktop
