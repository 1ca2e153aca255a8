#include "tls.hpp"

#include <openssl/ssl.h>

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>

#ifndef VARKOLIN_CA_FILE
#error "VARKOLIN_CA_FILE must be defined by the build"
#endif

namespace varkolin::desktop {

namespace ssl = boost::asio::ssl;

std::string trusted_ca_file() { return VARKOLIN_CA_FILE; }

ssl::context verified_client_context(const std::string& ca_file, boost::system::error_code& ec) {
    ssl::context tls(ssl::context::tls_client);
    ec.clear();
    tls.set_verify_mode(ssl::verify_peer, ec);
    if (!ec) tls.load_verify_file(ca_file, ec);
    return tls;
}

bool expect_host(boost::beast::ssl_stream<boost::beast::tcp_stream>& stream, const std::string& host) {
    boost::system::error_code ip_ec;
    (void)boost::asio::ip::make_address(host, ip_ec);
    if (ip_ec && !SSL_set_tlsext_host_name(stream.native_handle(), host.c_str())) return false;
    stream.set_verify_callback(ssl::host_name_verification(host));
    return true;
}

}  // namespace varkolin::desktop
