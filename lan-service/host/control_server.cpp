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

bool ConnectionCount::admit(UserId user) {
    std::lock_guard lock(mutex_);
    auto& mine = per_user_[user];
    // Past the open places only root, and a user with nothing open yet, may take one of the reserve.
    const bool reserve = user == kRootUser || mine == 0;
    const std::size_t cap = reserve ? total_cap_ : total_cap_ - reserved_;
    if (total_ >= cap || mine >= per_user_cap_) {
        if (mine == 0) per_user_.erase(user);
        return false;
    }
    ++mine;
    ++total_;
    return true;
}

void ConnectionCount::release(UserId user) {
    std::lock_guard lock(mutex_);
    const auto it = per_user_.find(user);
    if (it == per_user_.end()) return;
    if (--it->second == 0) per_user_.erase(it);
    --total_;
}

std::size_t ConnectionCount::open() const {
    std::lock_guard lock(mutex_);
    return total_;
}

std::shared_ptr<ConnectionCount> connection_count(const ControlLimits& limits) {
    return std::make_shared<ConnectionCount>(connection_cap(limits, raise_descriptor_limit()), limits.max_per_user,
                                             limits.reserved_connections);
}

std::string socket_path() {
    const char* env = std::getenv("VARKOLIN_LAN_PIPE");
    return env && *env ? std::string(env) : std::string(kSocketPath);
}

}  // namespace varkolin::lan
