// The self-updater: reads the update manifest, downloads the package for this platform, checks its minisign
// signature against the compiled-in key, checks that both programs it carries run here and answer their versions,
// and only then puts them in place of the installed ones. An update is offered only where it can be installed.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>
#include <varkolin/result.hpp>

#include "minisign.hpp"
#include "update_package.hpp"

namespace varkolin::desktop {

// The manifest's key for this edition's package.
inline constexpr std::string_view kUpdatePlatform = "linux-x86_64";

// Whether `offered` is a later version than `current` (dotted numeric versions, an optional leading "v", an
// optional pre-release or build suffix). A version that is not of that form is an error.
Result<bool> is_newer_version(std::string_view offered, std::string_view current);

// Writes `bytes` beside `target`, flushes them to disk and renames them over it, keeping its mode.
Result<void> replace_file_atomically(const std::filesystem::path& target, std::string_view bytes);

// Whether the first bytes of a file make it an executable of this machine: ELF, this build's word size, byte order
// and machine, an executable or position-independent program.
Result<void> check_native_executable(std::string_view head);

struct UpdaterSettings {
    std::string endpoint;    // https URL of the manifest
    std::string ca_file;     // the certificates servers' chains must lead to
    std::string public_key;  // see parse_minisign_key
    std::string current_version;
    std::filesystem::path target;      // the installed program, as resolved at start
    std::filesystem::path lan_target;  // the LAN service program beside it
    std::filesystem::path build_tree;  // the build folder of a build that is not installed, or empty
    std::size_t manifest_limit = 1024 * 1024;
    std::size_t package_limit = 256 * 1024 * 1024;
    std::chrono::milliseconds download_limit = std::chrono::minutes(15);  // the whole download
    std::chrono::milliseconds read_limit = std::chrono::seconds(30);      // silence on the connection
    std::chrono::milliseconds version_wait = std::chrono::seconds(10);    // a new program answering its version

    // This build's: the configured endpoint, trusted certificates and key, and the running program's own path.
    static UpdaterSettings production();
};

// Why no update can be installed here, or success: a verifying key is configured, the program's path is known and
// outside its build tree, the program, the LAN service beside it (when there is one) and their folder are
// writable by this user, and no other user may write that folder or any folder above it (who could swap a checked
// program or folder for another between its check and its rename).
Result<void> update_installable(const UpdaterSettings& settings);

// Puts the package's two programs in place of the installed ones: each is written beside its target and must be an
// executable of this machine that answers its version (the client `--version` with exactly `version`, the LAN
// service `version` with a version of its own: the two programs are numbered apart) before both are renamed over
// the old ones. On any failure both old programs stay.
Result<void> install_update_package(const UpdaterSettings& settings, const UpdatePackage& package,
                                    std::string_view version);

// The version a package's signature vouches for: its trusted comment is "<package file name> <version>", the
// version the last word. Empty when the comment has no such word.
std::string_view signed_version(std::string_view trusted_comment);

// One per application. Calls may come from any thread; one install runs at a time.
class Updater {
public:
    using Progress = std::function<void(const nlohmann::ordered_json&)>;

    explicit Updater(UpdaterSettings settings) : settings_(std::move(settings)) {}

    // The manifest within `timeout`: null when it offers nothing newer or no update can be installed here, else
    // {version, currentVersion, date, body}. The offer is kept for download_and_install.
    Result<nlohmann::ordered_json> check(std::chrono::milliseconds timeout);

    // Downloads the offered `version`, reporting {event: "Started"|"Progress"|"Finished", data}, verifies it and
    // installs both of its programs (install_update_package).
    Result<void> download_and_install(const std::string& version, const Progress& progress);

    // The program file an install replaces (what a restart after an install must start).
    const std::filesystem::path& target() const { return settings_.target; }

    // From any thread: a running check or download ends at once, failing (the application is closing).
    void cancel() { cancelled_ = true; }

private:
    struct Offer {
        std::string version;
        std::string url;
        std::string signature;              // the .minisig file's text
        std::optional<std::uint64_t> size;  // the package's size in bytes, when the manifest declares it
    };

    UpdaterSettings settings_;
    std::mutex mutex_;
    std::optional<Offer> offer_;
    bool installing_ = false;
    std::atomic<bool> cancelled_{false};
};

}  // namespace varkolin::desktop
