/*
 * Turns command-line arguments into the connect and probe option structs and finds the folder of
 * the running program. Options are looked up by name anywhere in the list, and the first
 * occurrence wins. parse_connect_options runs first, since parse_probe_options takes its result
 * and checks the address inside it. Every failure comes back as a Result error with a message
 * rather than an exception.
 */
#include "tools.hpp"

#include <limits>
#include <string_view>

namespace varkolin::lan {

namespace {

// The option's value: the text after its first occurrence; absent when missing or last.
std::optional<std::string> option(const std::vector<std::string>& args, std::string_view name) {
    // The item after the name is taken whatever it is, so "--lobby --key" gives "--key" as the
    // lobby value.
    for (std::size_t i = 0; i < args.size(); ++i)
        if (args[i] == name) return i + 1 < args.size() ? std::optional(args[i + 1]) : std::nullopt;
    return std::nullopt;
}

// An unsigned decimal integer: an optional "+", then digits only.
template <class T>
Result<T> parse_unsigned(std::string_view text) {
    if (text.empty()) return Error("cannot parse integer from empty string");
    if (text.front() == '+') {
        text.remove_prefix(1);
        if (text.empty()) return Error("invalid digit found in string");
    }
    T value = 0;
    bool overflow = false;
    for (const char c : text) {
        if (c < '0' || c > '9') return Error("invalid digit found in string");
        const T digit = static_cast<T>(c - '0');
        // Overflow is tested before multiplying: for uint16_t, "65535" passes (6553 ≤ (65535-5)/10
        // = 6553), while "65536" fails (6553 > (65535-6)/10 = 6552).
        if (value > (std::numeric_limits<T>::max() - digit) / 10) overflow = true;
        // The loop keeps going after an overflow, so a later non-digit still reports an invalid
        // digit rather than a number too large.
        if (!overflow) value = static_cast<T>(value * 10 + digit);
    }
    if (overflow) return Error("number too large to fit in target type");
    return value;
}

// Dotted-quad IPv4: four decimal numbers 0 to 255, no sign, no leading zeros.
std::optional<std::array<std::uint8_t, 4>> parse_ipv4(std::string_view text) {
    std::array<std::uint8_t, 4> out{};
    std::size_t pos = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        if (i > 0) {
            if (pos >= text.size() || text[pos] != '.') return std::nullopt;
            ++pos;
        }
        const std::size_t start = pos;
        unsigned value = 0;
        // At most three digits are read per part, so "1234" stops after "123" and then fails
        // because "4" is neither a dot nor the end.
        while (pos < text.size() && pos - start < 3 && text[pos] >= '0' && text[pos] <= '9')
            value = value * 10 + static_cast<unsigned>(text[pos++] - '0');
        const std::size_t len = pos - start;
        // A lone "0" is accepted, but "01" or "00" is rejected.
        if (len == 0 || (len > 1 && text[start] == '0') || value > 255) return std::nullopt;
        out[i] = static_cast<std::uint8_t>(value);
    }
    if (pos != text.size()) return std::nullopt;
    return out;
}

}  // namespace

Result<ConnectOptions> parse_connect_options(const std::vector<std::string>& args) {
    ConnectOptions out;
    if (auto udp = option(args, "--udp")) {
        // The split is at the last colon, so the host part may itself hold colons.
        const auto colon = udp->rfind(':');
        if (colon == std::string::npos) return Error("--udp is HOST:PORT");
        auto port = parse_unsigned<std::uint16_t>(std::string_view(*udp).substr(colon + 1));
        if (!port) return std::move(port).error();
        out.udp = UdpEndpoint{udp->substr(0, colon), *port};
    }
    auto lobby = option(args, "--lobby");
    if (!lobby) return Error("missing --lobby");
    auto lobby_id = parse_unsigned<std::uint64_t>(*lobby);
    if (!lobby_id) return std::move(lobby_id).error();
    out.lobby = *lobby_id;

    // The first missing option ends parsing, and the error names it.
    const std::pair<const char*, std::string*> texts[] = {
        {"--address", &out.address}, {"--ticket", &out.ticket}, {"--key", &out.key}};
    for (const auto& [name, field] : texts) {
        auto value = option(args, name);
        if (!value) return Error(std::string("missing ") + name);
        *field = std::move(*value);
    }
    out.ws = option(args, "--ws");
    return out;
}

Result<ProbeOptions> parse_probe_options(const std::vector<std::string>& args, const ConnectOptions& connect) {
    // The connect address must also be a valid dotted quad before --to is looked at.
    if (!parse_ipv4(connect.address)) return Error("invalid IPv4 address syntax");
    ProbeOptions out;
    auto to = option(args, "--to");
    if (!to) return Error("missing --to");
    auto addr = parse_ipv4(*to);
    if (!addr) return Error("invalid IPv4 address syntax");
    if ((*addr)[0] != 10 || (*addr)[1] != 77 || (*addr)[2] != 0) return Error("--to must be a 10.77.0.x address");
    out.to = *addr;

    const std::pair<const char*, std::uint16_t*> numbers[] = {
        {"--count", &out.count}, {"--port", &out.port}, {"--src-port", &out.src_port}};
    // Absent numeric options keep the defaults of ProbeOptions, but a present one must parse as a
    // uint16_t.
    for (const auto& [name, field] : numbers) {
        auto value = option(args, name);
        if (!value) continue;
        auto n = parse_unsigned<std::uint16_t>(*value);
        if (!n) return std::move(n).error();
        *field = *n;
    }
    return out;
}

// The diagnostics themselves come with their packet devices; until then they say so rather than pretend.
Result<void> run_peer(const ConnectOptions&) { return Error("peer is not available in this build yet"); }

Result<void> run_probe(const ConnectOptions&, const ProbeOptions&) {
    return Error("probe is not available in this build yet");
}

std::filesystem::path exe_dir() {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    // An empty path means the link could not be read or had no parent.
    if (ec || !exe.has_parent_path()) return {};
    return exe.parent_path();
}

}  // namespace varkolin::lan
