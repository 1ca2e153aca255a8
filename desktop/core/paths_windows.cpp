#include "paths.hpp"

#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

namespace varkolin::desktop {
namespace {

// A known folder of the user's, from its wide path; empty when the system names none.
std::filesystem::path known_folder(const KNOWNFOLDERID& id) {
    PWSTR path = nullptr;
    std::filesystem::path out;
    if (::SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path) == S_OK) out = std::filesystem::path(path);
    ::CoTaskMemFree(path);
    return out;
}

}  // namespace

// The roaming application data folder (%APPDATA%).
std::filesystem::path user_config_dir() { return known_folder(FOLDERID_RoamingAppData); }
// The local application data folder (%LOCALAPPDATA%).
std::filesystem::path user_data_dir() { return known_folder(FOLDERID_LocalAppData); }

std::vector<std::filesystem::path> spare_file_dirs() {
    std::wstring temp(MAX_PATH + 1, L'\0');
    const DWORD n = ::GetTempPathW(static_cast<DWORD>(temp.size()), temp.data());
    if (n == 0 || n > temp.size()) return {};
    temp.resize(n);
    return {std::filesystem::path(temp) / "ir.varkolin.app"};
}

}  // namespace varkolin::desktop
