// One connection of the control endpoint, the same on every system: request lines in, reply lines out, with the
// line cap and the deadlines of ControlLimits. `Stream` is the platform's connected stream (a Unix socket, a pipe
// instance): anything with async_read_some and async_write_some.
#pragma once

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <array>
#include <chrono>
#include <memory>
#include <string>

#include "control_protocol.hpp"
#include "control_server.hpp"
#include "texts.hpp"
#include "varkolin/use_tuple.hpp"

namespace varkolin::lan {

// Serves one connection of the local user `peer` until it ends, or until a request line takes longer than
// `line_timeout` to arrive or a reply longer than that to be taken; reports nothing to anybody. `present` tells
// the engine which users have a control connection open.
template <class Stream>
asio::awaitable<void> handle_control_client(Stream stream, std::shared_ptr<LanEngine> engine, UserId peer,
                                            std::chrono::milliseconds line_timeout, HasControlConnection present) {
    using namespace asio::experimental::awaitable_operators;
    using varkolin::use_tuple;
    std::string buffer;
    std::array<char, 8192> chunk;
    asio::steady_timer deadline(stream.get_executor());
    for (;;) {
        std::size_t lf;
        deadline.expires_after(line_timeout);
        while ((lf = buffer.find('\n')) == std::string::npos) {
            // Over-long lines and lines cut off by the end of input are not answered.
            if (buffer.size() >= kMaxLine) co_return;
            const std::size_t want = std::min(chunk.size(), kMaxLine - buffer.size());
            auto read = stream.async_read_some(asio::buffer(chunk.data(), want), use_tuple);
            auto expiry = deadline.async_wait(use_tuple);
            auto race = std::move(read) || std::move(expiry);
            auto outcome = co_await std::move(race);
            // A line that does not come whole in time is not waited for any longer.
            if (outcome.index() != 0) co_return;
            auto [ec, n] = std::get<0>(outcome);
            if (ec) co_return;
            buffer.append(chunk.data(), n);
        }
        const std::string line = buffer.substr(0, lf + 1);
        buffer.erase(0, lf + 1);
        if (!valid_utf8(line)) co_return;
        last_activity.store(unix_seconds_now());

        std::string reply;
        auto request = parse_request(trim_line(line));
        if (!request) {
            reply = error_reply(text::kBadRequestPrefix + request.error().full(), engine->status());
        } else {
            Result<LanStatus> outcome = LanStatus{};
            if (std::holds_alternative<request::Status>(*request)) {
                outcome = engine->status();
            } else if (auto* c = std::get_if<request::Connect>(&*request)) {
                auto op = engine->connect(std::move(c->request), peer, present);
                outcome = co_await std::move(op);
            } else if (auto* r = std::get_if<request::Refresh>(&*request)) {
                outcome = co_await engine->refresh(std::move(r->ticket), peer);
            } else {
                outcome = co_await engine->disconnect(peer);
            }
            // A failure carries the status as it is after the failure.
            reply = outcome ? ok_reply(*outcome) : error_reply(outcome.error().full(), engine->status());
        }
        // A client that does not take its replies (a full buffer) is not waited for any longer than for a line: it
        // would hold its place for good.
        deadline.expires_after(line_timeout);
        auto write = asio::async_write(stream, asio::buffer(reply), use_tuple);
        auto expiry = deadline.async_wait(use_tuple);
        auto race = std::move(write) || std::move(expiry);
        auto written = co_await std::move(race);
        if (written.index() != 0 || std::get<0>(std::get<0>(written))) co_return;
    }
}

// Serves an admitted connection of `user` and gives its place in `count` back when it ends.
template <class Stream>
asio::awaitable<void> serve_admitted(Stream stream, std::shared_ptr<LanEngine> engine,
                                     std::shared_ptr<ConnectionCount> count, UserId user,
                                     std::chrono::milliseconds line_timeout) {
    struct Release {
        ConnectionCount& count;
        UserId user;
        ~Release() { count.release(user); }
    } release{*count, user};
    HasControlConnection present = [count](UserId someone) { return count->present(someone); };
    co_await handle_control_client(std::move(stream), std::move(engine), user, line_timeout, std::move(present));
}

}  // namespace varkolin::lan
