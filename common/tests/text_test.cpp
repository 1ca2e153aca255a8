// The text helpers: strict base64 and dotted-quad IPv4.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "varkolin/base64.hpp"
#include "varkolin/ipv4.hpp"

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
