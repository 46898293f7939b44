#pragma once

// The completion token of coroutines that take a failure as a value: co_await op(use_tuple)
// gives (error_code, result...) instead of throwing.

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace zarured::wire {

inline constexpr auto use_tuple = boost::asio::as_tuple(boost::asio::use_awaitable);

}  // namespace zarured::wire
