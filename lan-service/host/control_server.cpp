// The control endpoint's parts that are the same on every system: the activity clock, the connection caps and the
// endpoint's name.
#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "control_server.hpp"

namespace varkolin::lan {

std::atomic<std::uint64_t> last_activity{0};

std::uint64_t unix_seconds_now() {
    const auto secs =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    return secs < 0 ? 0 : static_cast<std::uint64_t>(secs);
}

std::size_t connection_cap(const ControlLimits& limits, std::uint64_t open_files) {
    const std::uint64_t spare = open_files > limits.reserved_descriptors ? open_files - limits.reserved_descriptors : 0;
    return std::max<std::size_t>(1, std::min<std::uint64_t>(limits.max_connections, spare));
}

std::size_t ConnectionCount::held_by(UserId user) const {
    const auto it = per_user_.find(user);
    return it == per_user_.end() ? 0 : it->second;
}

bool ConnectionCount::admit(UserId user, std::optional<UserId> owner) {
    std::lock_guard lock(mutex_);
    const std::size_t mine = held_by(user);
    if (total_ >= total_cap_ || mine >= per_user_cap_) return false;
    const bool privileged = user == kRootUser || user == owner;
    if (!privileged) {
        // The others' connections, whoever holds the kept places: root's and the owner's do not count here.
        const std::size_t kept_open = held_by(kRootUser) + (owner && *owner != kRootUser ? held_by(*owner) : 0);
        const std::size_t others = total_ - kept_open;
        // A user with nothing open yet may take one of the reserved places.
        const std::size_t cap = total_cap_ - kept_ - (mine == 0 ? 0 : reserved_);
        if (others >= cap) return false;
    }
    ++per_user_[user];
    ++total_;
    return true;
}

void ConnectionCount::release(UserId user) {
    std::lock_guard lock(mutex_);
    const auto it = per_user_.find(user);
    if (it == per_user_.end()) return;
    --total_;
    if (--it->second != 0) return;
    per_user_.erase(it);
    // One entry per local user who connected within the grace: the stale ones go as others close.
    const auto now = std::chrono::steady_clock::now();
    std::erase_if(last_closed_, [&](const auto& entry) { return now - entry.second >= presence_grace_; });
    if (presence_grace_ > std::chrono::steady_clock::duration::zero()) last_closed_[user] = now;
}

bool ConnectionCount::present(UserId user) const {
    std::lock_guard lock(mutex_);
    if (held_by(user) > 0) return true;
    const auto it = last_closed_.find(user);
    return it != last_closed_.end() && std::chrono::steady_clock::now() - it->second < presence_grace_;
}

std::size_t ConnectionCount::open() const {
    std::lock_guard lock(mutex_);
    return total_;
}

std::size_t ConnectionCount::open_of(UserId user) const {
    std::lock_guard lock(mutex_);
    return held_by(user);
}

std::shared_ptr<ConnectionCount> connection_count(const ControlLimits& limits) {
    // Under a low descriptor limit the kept and reserved places shrink with the cap: each takes at most half of
    // what is left, so every user still finds some place.
    const std::size_t cap = connection_cap(limits, raise_descriptor_limit());
    const std::size_t kept = std::min(limits.kept_for_root_and_owner, cap / 2);
    const std::size_t reserved = std::min(limits.reserved_connections, (cap - kept) / 2);
    return std::make_shared<ConnectionCount>(cap, limits.max_per_user, kept, reserved, limits.presence_grace);
}

std::string socket_path() {
    const char* env = std::getenv("VARKOLIN_LAN_PIPE");
    return env && *env ? std::string(env) : std::string(kSocketPath);
}

}  // namespace varkolin::lan
