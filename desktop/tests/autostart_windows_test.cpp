/*
 * Runs the Windows autostart rules against a scratch registry root from ScratchKey, using one
 * table of cases. Each case sets the Run value, the StartupApproved mark and the first-run marker,
 * performs a start, an on or off switch, or nothing, and then compares all three values,
 * autostart_get and read_autostart_value with what it expects. The environment uses no config
 * folder; the program path is an error when the case gives none, and the build tree is the
 * program's own folder for development runs. All three values are cleared between cases, so the
 * cases do not depend on one another.
 */
#include "autostart.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include <varkolin/utf8_path.hpp>

#include "registry_scratch_windows.hpp"

using namespace varkolin::desktop;
using varkolin::desktop::test::dword_value;
using varkolin::desktop::test::ScratchKey;
using varkolin::desktop::test::text_value;

namespace {

// These key paths are relative to the scratch root that the environment carries, so the tests
// touch no other keys.
constexpr const wchar_t* kRun = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const wchar_t* kApproved = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";
constexpr const wchar_t* kApp = L"Software\\ir.varkolin.app";
constexpr const wchar_t* kName = L"Varkolin";
constexpr const wchar_t* kMarker = L"AutostartDefaultApplied";

const std::string kExe = "C:\\Program Files\\Varkolin\\varkolin.exe";
// A path with non-ASCII folder names checks the UTF-8 to UTF-16 conversion of the command line.
const std::string kMoved = "D:\\بازی‌ها\\Varkolin\\varkolin.exe";
const std::string kOld = "\"C:\\Old\\varkolin.exe\" --autostart";

// The command line the rule writes: the quoted program path followed by --autostart.
std::string line(const std::string& exe) { return "\"" + exe + "\" --autostart"; }

RegistryValue raw(DWORD type, std::vector<std::uint8_t> data) { return RegistryValue{type, std::move(data)}; }
// A StartupApproved mark as Windows writes it: a first byte and eleven more.
RegistryValue mark(std::uint8_t first) { return raw(REG_BINARY, {first, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}); }

// None only reads, Start runs apply_autostart_rule, and On and Off call set_autostart.
enum class Action { None, Start, On, Off };

struct Case {
    const char* what;
    // Before.
    std::optional<RegistryValue> run, approved, marker;
    // What happens: a start (the rule) or the settings' switch, by the program at `exe` (null: its path is
    // unknown), run from inside its build tree when `development`.
    Action action;
    const char* exe;
    bool development;
    // After.
    bool ok;  // the switch's result
    std::optional<RegistryValue> run_after, approved_after, marker_after;
    bool on;           // autostart_get
    // When the read fails, this holds the end of the error text, checked with ends_with.
    std::string read;  // read_autostart_value: the text, or the end of the error
};

TEST(AutostartRegistry, EveryValueTypeAndRule) {
    const auto none = std::nullopt;
    // A REG_DWORD 1, the marker the rule writes on the first start.
    const auto applied = dword_value(1);
    // Rules shown by the cases: a 4-byte REG_DWORD or REG_DWORD_BIG_ENDIAN marker counts as
    // applied even when it is 0, while text, 8 bytes or REG_BINARY does not and is replaced. A
    // mark whose first byte is 3 reads as off, whatever its type; 2 or empty reads as on, and
    // either switch deletes the mark. REG_EXPAND_SZ is read as it is but rewritten as REG_SZ.
    // REG_MULTI_SZ strings are joined by newlines, a lone surrogate becomes U+FFFD, and trailing
    // zeros are dropped. A REG_BINARY Run value counts as off, is left untouched, and fails to
    // read.
    const Case cases[] = {
        {"first start", none, none, none, Action::Start, kExe.c_str(), false, true, text_value(line(kExe)), none,
         applied, true, line(kExe)},
        {"first start of a development build", none, none, none, Action::Start, kExe.c_str(), true, true, none, none,
         none, false, "(os error 2)"},
        {"first start with the program's path unknown", none, none, none, Action::Start, nullptr, false, true, none,
         none, none, false, "(os error 2)"},
        {"turning on with the program's path unknown fails", none, mark(3), applied, Action::On, nullptr, false, false,
         none, none, applied, false, "(os error 2)"},
        {"turned off in the settings", text_value(line(kExe)), none, applied, Action::Off, kExe.c_str(), false, true,
         none, none, applied, false, "(os error 2)"},
        {"off stays off at later starts", none, none, applied, Action::Start, kMoved.c_str(), false, true, none, none,
         applied, false, "(os error 2)"},
        {"turning off what is off", none, none, none, Action::Off, kExe.c_str(), false, true, none, none, none, false,
         "(os error 2)"},
        {"disabled in Windows' list: a start refreshes the path and keeps the mark", text_value(kOld), mark(3), applied,
         Action::Start, kExe.c_str(), false, true, text_value(line(kExe)), mark(3), applied, false, line(kExe)},
        {"turning on in the settings clears Windows' mark", text_value(kOld), mark(3), applied, Action::On,
         kExe.c_str(), false, true, text_value(line(kExe)), none, applied, true, line(kExe)},
        {"turning off clears Windows' mark too", text_value(line(kExe)), mark(3), applied, Action::Off, kExe.c_str(),
         false, true, none, none, applied, false, "(os error 2)"},
        {"enabled in Windows' list", text_value(line(kExe)), mark(2), applied, Action::None, kExe.c_str(), false, true,
         text_value(line(kExe)), mark(2), applied, true, line(kExe)},
        {"an empty mark", text_value(line(kExe)), raw(REG_BINARY, {}), applied, Action::None, kExe.c_str(), false, true,
         text_value(line(kExe)), raw(REG_BINARY, {}), applied, true, line(kExe)},
        {"a mark of another type counts by its first byte", text_value(line(kExe)), dword_value(3), applied,
         Action::None, kExe.c_str(), false, true, text_value(line(kExe)), dword_value(3), applied, false, line(kExe)},
        {"the program moved", text_value(line(kExe)), none, applied, Action::Start, kMoved.c_str(), false, true,
         text_value(line(kMoved)), none, applied, true, line(kMoved)},
        {"marker 0 counts as applied", none, none, dword_value(0), Action::Start, kExe.c_str(), false, true, none, none,
         dword_value(0), false, "(os error 2)"},
        {"big-endian marker counts as applied", none, none, raw(REG_DWORD_BIG_ENDIAN, {0, 0, 0, 1}), Action::Start,
         kExe.c_str(), false, true, none, none, raw(REG_DWORD_BIG_ENDIAN, {0, 0, 0, 1}), false, "(os error 2)"},
        {"marker as text is not applied", none, none, text_value("1"), Action::Start, kExe.c_str(), false, true,
         text_value(line(kExe)), none, applied, true, line(kExe)},
        {"marker of 8 bytes is not applied", none, none, raw(REG_QWORD, {1, 0, 0, 0, 0, 0, 0, 0}), Action::Start,
         kExe.c_str(), false, true, text_value(line(kExe)), none, applied, true, line(kExe)},
        {"marker of 4 bytes of another type is not applied", none, none, raw(REG_BINARY, {1, 0, 0, 0}), Action::Start,
         kExe.c_str(), false, true, text_value(line(kExe)), none, applied, true, line(kExe)},
        {"REG_EXPAND_SZ counts as on", text_value(kOld, REG_EXPAND_SZ), none, applied, Action::None, kExe.c_str(),
         false, true, text_value(kOld, REG_EXPAND_SZ), none, applied, true, kOld},
        {"REG_EXPAND_SZ is refreshed as REG_SZ", text_value(kOld, REG_EXPAND_SZ), none, applied, Action::Start,
         kExe.c_str(), false, true, text_value(line(kExe)), none, applied, true, line(kExe)},
        {"REG_MULTI_SZ: its strings on lines", raw(REG_MULTI_SZ, {'a', 0, 0, 0, 'b', 0, 0, 0, 0, 0}), none, applied,
         Action::None, kExe.c_str(), false, true, raw(REG_MULTI_SZ, {'a', 0, 0, 0, 'b', 0, 0, 0, 0, 0}), none, applied,
         true, "a\nb"},
        {"a lone surrogate and two trailing zeros", raw(REG_SZ, {'x', 0, 0x00, 0xD8, 'y', 0, 0, 0, 0, 0}), none,
         applied, Action::None, kExe.c_str(), false, true, raw(REG_SZ, {'x', 0, 0x00, 0xD8, 'y', 0, 0, 0, 0, 0}), none,
         applied, true, "x\uFFFDy"},
        {"a value that is not text is off and stays as it is", raw(REG_BINARY, {'x', 0}), none, applied, Action::Start,
         kExe.c_str(), false, true, raw(REG_BINARY, {'x', 0}), none, applied, false, "(os error 222)"},
    };
    // One scratch key serves every case. clear() empties it first, so each case starts from only
    // the values it puts.
    const ScratchKey scratch("autostart");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        scratch.clear();
        if (c.run) scratch.put(kRun, kName, *c.run);
        if (c.approved) scratch.put(kApproved, kName, *c.approved);
        if (c.marker) scratch.put(kApp, kMarker, *c.marker);
        // The fields are: no config folder, a program path that is an error until a case gives
        // one, no build tree, and the scratch root as the registry root.
        AutostartEnv env{{}, varkolin::Error("no path"), {}, scratch.root()};
        if (c.exe != nullptr) {
            env.exe = varkolin::utf8_path(c.exe);
            // Using the program's own folder as the build tree puts the program inside it, which
            // marks a development run.
            if (c.development) env.build_tree = env.exe->parent_path();
        }
        // Starts and reads have no result of their own, so ok stays true and matches their cases.
        bool ok = true;
        if (c.action == Action::Start) apply_autostart_rule(env);
        if (c.action == Action::On || c.action == Action::Off) ok = set_autostart(env, c.action == Action::On).ok();
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(scratch.get(kRun, kName), c.run_after);
        EXPECT_EQ(scratch.get(kApproved, kName), c.approved_after);
        EXPECT_EQ(scratch.get(kApp, kMarker), c.marker_after);
        EXPECT_EQ(autostart_get(env), c.on);
        const auto read = read_autostart_value(env);
        if (read) {
            EXPECT_EQ(*read, c.read);
        } else {
            EXPECT_TRUE(read.error().full().ends_with(c.read)) << read.error().full();
        }
    }
}

}  // namespace
