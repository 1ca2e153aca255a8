/*
 * Formats log lines: a UTC time of day, then the message.
 */
#include "log.hpp"

#include <cstdio>

namespace varkolin::lan {

std::string log_time(std::chrono::system_clock::time_point now) {
    long long secs = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    if (secs < 0) secs = 0;
    // Only the seconds within the day count; 3661 gives "01:01:01Z". The hours stay under 24, so
    // the 16-byte buffer holds the nine characters and the terminating null.
    const long long day = secs % 86400;
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lldZ", day / 3600, day / 60 % 60, day % 60);
    return buf;
}

std::string log_text(std::chrono::system_clock::time_point now, std::string_view message) {
    std::string line = log_time(now);
    line += ' ';
    line += message;
    line += '\n';
    return line;
}

}  // namespace varkolin::lan
