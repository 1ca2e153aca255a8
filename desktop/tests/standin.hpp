// The stand-in web service for tests: started on free loopback ports with its test control API, ended with the
// test. Control calls go over HTTPS that trusts only the test certificate authority. Given a network namespace
// of the test's own, it runs there (its relay on that namespace's loopback) and the control calls go there too.
#pragma once

#include <fcntl.h>
#include <sched.h>

#include <chrono>
#include <exception>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <boost/beast/http/verb.hpp>
#include <nlohmann/json.hpp>

#include "child.hpp"

#ifndef STANDIN_MAIN
#error "STANDIN_MAIN and TEST_CA_FILE come from the build"
#endif

namespace varkolin::test {

// One HTTPS request to the stand-in on 127.0.0.1:`port` (as "localhost", trusting only `ca_file`): the status and
// the parsed body (null when the body is not JSON). Compiled once, in standin.cpp.
std::pair<unsigned, nlohmann::json> standin_exchange(const char* ca_file, unsigned short port,
                                                     boost::beast::http::verb method, const std::string& target,
                                                     const nlohmann::json& body, const std::string& bearer);

class Standin {
public:
    Standin() : Standin(std::string()) {}
    explicit Standin(const std::string& netns) : Standin(netns, 0, {}) {}
    // On a fixed HTTPS port (0: any free one), with `env` entries ("NAME=value") for the stand-in.
    Standin(const std::string& netns, unsigned short port, const std::vector<std::string>& env)
        : netns_(netns), child_(command(netns, port), env) {
        static const std::regex api(R"(api, site, events, update: https://localhost:(\d+))");
        static const std::regex udp(R"(relay udp: +127\.0\.0\.1:(\d+))");
        for (int i = 0; i < 20 && (https_port == 0 || udp_port == 0); ++i) {
            auto line = child_.read_line(std::chrono::seconds(10));
            if (!line) break;
            std::smatch m;
            if (std::regex_search(*line, m, api)) https_port = static_cast<unsigned short>(std::stoi(m[1]));
            if (std::regex_search(*line, m, udp)) udp_port = static_cast<unsigned short>(std::stoi(m[1]));
        }
    }

    bool up() const { return https_port != 0 && udp_port != 0; }
    std::string host() const { return "localhost:" + std::to_string(https_port); }

    // One request; the status and the parsed body (null when the body is not JSON).
    std::pair<unsigned, nlohmann::json> call(boost::beast::http::verb method, const std::string& target,
                                             const nlohmann::json& body = nullptr, const std::string& bearer = "") {
        if (netns_.empty()) return exchange(method, target, body, bearer);
        // A thread of its own joins the namespace, so the test's other sockets stay where they are.
        std::pair<unsigned, nlohmann::json> result;
        std::exception_ptr failure;
        std::thread([&] {
            try {
                const int fd = open(("/run/netns/" + netns_).c_str(), O_RDONLY | O_CLOEXEC);
                const bool joined = fd >= 0 && setns(fd, CLONE_NEWNET) == 0;
                if (fd >= 0) close(fd);
                if (!joined) throw std::runtime_error("cannot join the network namespace " + netns_);
                result = exchange(method, target, body, bearer);
            } catch (...) {
                failure = std::current_exception();
            }
        }).join();
        if (failure) std::rethrow_exception(failure);
        return result;
    }
    nlohmann::json post(const std::string& target, const nlohmann::json& body = nlohmann::json::object()) {
        return call(boost::beast::http::verb::post, target, body).second;
    }
    // A session token of a demo user.
    std::string token(int user) { return post("/__test/token", {{"userId", user}})["data"]["token"]; }

    unsigned short https_port = 0;
    unsigned short udp_port = 0;

private:
    static std::vector<std::string> command(const std::string& netns, unsigned short port) {
        std::vector<std::string> argv;
        if (!netns.empty()) argv = {"/usr/sbin/ip", "netns", "exec", netns};
        for (std::string a :
             {std::string(NODE_PROGRAM), std::string(STANDIN_MAIN), std::string("--test"), std::string("--https-port"),
              std::to_string(port), std::string("--udp-port"), std::string("0"), std::string("--exit-with-parent")})
            argv.push_back(std::move(a));
        return argv;
    }

    std::pair<unsigned, nlohmann::json> exchange(boost::beast::http::verb method, const std::string& target,
                                                 const nlohmann::json& body, const std::string& bearer) {
        return standin_exchange(TEST_CA_FILE, https_port, method, target, body, bearer);
    }

    std::string netns_;
    Child child_;
};

}  // namespace varkolin::test
