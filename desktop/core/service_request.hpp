// One GET request to the web service over verified TLS, as the live feed and the alert send it: the connection,
// the request with the session token, and the response's header.
#pragma once

#include <atomic>
#include <chrono>
#include <string>
#include <string_view>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>

#include "secret.hpp"

namespace varkolin::desktop {

using ServiceStream = boost::beast::ssl_stream<boost::beast::tcp_stream>;

// The service host's name and port ("443" when it names none).
std::pair<std::string, std::string> split_service_host(const std::string& host);

// What one request asks for.
struct ServiceGet {
    std::string host;  // the service host, "name" or "name:port"
    std::string_view target;
    std::string_view accept;
    std::chrono::milliseconds read_limit;  // for each step: connect, handshake, write, header
};

// Connects `stream` to the service, sends GET with `token` as bearer and reads the response's header into
// `parser`. False when a step fails or times out, or once `aborted` is set. Every step but the name lookup ends at
// once when the awaiting coroutine is cancelled (terminal cancellation).
template <class Body>
boost::asio::awaitable<bool> service_get(ServiceStream& stream, boost::beast::flat_buffer& buffer,
                                         boost::beast::http::response_parser<Body>& parser, const ServiceGet& get,
                                         const SecretText& token, const std::atomic<bool>& aborted);

}  // namespace varkolin::desktop
