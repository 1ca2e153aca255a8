// The HTTPS GET of the Linux edition: Beast over OpenSSL.
#include "https_get.hpp"

#include <openssl/ssl.h>
#include <sodium.h>

#include <algorithm>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

namespace varkolin::desktop {

namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = boost::asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

using Stream = beast::ssl_stream<beast::tcp_stream>;

// Before the handshake: names the server (host names only; addresses carry no name) and accepts only a certificate
// for `host`. False when the name cannot be set.
bool expect_host(Stream& stream, const std::string& host) {
    // A host that parses as an IP address gets no server name; only a name that fails to parse as
    // one is sent. The certificate is checked against `host` in both cases.
    boost::system::error_code ip_ec;
    (void)net::ip::make_address(host, ip_ec);
    if (ip_ec && !SSL_set_tlsext_host_name(stream.native_handle(), host.c_str())) return false;
    stream.set_verify_callback(ssl::host_name_verification(host));
    return true;
}

// The failure of `step`, with the system's text or "timed out".
Error step_error(const std::string& step, const boost::system::error_code& ec) {
    // Beast's timeout error is what the TCP layer reports once the expiry set by arm() passes.
    return Error(step + ": " + (ec == beast::error::timeout ? std::string("timed out") : ec.message()));
}

Error aborted_error() { return Error("the request was given up"); }

}  // namespace

struct HttpsClient::Impl {
    // Every stream made by get() refers to this context, which is why a response must not outlive
    // its client.
    ssl::context tls{ssl::context::tls_client};
};

struct HttpsResponse::Impl {
    // Holds the stream, buffer and parser that get() fills and read_some() goes on using after the
    // header.
    Impl(const net::any_io_executor& ex, ssl::context& tls, const HttpsGet& request)
        : stream(ex, tls), step_limit(request.step_limit), deadline(request.deadline) {
        // Without this, the parser's default limit would end a long body, such as the event
        // stream, with an error.
        parser.body_limit(boost::none);  // the caller bounds what it keeps
    }

    // Gives the next step its time.
    void arm() {
        auto& tcp_layer = beast::get_lowest_layer(stream);
        // The earlier of the step limit and the deadline wins: with 30 s per step and a deadline
        // 10 s away, the step expires in 10 s. A deadline already passed times the step out at
        // once.
        if (deadline)
            tcp_layer.expires_at(std::min(Clock::now() + step_limit, *deadline));
        else
            tcp_layer.expires_after(step_limit);
    }

    Stream stream;
    std::chrono::milliseconds step_limit;
    std::optional<Clock::time_point> deadline;
    beast::flat_buffer buffer;
    // The buffer body writes straight into the caller's span that read_some() points it at, so
    // nothing is copied here.
    http::response_parser<http::buffer_body> parser;
};

