// The URL scheme's registration on Linux: a desktop entry handling x-scheme-handler/varkolin, made the default in
// the user's mimeapps.list.
#include "deeplink.hpp"

#include <filesystem>
#include <system_error>
#include <vector>

#include <glib.h>

#include "key_file_linux.hpp"
#include "paths.hpp"

namespace varkolin::desktop {
namespace {

constexpr const char* kHandlerType = "x-scheme-handler/varkolin";
constexpr const char* kEntryId = "varkolin.desktop";

}  // namespace

// Builds the entry with GLib's key file, so values are escaped as desktop entries need.
std::string scheme_desktop_entry(const SchemeRegistration& reg) {
    KeyFile file(g_key_file_new());
    const char* group = "Desktop Entry";
    // %u is the field code the launcher replaces with the URL being opened.
    const std::string exec = quote_exec_argument(path_text(reg.exe)) + " %u";
    g_key_file_set_string(file.get(), group, "Type", "Application");
    g_key_file_set_string(file.get(), group, "Name", "Varkolin");
    g_key_file_set_string(file.get(), group, "Comment", "URL:ir.varkolin.app protocol");
    g_key_file_set_string(file.get(), group, "Exec", exec.c_str());
    g_key_file_set_string(file.get(), group, "Icon", path_text(reg.icon).c_str());
    // Desktop entry lists end with a semicolon.
    g_key_file_set_string(file.get(), group, "MimeType", "x-scheme-handler/varkolin;");
    g_key_file_set_boolean(file.get(), group, "NoDisplay", TRUE);
    g_key_file_set_boolean(file.get(), group, "Terminal", FALSE);
    gsize length = 0;
    // GLib allocates the text, which is freed below once copied; `length` excludes the terminator.
    gchar* data = g_key_file_to_data(file.get(), &length, nullptr);
    std::string out(data, length);
    g_free(data);
    return out;
}

Result<void> register_url_scheme(const SchemeRegistration& reg) {
    // The entry is written first, so mimeapps.list never names an entry file that failed to be
    // written.
    if (auto written = write_file_atomic(reg.entry_file(), scheme_desktop_entry(reg)); !written)
        return std::move(written).error().context("cannot write the URL scheme's desktop entry");

    KeyFile list(g_key_file_new());
    GError* error = nullptr;
    if (!g_key_file_load_from_file(list.get(), reg.mimeapps_file().c_str(),
                                   static_cast<GKeyFileFlags>(G_KEY_FILE_KEEP_COMMENTS | G_KEY_FILE_KEEP_TRANSLATIONS),
                                   &error)) {
        // A missing list is not an error: the empty key file then becomes a new list holding only
        // the groups set below.
        const bool missing = g_error_matches(error, G_FILE_ERROR, G_FILE_ERROR_NOENT);
        Error e(error->message);
        g_error_free(error);
        // An unreadable list is left alone rather than replaced with one that loses the user's choices.
        if (!missing) return std::move(e).context("cannot read " + path_text(reg.mimeapps_file()));
    }
    // Replaces any earlier default handler of the scheme.
    g_key_file_set_string(list.get(), "Default Applications", kHandlerType, kEntryId);
    gsize count = 0;
    gchar** added = g_key_file_get_string_list(list.get(), "Added Associations", kHandlerType, &count, nullptr);
    // The entry goes first, any copy of it is dropped and other handlers keep their order:
    // [other.desktop, varkolin.desktop] becomes [varkolin.desktop, other.desktop].
    std::vector<const gchar*> associations{kEntryId};
    for (gsize i = 0; i < count; ++i)
        if (g_strcmp0(added[i], kEntryId) != 0) associations.push_back(added[i]);
    g_key_file_set_string_list(list.get(), "Added Associations", kHandlerType, associations.data(),
                               associations.size());
    // Freed only after the list is set, since `associations` points into it; it is null when the
    // key was absent, which g_strfreev accepts.
    g_strfreev(added);
    gsize length = 0;
    gchar* data = g_key_file_to_data(list.get(), &length, nullptr);
    // A linked list (kept in a dotfiles folder, say) is written through the link, which stays.
    std::filesystem::path target = reg.mimeapps_file();
    std::error_code ec;
    if (std::filesystem::is_symlink(target, ec)) {
        auto resolved = std::filesystem::weakly_canonical(target, ec);
        // When resolving fails, the link's own path stays the target.
        if (!ec) target = resolved;
    }
    auto written = write_file_atomic(target, std::string_view(data, length));
    // Freed only after the write, since the string_view points into it.
    g_free(data);
    if (!written) return std::move(written).error().context("cannot write the default URL handler");
    return {};
}

}  // namespace varkolin::desktop
