/*
 * Turns the engine's LanStatus and its parts into text: debug-style names wrapped in the Some(…)
 * and None forms from texts.hpp, and a JSON object. status_object builds that object once for
 * either JSON type. status_to_value returns it as nlohmann::json, whose keys come out sorted,
 * while status_to_json uses ordered_json so the keys keep the order they were set in.
 */
#include "status_text.hpp"

#include <cstdio>

#include "texts.hpp"

namespace varkolin::lan {

std::string_view state_name(LanState s) {
    switch (s) {
        case LanState::Idle: return "Idle";
        case LanState::Connecting: return "Connecting";
        case LanState::Connected: return "Connected";
        case LanState::Reconnecting: return "Reconnecting";
        case LanState::Error: return "Error";
    }
    // Reached only for a value outside the listed enumerators, which is then named "Idle".
    return "Idle";
}

// Any value other than Udp is named "Ws".
std::string_view transport_name(Transport t) { return t == Transport::Udp ? "Udp" : "Ws"; }

namespace {

// Wraps the inner text in the debug form, so "Udp" becomes "Some(Udp)".
std::string some(std::string_view inner) { return text::kSomeOpen + std::string(inner) + text::kSomeClose; }

}  // namespace

std::string optional_transport_name(const std::optional<Transport>& t) {
    return t ? some(transport_name(*t)) : text::kNone;
}

std::string optional_number(const std::optional<std::uint32_t>& n) {
    return n ? some(std::to_string(*n)) : text::kNone;
}

std::string optional_text(const std::optional<std::string>& value) {
    if (!value) return text::kNone;
    std::string out = "\"";
    for (const char c : *value) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                // The cast to unsigned char keeps bytes of 0x80 and above, which are negative
                // where char is signed, out of the control range.
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
                    char buf[16];
                    std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(static_cast<unsigned char>(c)));
                    out += buf;
                } else {
                    out += c;
                }
        }
    }
    return some(out + "\"");
}

namespace {

// Lower-case names for the JSON form, unlike the debug names of state_name.
const char* state_json(LanState s) {
    switch (s) {
        case LanState::Idle: return "idle";
        case LanState::Connecting: return "connecting";
        case LanState::Connected: return "connected";
        case LanState::Reconnecting: return "reconnecting";
        case LanState::Error: return "error";
    }
    return "idle";
}

template <class J>
J status_object(const LanStatus& s) {
    // An empty optional becomes JSON null; otherwise the contained value is converted by J's
    // constructor.
    const auto or_null = [](const auto& opt) { return opt ? J(*opt) : J(nullptr); };
    J out = J::object();
    out["version"] = s.version;
    out["state"] = state_json(s.state);
    out["lobbyId"] = or_null(s.lobby_id);
    out["address"] = or_null(s.address);
    // The transport is spelled in lower case here, "udp" or "ws", not with the debug names.
    out["transport"] = s.transport ? J(*s.transport == Transport::Udp ? "udp" : "ws") : J(nullptr);
    out["rttMs"] = or_null(s.rtt_ms);
    out["error"] = or_null(s.error);
    out["sent"] = s.sent;
    out["received"] = s.received;
    out["dropped"] = s.dropped;
    return out;
}

}  // namespace

nlohmann::json status_to_value(const LanStatus& status) { return status_object<nlohmann::json>(status); }

std::string status_to_json(const LanStatus& status) {
    // A text that is not UTF-8 (none should reach here) is mended rather than thrown over.
    return status_object<nlohmann::ordered_json>(status).dump(-1, ' ', false,
                                                              nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace varkolin::lan