HttpsResponse::HttpsResponse(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
HttpsResponse::HttpsResponse(HttpsResponse&&) noexcept = default;
HttpsResponse& HttpsResponse::operator=(HttpsResponse&&) noexcept = default;
HttpsResponse::~HttpsResponse() = default;

unsigned HttpsResponse::status() const { return impl_->parser.get().result_int(); }

std::optional<std::uint64_t> HttpsResponse::content_length() const {
    const auto length = impl_->parser.content_length();
    // Converts the parser's Boost optional into a standard one; chunked answers announce no
    // length.
    return length ? std::optional<std::uint64_t>(*length) : std::nullopt;
}

bool HttpsResponse::done() const { return impl_->parser.is_done(); }

net::awaitable<Result<std::size_t>> HttpsResponse::read_some(std::span<char> into, const std::atomic<bool>& aborted) {
    Impl& r = *impl_;
    // At the body's end, no read is started and no bytes are reported.
    if (r.parser.is_done()) co_return std::size_t{0};
    r.parser.get().body().data = into.data();
    r.parser.get().body().size = into.size();
    r.arm();
    auto [ec, n] = co_await http::async_read_some(r.stream, r.buffer, r.parser, net::as_tuple(net::use_awaitable));
    // need_buffer only means the span is full, so the bytes it holds are returned as a piece.
    if (ec == http::error::need_buffer) ec = {};
    if (ec) co_return step_error("reading the answer", ec);
    // Checked after the read, so bytes that came in once aborted are not reported.
    if (aborted) co_return aborted_error();
    // A 4096-byte span with 1000 bytes left unfilled reports 3096.
    co_return into.size() - r.parser.get().body().size;
}

HttpsClient::HttpsClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
HttpsClient::HttpsClient(HttpsClient&&) noexcept = default;
HttpsClient& HttpsClient::operator=(HttpsClient&&) noexcept = default;
HttpsClient::~HttpsClient() = default;

Result<HttpsClient> HttpsClient::make(const std::string& ca_file) {
    auto impl = std::make_unique<Impl>();
    boost::system::error_code ec;
    // Peer verification is set before the file loads, and either failure ends with the same
    // message.
    impl->tls.set_verify_mode(ssl::verify_peer, ec);
    if (!ec) impl->tls.load_verify_file(ca_file, ec);
    if (ec) return Error("cannot load the trusted certificates: " + ec.message());
    return HttpsClient(std::move(impl));
}

net::awaitable<Result<HttpsResponse>> HttpsClient::get(const HttpsGet& request,
                                                       const std::atomic<bool>& aborted) const {
    // The response's parts are made first, on the awaiting coroutine's executor, and move into the
    // response only once the header has been read.
    auto r = std::make_unique<HttpsResponse::Impl>(co_await net::this_coro::executor, impl_->tls, request);
    // The bare name serves the server name, the lookup and error texts; the Host header keeps the
    // port as given.
    const auto [name, port] = split_service_host(request.host);
    if (!expect_host(r->stream, name)) co_return Error("cannot set the TLS server name");
    auto& tcp_layer = beast::get_lowest_layer(r->stream);

    // The lookup runs on the resolver's own thread and cannot be interrupted; its answer is dropped once aborted.
    tcp::resolver resolver(r->stream.get_executor());
    auto [rec, endpoints] = co_await resolver.async_resolve(name, port, net::as_tuple(net::use_awaitable));
    if (rec) co_return step_error("cannot resolve " + name, rec);
    if (aborted) co_return aborted_error();
    // Each step is armed afresh, so every step gets its own limit rather than sharing one.
    r->arm();
    auto [cec, ep] = co_await tcp_layer.async_connect(endpoints, net::as_tuple(net::use_awaitable));
    if (cec) co_return step_error("cannot connect to " + name, cec);
    if (aborted) co_return aborted_error();
    r->arm();
    auto [hec] = co_await r->stream.async_handshake(ssl::stream_base::client, net::as_tuple(net::use_awaitable));
    if (hec) co_return step_error("TLS handshake with " + name, hec);
    if (aborted) co_return aborted_error();

    // 11 is HTTP/1.1.
    http::request<http::empty_body> req{http::verb::get, request.target, 11};
    req.set(http::field::host, request.host);
    req.set(http::field::user_agent, request.user_agent);
    if (!request.accept.empty()) req.set(http::field::accept, request.accept);
    if (request.close) req.set(http::field::connection, "close");
    if (request.bearer != nullptr) {
        std::string bearer = "Bearer ";
        bearer += request.bearer->view();
        req.set(http::field::authorization, bearer);
        wipe(bearer);
    }
    r->arm();
    // The write's result is checked only after the header copy is wiped, so the token is wiped on
    // failure too.
    auto [wec, wn] = co_await http::async_write(r->stream, req, net::as_tuple(net::use_awaitable));
    // The request's copy of the header goes with it; wipe what it held.
    if (auto it = req.find(http::field::authorization); it != req.end()) {
        auto v = it->value();
        // Overwrites the bytes the request holds in place; the cast drops the view's constness.
        sodium_memzero(const_cast<char*>(v.data()), v.size());
    }
    if (wec) co_return step_error("sending the request", wec);
    if (aborted) co_return aborted_error();

    r->arm();
    // The header read may pull body bytes into `buffer`; read_some() goes on with the same buffer
    // and parser, so none are lost.
    auto [rhec, rhn] =
        co_await http::async_read_header(r->stream, r->buffer, r->parser, net::as_tuple(net::use_awaitable));
    if (rhec) co_return step_error("reading the answer", rhec);
    if (aborted) co_return aborted_error();
    co_return HttpsResponse(std::move(r));
}

}  // namespace varkolin::desktop
