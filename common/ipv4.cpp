/*
 * Converts between dotted-quad IPv4 text and the four-byte Ipv4Address, accepting only the strict
 * form: exactly four decimal parts with no leading zeros.
 */
#include "varkolin/ipv4.hpp"

namespace varkolin {

std::optional<Ipv4Address> parse_ipv4(std::string_view text) {
    Ipv4Address out{};
    std::size_t pos = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (i > 0) {
            if (pos >= text.size() || text[pos] != '.') return std::nullopt;
            ++pos;
        }
        const std::size_t start = pos;
        unsigned value = 0;
        // At most three digits are read per part, so "1234.0.0.0" stops after "123" and then fails
        // on the missing dot.
        while (pos < text.size() && pos - start < 3 && text[pos] >= '0' && text[pos] <= '9')
            value = value * 10 + static_cast<unsigned>(text[pos++] - '0');
        const std::size_t len = pos - start;
        // Rejects an empty part, a leading zero such as "01", and a value past 255 such as "256".
        if (len == 0 || (len > 1 && text[start] == '0') || value > 255) return std::nullopt;
        out[i] = static_cast<std::uint8_t>(value);
    }
    if (pos != text.size()) return std::nullopt;
    return out;
}

std::string ipv4_text(const Ipv4Address& address) {
    return std::to_string(address[0]) + "." + std::to_string(address[1]) + "." + std::to_string(address[2]) + "." +
           std::to_string(address[3]);
}

}  // namespace varkolin
