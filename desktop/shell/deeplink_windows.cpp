// The URL scheme's registration on Windows: the key "varkolin" under the user's classes, a URL protocol whose open
// command starts the program at its current path with the URL as its one argument. Written at every start, so it
// follows the program when it moves.
#include "deeplink.hpp"

#include <varkolin/utf8_path.hpp>

#include "config.hpp"
#include "registry_windows.hpp"

namespace varkolin::desktop {
namespace {

// Sets the default value of `key`, creating the key when it is missing.
Result<void> write_key_default(const SchemeRegistration& reg, const std::wstring& key, const std::string& text) {
    auto opened = create_user_key(reg.registry_root, key, KEY_SET_VALUE);
    if (!opened) return std::move(opened).error();
    return write_registry_text(opened->get(), nullptr, text);
}

}  // namespace

Result<void> register_url_scheme(const SchemeRegistration& reg) {
    const std::wstring key = L"Software\\Classes\\" + widen(kUrlScheme);
    const std::string exe = path_utf8(reg.exe);
    auto scheme = create_user_key(reg.registry_root, key, KEY_SET_VALUE);
    if (!scheme) return std::move(scheme).error().context("cannot register the URL scheme");
    auto written = write_registry_text(scheme->get(), nullptr, "URL:" + std::string(kAppIdentifier) + " protocol");
    if (written) written = write_registry_text(scheme->get(), L"URL Protocol", "");
    if (written) written = write_key_default(reg, key + L"\\DefaultIcon", exe + ",0");
    if (written) written = write_key_default(reg, key + L"\\shell\\open\\command", "\"" + exe + "\" \"%1\"");
    if (!written) return std::move(written).error().context("cannot register the URL scheme");
    return {};
}

}  // namespace varkolin::desktop
