// The text helpers: strict base64, dotted-quad IPv4 and trimming Unicode white space.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "varkolin/base64.hpp"
#include "varkolin/ipv4.hpp"
#include "varkolin/utf8.hpp"

using namespace varkolin;

TEST(Base64, OnlyTheCanonicalEncodingDecodes) {
    struct Case {
        std::string text;
        std::optional<std::vector<std::uint8_t>> bytes;
    };
    const Case cases[] = {
        {"", std::vector<std::uint8_t>{}},
        {"QQ==", std::vector<std::uint8_t>{'A'}},
        {"QUI=", std::vector<std::uint8_t>{'A', 'B'}},
        {"QUJD", std::vector<std::uint8_t>{'A', 'B', 'C'}},
        {"+/+/", std::vector<std::uint8_t>{0xFB, 0xFF, 0xBF}},
        {"QQ", std::nullopt},        // padding missing
        {"QQ=", std::nullopt},       // padding short
        {"QR==", std::nullopt},      // bits left over
        {"QUJ=", std::nullopt},      // bits left over
        {"QU I=", std::nullopt},     // white space
        {"QUI=\n", std::nullopt},    // a line break
        {"-_-_", std::nullopt},      // the URL alphabet
        {"QQ==QQ==", std::nullopt},  // padding inside
        {"!!!!", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(decode_base64(c.text), c.bytes);
    }
}

TEST(Ipv4, DottedQuadOnly) {
    struct Case {
        std::string text;
        std::optional<Ipv4Address> address;
    };
    const Case cases[] = {
        {"10.77.0.5", Ipv4Address{10, 77, 0, 5}},
        {"0.0.0.0", Ipv4Address{0, 0, 0, 0}},
        {"255.255.255.255", Ipv4Address{255, 255, 255, 255}},
        {"10.77.0.256", std::nullopt},
        {"10.77.0.05", std::nullopt},
        {"10.77.0.1234", std::nullopt},
        {"10.77.0.+5", std::nullopt},
        {"10.77.0.-5", std::nullopt},
        {" 10.77.0.5", std::nullopt},
        {"10.77.0.5 ", std::nullopt},
        {"10.77.0.5.1", std::nullopt},
        {"10.77.0", std::nullopt},
        {"10.77..5", std::nullopt},
        {"10.77.0.", std::nullopt},
        {"", std::nullopt},
        {"0x0A.77.0.5", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_ipv4(c.text), c.address);
    }
    EXPECT_EQ(ipv4_text({10, 77, 0, 255}), "10.77.0.255");
    EXPECT_EQ(ipv4_text({0, 0, 0, 0}), "0.0.0.0");
}

TEST(UnicodeSpace, TrimsWholeSpaceCharactersFromTheStartOrBothEnds) {
    struct Case {
        std::string text;
        std::string start_trimmed;
        std::string trimmed;
    };
    const Case cases[] = {
        {"", "", ""},
        {" \t\r\n", "", ""},
        {"  summary  ", "summary  ", "summary"},
        // No-break space, ideographic space and the line separator are white space.
        {"\u00A0\u3000x\u2028", "x\u2028", "x"},
        // Letters whose bytes end like spaces' do not: U+0628 and U+0120 stay whole.
        {"\u0628 \u0120", "\u0628 \u0120", "\u0628 \u0120"},
        // The zero-width non-joiner is not white space.
        {"\u200C a \u200C", "\u200C a \u200C", "\u200C a \u200C"},
        // A malformed sequence ends the trimming where it stands.
        {" \xC2 ", "\xC2 ", "\xC2"},
        {" \xE3\x80 ", "\xE3\x80 ", "\xE3\x80"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(trim_unicode_space_start(c.text), c.start_trimmed) << c.text;
        EXPECT_EQ(trim_unicode_space(c.text), c.trimmed) << c.text;
    }
}
