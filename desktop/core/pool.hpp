// Awaiting blocking work that runs on a pool of threads of its own.
#pragma once

#include <memory>
#include <type_traits>
#include <utility>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace varkolin::desktop {

// Runs `f` on `pool`; awaiting the result resumes the caller on its own executor and gives a shared pointer to
// what `f` returned. (Not a coroutine itself: GCC 12 mishandles lambdas taken by value as coroutine parameters.)
template <class F>
auto on_pool(boost::asio::any_io_executor pool, F f) {
    namespace net = boost::asio;
    using R = std::invoke_result_t<F>;
    return net::async_initiate<decltype(net::use_awaitable), void(std::shared_ptr<R>)>(
        [pool](auto handler, F fn) {
            net::post(pool, [fn = std::move(fn), handler = std::move(handler)]() mutable {
                auto r = std::make_shared<R>(fn());
                auto back = net::get_associated_executor(handler);
                net::post(back, [handler = std::move(handler), r = std::move(r)]() mutable { std::move(handler)(r); });
            });
        },
        net::use_awaitable, std::move(f));
}

}  // namespace varkolin::desktop
