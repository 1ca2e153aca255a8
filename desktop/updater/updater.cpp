/*
 * Fetches the update manifest and package over HTTPS and leads the package through verification to
 * installation. check parses the manifest, compares its version with the current one and stores an
 * Offer under mutex_. download_and_install proceeds only when that Offer's version matches the one
 * asked for; it marks installing_, downloads within the declared size or the package limit, checks
 * the minisign signature and the version in its trusted comment, then reads and installs the two
 * programs. Each HTTPS request runs on its own io_context in 100 ms slices, so cancelled_ can end
 * it.
 */
#include "updater.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include <varkolin/base64.hpp>
#include <varkolin/executable_path.hpp>
#include "config.hpp"
#include "https_get.hpp"
#include "paths.hpp"
#include "tls.hpp"
#include "update_steps.hpp"

namespace varkolin::desktop {

using json = nlohmann::ordered_json;
namespace net = boost::asio;
using Clock = std::chrono::steady_clock;

namespace update_steps {

// ---- versions ----

std::optional<std::vector<unsigned long>> version_numbers(std::string_view v, bool& prerelease) {
    // Only a lowercase leading "v" is dropped. The suffix starts at the first '-' or '+', and only
    // '-' marks a pre-release: "v1.2.3-rc1+b" gives {1,2,3,0} with prerelease true, while
    // "1.2+build" gives {1,2,0,0} with prerelease false.
    if (v.starts_with('v')) v.remove_prefix(1);
    const auto suffix = v.find_first_of("-+");
    prerelease = suffix != std::string_view::npos && v[suffix] == '-';
    v = v.substr(0, suffix);
    std::vector<unsigned long> out;
    while (true) {
        const auto dot = v.find('.');
        const std::string_view part = v.substr(0, dot);
        unsigned long n = 0;
        auto [p, ec] = std::from_chars(part.data(), part.data() + part.size(), n);
        // Each dot-separated part must be a whole decimal number, so "1..2", "1.x" and a trailing
        // "." all fail. from_chars also fails on a value beyond the range of unsigned long.
        if (part.empty() || ec != std::errc() || p != part.data() + part.size()) return std::nullopt;
        out.push_back(n);
        if (dot == std::string_view::npos) break;
        v.remove_prefix(dot + 1);
    }
    if (out.size() > 4) return std::nullopt;
    out.resize(4, 0);
    return out;
}

}  // namespace update_steps

using update_steps::version_numbers;

namespace {

// ---- HTTPS ----

struct Url {
    std::string host;
    std::string port;
    std::string target;
};

Result<Url> parse_https_url(std::string_view url) {
    constexpr std::string_view kScheme = "https://";
    if (!url.starts_with(kScheme)) return Error("not an https URL: " + std::string(url));
    url.remove_prefix(kScheme.size());
    const auto slash = url.find('/');
    const std::string_view authority = url.substr(0, slash);
    Url out;
    out.target = slash == std::string_view::npos ? "/" : std::string(url.substr(slash));
    // Userinfo ('@') and bracketed IPv6 hosts are refused outright rather than parsed.
    if (authority.find('@') != std::string_view::npos || authority.find('[') != std::string_view::npos)
        return Error("unsupported host in URL: " + std::string(authority));
    const auto colon = authority.find(':');
    out.host = std::string(authority.substr(0, colon));
    out.port = colon == std::string_view::npos ? "443" : std::string(authority.substr(colon + 1));
    // The port must be one to five ASCII digits.
    const bool port_ok = !out.port.empty() && out.port.size() <= 5 &&
                         std::all_of(out.port.begin(), out.port.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (out.host.empty() || !port_ok) return Error("bad host in URL: " + std::string(authority));
    if (out.target.find_first_of(" \r\n") != std::string::npos) return Error("bad path in URL");
    return out;
}

// limit bounds the body bytes kept, deadline covers the whole request, and read_limit bounds each
// wait for data.
struct Fetch {
    std::size_t limit;
    Clock::time_point deadline;
    std::chrono::milliseconds read_limit;
    std::function<void(std::optional<std::uint64_t>)> on_start;  // after the header, with the announced length
    std::function<void(std::size_t)> on_chunk;                   // bytes of body just received
};

net::awaitable<void> fetch_body(const HttpsClient& client, const Url& url, const Fetch& f,
                                std::optional<Result<std::string>>& out) {
    const auto larger = [&] { return Error("the answer is larger than " + std::to_string(f.limit) + " bytes"); };
    HttpsGet get;
    // The Host value carries the port only when it is not 443.
    get.host = url.port == "443" ? url.host : url.host + ":" + url.port;
    get.target = url.target;
    get.user_agent = "Varkolin-Updater";
    get.close = true;
    get.step_limit = f.read_limit;
    get.deadline = f.deadline;
    // Closing the application ends the run time's loop instead (https_get below).
    const std::atomic<bool> never{false};
    auto response = co_await client.get(get, never);
    if (!response) {
        out = std::move(response).error();
        co_return;
    }
    const unsigned status = response->status();
    if (status != 200) {
        out = Error("the server answered " + std::to_string(status));
        co_return;
    }
    const auto length = response->content_length();
    // An announced length over the limit fails before any body byte is read. Without an announced
    // length, the limit is enforced chunk by chunk below.
    if (length && *length > f.limit) {
        out = larger();
        co_return;
    }
    if (f.on_start) f.on_start(length);
    std::string body;
    std::array<char, 16384> chunk;
    while (!response->done()) {
        auto got = co_await response->read_some(chunk, never);
        if (!got) {
            out = std::move(got).error();
            co_return;
        }
        // The chunk is compared with the room left rather than adding the two sizes. With a limit
        // of 100 and 90 bytes kept, a chunk of 11 fails and a chunk of 10 is appended.
        if (*got > f.limit - body.size()) {
            out = larger();
            co_return;
        }
        body.append(chunk.data(), *got);
        // Zero-byte reads are kept silent and are not reported to on_chunk.
        if (*got > 0 && f.on_chunk) f.on_chunk(*got);
    }
    out = std::move(body);
}

// Each call builds a fresh HttpsClient and io_context, so the manifest fetch and the package fetch
// run apart.
Result<std::string> https_get(const UpdaterSettings& s, const std::string& url_text, const Fetch& f,
                              const std::atomic<bool>& cancelled) {
    auto url = parse_https_url(url_text);
    if (!url) return url.error();
    auto client = HttpsClient::make(s.ca_file);
    if (!client) return client.error();
    net::io_context io;
    std::optional<Result<std::string>> out;
    // fetch_body sets `out` on every path it returns by. The handler fills `out` only when the
    // coroutine threw before doing so.
    net::co_spawn(io, fetch_body(*client, *url, f, out), [&](std::exception_ptr e) {
        if (e && !out) out = Error("the request failed unexpectedly");
    });
    // Run in slices so that closing the application need not wait for a slow download.
    while (!io.stopped() && !cancelled) io.run_for(std::chrono::milliseconds(100));
    // The cancel flag is tested first, so a cancel wins even over a request that had already
    // finished.
    if (cancelled) return Error("cancelled");
    if (!out) return Error("the request did not finish");
    return std::move(*out);
}

}  // namespace

// ---- public pieces ----

Result<bool> is_newer_version(std::string_view offered, std::string_view current) {
    bool offered_pre = false, current_pre = false;
    const auto a = version_numbers(offered, offered_pre);
    if (!a) return Error("not a version: " + std::string(offered));
    const auto b = version_numbers(current, current_pre);
    if (!b) return Error("not a version: " + std::string(current));
    // The padded four-number vectors compare element by element, so 1.10 is newer than 1.9 because
    // 10 > 9 in the second place.
    if (*a != *b) return *a > *b;
    // The same numbers: only a release after its own pre-release counts as newer.
    return current_pre && !offered_pre;
}

// ---- the updater: its manifest and download ----

std::string_view signed_version(std::string_view trusted_comment) {
    // "pkg.tar.gz 1.4.0" gives "1.4.0". A comment with no blank, or one ending in a blank, gives
    // an empty view, which never matches an offered version because an empty version fails
    // is_newer_version.
    const auto blank = trusted_comment.find_last_of(' ');
    return blank == std::string_view::npos ? std::string_view() : trusted_comment.substr(blank + 1);
}

UpdaterSettings UpdaterSettings::production() {
    UpdaterSettings s;
    s.endpoint = updater_endpoint();
    s.ca_file = trusted_ca_file();
    s.public_key = std::string(updater_public_key());
    s.current_version = std::string(app_version);
    // Resolved now: once replaced, the running program's own link names a deleted file.
    if (auto exe = executable_path()) s.target = std::move(*exe);
    // lan_target is set only when the executable path is known; otherwise both paths stay empty.
    if (!s.target.empty()) s.lan_target = s.target.parent_path() / "varkolin-lan";
    s.build_tree = own_build_tree();
    return s;
}

Result<json> Updater::check(std::chrono::milliseconds timeout) {
    // Nothing is offered that could not be installed here; the manifest is not even fetched.
    if (!update_installable(settings_)) return json(nullptr);
    auto body =
        https_get(settings_, settings_.endpoint,
                  Fetch{settings_.manifest_limit, Clock::now() + timeout, timeout, nullptr, nullptr}, cancelled_);
    if (!body) return std::move(body).error().context("cannot fetch the update manifest");
    // Parsing with exceptions off: invalid JSON yields a discarded value instead of throwing.
    const json manifest = json::parse(*body, nullptr, false);
    if (manifest.is_discarded() || !manifest.is_object()) return Error("the update manifest is not a JSON object");
    auto text = [&](const json& obj, const char* key) -> std::optional<std::string> {
        // A missing key, a non-string value or a parent that is not an object all give nullopt.
        if (obj.is_object() && obj.contains(key) && obj[key].is_string()) return obj[key].get<std::string>();
        return std::nullopt;
    };
    const auto version = text(manifest, "version");
    if (!version) return Error("the update manifest has no version");
    auto newer = is_newer_version(*version, settings_.current_version);
    if (!newer) return std::move(newer).error().context("the update manifest");
    // Returning here comes before the platform entry is examined, so a manifest without this
    // platform's package is an error only when it offers something newer.
    if (!*newer) return json(nullptr);

    const std::string platform(kUpdatePlatform);
    if (!manifest.contains("platforms") || !manifest["platforms"].is_object() ||
        !manifest["platforms"].contains(platform))
        return Error("the update manifest has no package for " + platform);
    const json& entry = manifest["platforms"][platform];
    const auto url = text(entry, "url");
    const auto signature = text(entry, "signature");
    if (!url || !signature) return Error("the update manifest's " + platform + " entry lacks its url or signature");
    auto sig_file = decode_base64(*signature);
    if (!sig_file) return Error("the update manifest's signature is not base64 text");
    // The declared size, when given, bounds the download before any byte of it is kept.
    std::optional<std::uint64_t> size;
    if (entry.contains("size")) {
        const json& declared = entry["size"];
        // A size of zero, a negative or fractional number, or any size above package_limit is
        // refused. A valid size then replaces package_limit as the download's bound.
        if (!declared.is_number_unsigned() || declared.get<std::uint64_t>() == 0 ||
            declared.get<std::uint64_t>() > settings_.package_limit)
            return Error("the update manifest's " + platform + " package is larger than " +
                         std::to_string(settings_.package_limit) + " bytes, or of no size");
        size = declared.get<std::uint64_t>();
    }

    {
        std::lock_guard lock(mutex_);
        // The signature is kept as the decoded .minisig text. A later successful check replaces
        // any earlier offer.
        offer_ = Offer{*version, *url, std::string(sig_file->begin(), sig_file->end()), size};
    }
    json out = json::object();
    out["version"] = *version;
    out["currentVersion"] = settings_.current_version;
    // pub_date and notes become "date" and "body", and each is null when absent or not a string.
    out["date"] = text(manifest, "pub_date") ? json(*text(manifest, "pub_date")) : json(nullptr);
    out["body"] = text(manifest, "notes") ? json(*text(manifest, "notes")) : json(nullptr);
    return out;
}

Result<void> Updater::download_and_install(const std::string& version, const Progress& progress) {
    Offer offer;
    {
        std::lock_guard lock(mutex_);
        // The busy flag and the offer are checked and taken under one lock, so two concurrent
        // calls cannot both start. The copy lets check() replace offer_ meanwhile without changing
        // this install.
        if (installing_) return Error("an update is already being installed");
        if (!offer_ || offer_->version != version) return Error("no update to version " + version + " was offered");
        offer = *offer_;
        installing_ = true;
    }
    // Done clears installing_ on every exit, including each early error return below.
    struct Done {
        Updater& u;
        ~Done() {
            std::lock_guard lock(u.mutex_);
            u.installing_ = false;
        }
    } done{*this};

    // Checked again before anything is downloaded: the files may have changed since the offer.
    if (auto installable = update_installable(settings_); !installable)
        return std::move(installable).error().context("the update cannot be installed here");
    auto key = parse_minisign_key(settings_.public_key);
    if (!key) return std::move(key).error();

    auto emit = [&](json event) {
        if (progress) progress(event);
    };
    auto package = https_get(
        settings_, offer.url,
        Fetch{offer.size ? static_cast<std::size_t>(*offer.size) : settings_.package_limit,
              Clock::now() + settings_.download_limit, settings_.read_limit,
              [&](std::optional<std::uint64_t> length) {
                  emit({{"event", "Started"}, {"data", {{"contentLength", length ? json(*length) : json(nullptr)}}}});
              },
              [&](std::size_t chunk) {
                  emit({{"event", "Progress"}, {"data", {{"chunkLength", chunk}}}});
              }},
        cancelled_);
    if (!package) return std::move(package).error().context("cannot download the update");
    // Finished means only that the body arrived. Signature checking and installation come after it
    // and can still fail.
    emit({{"event", "Finished"}});

    // On success verify_minisign yields the trusted comment, whose last word is compared with the
    // offered version next.
    auto trusted = verify_minisign(*key, *package, offer.signature);
    if (!trusted) return std::move(trusted).error().context("the update's signature check failed");
    // The signature vouches for one version: a manifest that offers it as another is not believed.
    if (const auto vouched = signed_version(*trusted); vouched != offer.version)
        return Error("the package is signed as version \"" + std::string(vouched) + "\", not " + offer.version)
            .context("the update's signature check failed");
    // The package is read only after the signature and version have matched, with each program
    // bounded by package_limit.
    auto programs = read_update_package(*package, settings_.package_limit);
    if (!programs) return std::move(programs).error().context("cannot install the update");
    auto installed = install_update_package(settings_, *programs, offer.version);
    if (!installed) return std::move(installed).error().context("cannot install the update");
    // The offer is cleared only after a successful install, so a failed attempt can be retried for
    // the same version without a new check.
    std::lock_guard lock(mutex_);
    offer_.reset();
    return {};
}

}  // namespace varkolin::desktop
