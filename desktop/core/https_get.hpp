// One HTTPS GET whose answer's body is read piece by piece: the live feed's event stream, the alert's notification
// list, and the updater's manifest and package all go through it. The platform's client is https_get_<platform>.cpp
// (Beast and OpenSSL on Linux). The peer's certificate is always verified: against the CA file the client was made
// with, and for the host the request names.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <varkolin/result.hpp>

#include "secret.hpp"

namespace varkolin::desktop {

// The service host's name and port ("443" when it names none).
std::pair<std::string, std::string> split_service_host(const std::string& host);

// The user agent of the client's requests to the web service: "Varkolin-App/" and the version.
std::string app_user_agent();

struct HttpsGet {
    std::string host;  // "name" or "name:port", as the Host header names it; the port is 443 when none is named
    std::string target;
    std::string accept;  // empty: no Accept header
    std::string user_agent;
    const SecretText* bearer = nullptr;  // sent as "Authorization: Bearer …", its copies wiped once sent
    bool close = false;                  // asks the server to close the connection after the answer
    // Each step (connect, handshake, write, header, every read of the body) gets this long, and none runs past
    // `deadline` when one is given. The name lookup runs on a thread of its own and is not bounded.
    std::chrono::milliseconds step_limit{30000};
    std::optional<std::chrono::steady_clock::time_point> deadline;
};

// An answer whose header has been read. It lives no longer than the client that made it.
class HttpsResponse {
public:
    struct Impl;
    explicit HttpsResponse(std::unique_ptr<Impl> impl);
    HttpsResponse(HttpsResponse&&) noexcept;
    HttpsResponse& operator=(HttpsResponse&&) noexcept;
    ~HttpsResponse();

    unsigned status() const;
    // The length the header announces, if any.
    std::optional<std::uint64_t> content_length() const;
    // Whether the body has been read to its end.
    bool done() const;
    // Reads the next piece of the body into `into`: how many bytes came (none at the body's end), or the failure
    // ("reading the answer: timed out"). Fails once `aborted` is set.
    boost::asio::awaitable<Result<std::size_t>> read_some(std::span<char> into, const std::atomic<bool>& aborted);

private:
    std::unique_ptr<Impl> impl_;
};

class HttpsClient {
public:
    struct Impl;
    // A client that trusts the certificates of `ca_file` and no others; the error says why they cannot be loaded.
    static Result<HttpsClient> make(const std::string& ca_file);
    HttpsClient(HttpsClient&&) noexcept;
    HttpsClient& operator=(HttpsClient&&) noexcept;
    ~HttpsClient();

    // Connects, sends the request and reads the answer's header. The error names the step that failed ("cannot
    // connect to example.org: timed out"); a request fails once `aborted` is set. Every step but the name lookup
    // ends at once when the awaiting coroutine is cancelled (terminal cancellation).
    boost::asio::awaitable<Result<HttpsResponse>> get(const HttpsGet& request, const std::atomic<bool>& aborted) const;

private:
    explicit HttpsClient(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace varkolin::desktop
