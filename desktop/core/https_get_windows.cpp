// The Windows edition's HTTPS client (WinHTTP) comes with the Windows client. Until then no client is made: every
// request fails with that reason, and nothing is sent.
#include "https_get.hpp"

namespace varkolin::desktop {

struct HttpsClient::Impl {};
struct HttpsResponse::Impl {};

namespace {

Error https_not_built() { return Error("HTTPS requests are not built for Windows yet"); }

}  // namespace

HttpsResponse::HttpsResponse(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
HttpsResponse::HttpsResponse(HttpsResponse&&) noexcept = default;
HttpsResponse& HttpsResponse::operator=(HttpsResponse&&) noexcept = default;
HttpsResponse::~HttpsResponse() = default;

unsigned HttpsResponse::status() const { return 0; }
std::optional<std::uint64_t> HttpsResponse::content_length() const { return std::nullopt; }
bool HttpsResponse::done() const { return true; }

boost::asio::awaitable<Result<std::size_t>> HttpsResponse::read_some(std::span<char>, const std::atomic<bool>&) {
    co_return https_not_built();
}

HttpsClient::HttpsClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
HttpsClient::HttpsClient(HttpsClient&&) noexcept = default;
HttpsClient& HttpsClient::operator=(HttpsClient&&) noexcept = default;
HttpsClient::~HttpsClient() = default;

Result<HttpsClient> HttpsClient::make(const std::string&) { return https_not_built(); }

boost::asio::awaitable<Result<HttpsResponse>> HttpsClient::get(const HttpsGet&, const std::atomic<bool>&) const {
    co_return https_not_built();
}

}  // namespace varkolin::desktop
