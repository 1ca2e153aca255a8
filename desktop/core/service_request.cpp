/*
 * Runs one authenticated GET to the web service over TLS: lookup, connect, handshake, the request
 * with the token as bearer, then the response's header. The caller owns the stream, buffer and
 * parser, so after true it reads the body from the same parser and buffer. The template is defined
 * here and instantiated at the end for buffer and string bodies.
 */
#include "service_request.hpp"

#include <sodium.h>

#include <algorithm>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include "config.hpp"
#include "tls.hpp"

namespace varkolin::desktop {

namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = boost::asio::ip::tcp;

std::pair<std::string, std::string> split_service_host(const std::string& host) {
    const auto colon = host.rfind(':');
    if (colon != std::string::npos && colon + 1 < host.size() &&
        std::all_of(host.begin() + static_cast<std::ptrdiff_t>(colon) + 1, host.end(),
                    [](char c) { return c >= '0' && c <= '9'; }))
        return {host.substr(0, colon), host.substr(colon + 1)};
    return {host, "443"};
}

template <class Body>
net::awaitable<bool> service_get(ServiceStream& stream, beast::flat_buffer& buffer, http::response_parser<Body>& parser,
                                 const ServiceGet& get, const SecretText& token, const std::atomic<bool>& aborted) {
    const auto [name, port] = split_service_host(get.host);
    auto& tcp_layer = beast::get_lowest_layer(stream);
    // Fails before any lookup when the TLS server name cannot be set.
    if (!expect_host(stream, name)) co_return false;

    // The lookup runs on the resolver's own thread and cannot be interrupted; its answer is dropped once aborted.
    tcp::resolver resolver(stream.get_executor());
    // The lookup has no expiry; only the later steps are limited.
    auto [rec, endpoints] = co_await resolver.async_resolve(name, port, net::as_tuple(net::use_awaitable));
    // Failures and aborts all give false; which step failed is not kept.
    if (rec || aborted) co_return false;
    // Each step gets `read_limit` anew from its own start, so a request may take several times the
    // limit in all.
    tcp_layer.expires_after(get.read_limit);
    auto [cec, ep] = co_await tcp_layer.async_connect(endpoints, net::as_tuple(net::use_awaitable));
    if (cec || aborted) co_return false;
    tcp_layer.expires_after(get.read_limit);
    auto [hec] = co_await stream.async_handshake(ssl::stream_base::client, net::as_tuple(net::use_awaitable));
    if (hec || aborted) co_return false;

    http::request<http::empty_body> req{http::verb::get, std::string(get.target), 11};
    req.set(http::field::host, get.host);
    req.set(http::field::user_agent, "Varkolin-App/" + std::string(app_version));
    // Accept is always set, even to an empty value.
    req.set(http::field::accept, get.accept);
    std::string bearer = "Bearer ";
    bearer += token.view();
    req.set(http::field::authorization, bearer);
    // Only the header keeps the token now; its copy is wiped after the write below.
    wipe(bearer);
    tcp_layer.expires_after(get.read_limit);
    auto [wec, wn] = co_await http::async_write(stream, req, net::as_tuple(net::use_awaitable));
    // The request's copy of the header goes with it; wipe what it held.
    if (auto it = req.find(http::field::authorization); it != req.end()) {
        auto v = it->value();
        sodium_memzero(const_cast<char*>(v.data()), v.size());
    }
    // The write's error is checked only after the wipe, so the token is wiped on failure as well.
    if (wec || aborted) co_return false;

    tcp_layer.expires_after(get.read_limit);
    auto [rhec, rhn] = co_await http::async_read_header(stream, buffer, parser, net::as_tuple(net::use_awaitable));
    // Any status counts as success here; the caller reads it from `parser`.
    co_return !rhec && !aborted;
}

// These two explicit instantiations are what other files link against.
template net::awaitable<bool> service_get(ServiceStream&, beast::flat_buffer&,
                                          http::response_parser<http::buffer_body>&, const ServiceGet&,
                                          const SecretText&, const std::atomic<bool>&);
template net::awaitable<bool> service_get(ServiceStream&, beast::flat_buffer&,
                                          http::response_parser<http::string_body>&, const ServiceGet&,
                                          const SecretText&, const std::atomic<bool>&);

}  // namespace varkolin::desktop
