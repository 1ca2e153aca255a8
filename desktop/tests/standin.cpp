#include "standin.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

namespace varkolin::test {

std::pair<unsigned, nlohmann::json> standin_exchange(const char* ca_file, unsigned short port,
                                                     boost::beast::http::verb method, const std::string& target,
                                                     const nlohmann::json& body, const std::string& bearer) {
    namespace net = boost::asio;
    namespace http = boost::beast::http;
    net::io_context io;
    net::ssl::context tls(net::ssl::context::tls_client);
    tls.load_verify_file(ca_file);
    tls.set_verify_mode(net::ssl::verify_peer);
    boost::beast::ssl_stream<boost::beast::tcp_stream> stream(io, tls);
    // The SNI name and the host-name check both use localhost, so the handshake fails unless the
    // certificate names localhost.
    SSL_set_tlsext_host_name(stream.native_handle(), "localhost");
    stream.set_verify_callback(net::ssl::host_name_verification("localhost"));
    net::ip::tcp::endpoint ep(net::ip::make_address("127.0.0.1"), port);
    boost::beast::get_lowest_layer(stream).connect(ep);
    stream.handshake(net::ssl::stream_base::client);
    // 11 is HTTP/1.1.
    http::request<http::string_body> req{method, target, 11};
    req.set(http::field::host, "localhost:" + std::to_string(port));
    if (!bearer.empty()) req.set(http::field::authorization, "Bearer " + bearer);
    if (!body.is_null()) {
        req.set(http::field::content_type, "application/json");
        req.body() = body.dump();
    }
    // Sets Content-Length from the body, which is empty when `body` is null.
    req.prepare_payload();
    http::write(stream, req);
    boost::beast::flat_buffer buffer;
    http::response<http::string_body> res;
    http::read(stream, buffer, res);
    // The response is already read, so a failed TLS close does not change the result.
    boost::system::error_code ignored;
    stream.shutdown(ignored);
    // With exceptions off, a body that is not JSON yields a discarded value instead of throwing.
    return {res.result_int(), nlohmann::json::parse(res.body(), nullptr, false)};
}

}  // namespace varkolin::test
