#pragma once

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace varkolin {

// The completion token of the coroutines: an awaited operation hands back its error code beside its result instead
// of throwing it.
inline constexpr auto use_tuple = boost::asio::as_tuple(boost::asio::use_awaitable);

}  // namespace varkolin
