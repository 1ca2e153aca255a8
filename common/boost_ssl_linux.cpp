// Asio's TLS layer, compiled once (see boost_asio.cpp); OpenSSL is on Linux only.
#include <boost/asio/ssl/impl/src.hpp>
