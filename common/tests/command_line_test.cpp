// The Windows command line made from an argument vector (the quoting that the C run time's splitting undoes).
#include <gtest/gtest.h>

#include "varkolin/command_line.hpp"

using namespace varkolin;

TEST(WindowsCommandLine, QuotesWhereNeededAndEscapesBeforeQuotes) {
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"C:\\p.exe"}, "\"C:\\p.exe\""},
        {{"C:\\Program Files\\p.exe", "plain"}, "\"C:\\Program Files\\p.exe\" plain"},
        {{"p", ""}, "\"p\" \"\""},
        {{"p", "two words", "tab\tx"}, "\"p\" \"two words\" \"tab\tx\""},
        {{"p", "say \"hi\""}, "\"p\" \"say \\\"hi\\\"\""},
        {{"p", "a\\b", "a\\\\b"}, "\"p\" a\\b a\\\\b"},  // backslashes before no quote stay
        {{"p", "\\\"x"}, "\"p\" \"\\\\\\\"x\""},         // a backslash before a quote: both escaped
        {{"p", "end\\ "}, "\"p\" \"end\\ \""},           // inside quotes, not before one: as it is
        {{"p", "dir\\ x\\"}, "\"p\" \"dir\\ x\\\\\""},   // before the closing quote: doubled
        {{"p", "trailing\\"}, "\"p\" trailing\\"},       // no quotes needed, none added
        {{"p", "&|<>^%"}, "\"p\" &|<>^%"},               // no shell reads it
    };
    for (const auto& [argv, line] : cases) EXPECT_EQ(windows_command_line(argv), line) << line;
    EXPECT_EQ(windows_command_line({}), std::nullopt);
    EXPECT_EQ(windows_command_line({"C:\\a\"b.exe", "x"}), std::nullopt);
}
