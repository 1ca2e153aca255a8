// Asio's and Beast's own compiled code, once for every program: the build defines BOOST_ASIO_SEPARATE_COMPILATION
// and BOOST_BEAST_SEPARATE_COMPILATION, so the files that use them compile only the templates they instantiate.
#include <boost/asio/impl/src.hpp>
#include <boost/beast/src.hpp>
