// What `peer` and `probe` print, checked the same way by the tests of both systems: the status line, a probe whose
// pings and UDP echo were all answered, and a wait for a program's output.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace diagnostics_cases {

// The whole text matches the ECMAScript pattern.
MATCHER_P(MatchesRegex, pattern, "matches " + std::string(pattern)) {
    return std::regex_match(std::string(arg), std::regex(std::string(pattern)));
}

inline std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Waits until `text()` matches, or the deadline.
template <class F>
bool eventually(F text, const std::regex& pattern, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (std::regex_search(text(), pattern)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::regex_search(text(), pattern);
}

// "{"version":…}" in lobby 101 with the given state, transport and error (JSON texts).
inline std::string status_pattern(const std::string& state, const std::string& transport, const std::string& error) {
    return R"(\{"version":"0\.2\.0","state":")" + state + R"(","lobbyId":101,"address":"10\.77\.0\.\d","transport":)" +
           transport + R"(,"rttMs":(null|\d+),"error":)" + error + R"(,"sent":\d+,"received":\d+,"dropped":\d+\})";
}

// A probe of `count` pings to 10.77.0.1 that were all answered, and its UDP echo on 27015, over `transport` ("udp"
// or "ws").
inline void expect_answered_probe(const std::string& out, int count, const std::string& transport) {
    const auto lines = lines_of(out);
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(count) + 3) << out;
    EXPECT_THAT(lines[0], MatchesRegex(status_pattern("connected", "\"" + transport + "\"", "null")));
    for (int seq = 0; seq < count; ++seq)
        EXPECT_THAT(lines[1 + seq], MatchesRegex("reply from 10\\.77\\.0\\.1 seq=" + std::to_string(seq) +
                                                 " time=[0-9]+\\.[0-9][0-9]ms"));
    EXPECT_EQ(lines[count + 1], "");
    const std::string name = transport == "udp" ? "Udp" : "Ws";
    EXPECT_THAT(lines[count + 2], MatchesRegex(std::to_string(count) + "/" + std::to_string(count) +
                                               " ping replies, avg [0-9]+\\.[0-9][0-9]ms \xC2\xB7 UDP :27015 echo: ok "
                                               "\xC2\xB7 transport Some\\(" +
                                               name + "\\) \xC2\xB7 relay rtt Some\\([0-9]+\\)ms \xC2\xB7 dropped 0"));
}

}  // namespace diagnostics_cases
