// The live event feed: one task on the run time keeps the web service's event stream open with the stored token,
// hands every summary to the interface, reports the connection state and decides when a new notification is
// worth an alert. Also the feed's shared state `Live`, registered once with the application.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>
#include <varkolin/result.hpp>

#include "live_stream.hpp"
#include "secret.hpp"

namespace varkolin::desktop {

class FeedTask;

struct Live {
    // The one feed task and the generation that every start and stop raises; a task whose generation is no
    // longer current changes nothing.
    std::mutex task_mutex;
    std::uint64_t generation = 0;
    std::shared_ptr<FeedTask> task;

    std::mutex summary_mutex;
    std::optional<nlohmann::ordered_json> summary;  // the last summary received
    std::atomic<bool> connected{false};
    std::atomic<bool> sound_enabled{true};
    std::atomic<std::uint8_t> volume{80};  // 0 to 100

    // {"connected": …, "summary": … or null}: the flag is read first, then the summary copied under its lock.
    nlohmann::ordered_json snapshot();
};

// Where the feed connects and how patient it is. Production: the service host and the system's trust store.
struct LiveFeedSettings {
    std::string host;     // the service host, "name" or "name:port"
    std::string ca_file;  // the certificates the server's chain must lead to
    std::chrono::milliseconds first_wait{3000};
    std::chrono::milliseconds longest_wait{60000};
    std::chrono::milliseconds rejected_wait{60000};
    std::chrono::milliseconds read_limit{70000};
    // Stream bytes kept while no event boundary arrives; past it the connection is dropped and made anew.
    std::size_t buffer_limit = 1024 * 1024;

    static LiveFeedSettings production();
};

// What the feed reaches of the running application.
class LiveHost {
public:
    virtual ~LiveHost() = default;
    virtual Live& live() = 0;
    // Sends an event to every window, or to the windows with `label`.
    virtual void emit(std::string_view event, const nlohmann::ordered_json& payload,
                      std::optional<std::string_view> label = std::nullopt) = 0;
    // Sends a feed event to every window unless the feed's generation has moved past `generation` by the time
    // the event is delivered.
    virtual void emit_live(std::string_view event, nlohmann::ordered_json payload, std::uint64_t generation) = 0;
    virtual boost::asio::any_io_executor runtime() = 0;
    virtual const LiveFeedSettings& feed_settings() = 0;
    // The stored token, read off the run time's thread (the keyring may be waiting for its unlock prompt).
    virtual boost::asio::awaitable<Result<std::optional<SecretText>>> session_token() = 0;
    // The main window exists, is visible, not minimised and focused.
    virtual bool main_window_in_foreground() = 0;
    // The notification alert for the first unread notice created after `threshold` (none: any unread notice); the
    // feed awaits it, and it stops at its next step once `aborted` is set.
    virtual boost::asio::awaitable<void> alert_new_notification(const SecretText& token,
                                                                const std::optional<std::string>& threshold,
                                                                const std::atomic<bool>& aborted) = 0;
};

// Ends the running feed task, if any, and starts a new one that reads the stored token.
void start_live_feed(LiveHost& host);
// Ends the running feed task, forgets the summary and reports the feed disconnected.
void stop_live_feed(LiveHost& host);
// Swaps the connected flag; emits live://status, as an event of the feed `generation`, when it changed.
void set_live_connected(LiveHost& host, bool value, std::uint64_t generation);

}  // namespace varkolin::desktop
