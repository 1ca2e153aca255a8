#pragma once

#include <string>

#include <boost/asio/ssl/context.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>

namespace varkolin::desktop {

// The certificates this build trusts for the web service: the system's roots, or the test CA in test builds.
std::string trusted_ca_file();

// A TLS client context that checks the peer's chain against `ca_file` (the system's roots, or the test CA in test
// builds). On failure `ec` says why and the context must not be used.
boost::asio::ssl::context verified_client_context(const std::string& ca_file, boost::system::error_code& ec);

// Before the handshake: names the server (host names only; addresses carry no name) and accepts only a certificate
// for `host`. False when the name cannot be set.
bool expect_host(boost::beast::ssl_stream<boost::beast::tcp_stream>& stream, const std::string& host);

}  // namespace varkolin::desktop
