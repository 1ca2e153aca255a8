// The updater: minisign checks against signatures made here with the real minisign, version order, the atomic
// replace of a file in a temporary directory, and the manifest and download against the stand-in over its test
// TLS (progress events, oversize and wrong-key refusals, the time limit).
#include "updater.hpp"

#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <numeric>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "child.hpp"

#ifndef STANDIN_MAIN
#error "STANDIN_MAIN, TEST_CA_FILE and TEST_UPDATE_KEY_DIR come from the build"
#endif

using namespace varkolin::desktop;
using json = nlohmann::ordered_json;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Reads the whole file as bytes. A file that cannot be opened gives an empty string, not an error,
// so comparisons with it simply fail.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Writes exactly these bytes in binary mode and drops any earlier contents, so a shorter write
// leaves no old tail.
void write_file(const fs::path& p, std::string_view bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string to_base64(std::string_view bytes) {
    // sodium_base64_ENCODED_LEN counts a terminating NUL, so 3 input bytes give 5: four characters
    // and the NUL.
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    // Drops that NUL, leaving the 4 characters for 3 bytes.
    out.resize(out.size() - 1);
    return out;
}

// Runs the command through the shell; callers compare the result with 0 using EXPECT, so a failed
// command is reported and the test goes on.
int run(const std::string& command) { return std::system(command.c_str()); }

class TempDir {
public:
    // mkdtemp fills in the six X characters in place and creates the directory, so each TempDir
    // gets a new folder of its own under the system temporary directory.
    TempDir() {
        std::string t = (fs::temp_directory_path() / "varkolin-updater-XXXXXX").string();
        path = ::mkdtemp(t.data());
    }
    // Removes the whole tree; the error_code keeps a failed removal from throwing out of the
    // destructor.
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    fs::path path;
};

// A key pair of the test's own, made with minisign without a password.
struct KeyPair {
    // The paths minisign writes the public and the secret key to.
    fs::path pub, key;
    // The configured form is the whole public key file, comment line included, in base64, the form
    // the updater settings take.
    std::string configured() const { return to_base64(read_file(pub)); }
};

// -G makes the pair, -W leaves the secret key without a password so signing asks nothing, and -p
// and -s put both files in dir under name.
KeyPair make_key(const fs::path& dir, const std::string& name) {
    KeyPair k{dir / (name + ".pub"), dir / (name + ".key")};
    EXPECT_EQ(run("minisign -G -W -p '" + k.pub.string() + "' -s '" + k.key.string() + "' >/dev/null"), 0);
    return k;
}

// Signs file with the given trusted comment; legacy adds -l, minisign's older signature over the
// file itself rather than its hash.
std::string sign(const KeyPair& k, const fs::path& file, const std::string& comment, bool legacy = false) {
    // Every call on the same file writes the same .minisig path, so each result must be read
    // before the next call.
    const fs::path sig = file.string() + ".minisig";
    EXPECT_EQ(run("minisign -S " + std::string(legacy ? "-l " : "") + "-s '" + k.key.string() + "' -m '" +
                  file.string() + "' -x '" + sig.string() + "' -t '" + comment + "' >/dev/null"),
              0);
    return read_file(sig);
}

// Replaces line `n` (0-based) of a signature file.
std::string with_line(const std::string& sig, std::size_t n, const std::string& line) {
    // Splits on newlines. at(n) throws for a line past the end, and the rebuilt text ends every
    // line, the last one too, with a newline.
    std::vector<std::string> lines;
    std::stringstream in(sig);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    lines.at(n) = line;
    std::string out;
    for (auto& l : lines) out += l + "\n";
    return out;
}

// Flips one bit of the decoded bytes at `index` in a base64 line.
std::string flip_in_base64(const std::string& line, std::size_t index) {
    // raw is as long as the text, which bounds the decoded size; len gets the real size, and index
    // must stay below it.
    std::vector<unsigned char> raw(line.size());
    std::size_t len = 0;
    EXPECT_EQ(sodium_base642bin(raw.data(), raw.size(), line.data(), line.size(), nullptr, &len, nullptr,
                                sodium_base64_VARIANT_ORIGINAL),
              0);
    // Flipping the lowest bit changes exactly one decoded byte, so the line stays base64 of the
    // same length.
    raw[index] ^= 0x01;
    return to_base64(std::string_view(reinterpret_cast<const char*>(raw.data()), len));
}

// Returns line n, counting from 0, without its newline; an n past the last line gives an empty
// string.
std::string line_of(const std::string& sig, std::size_t n) {
    std::stringstream in(sig);
    std::string l;
    for (std::size_t i = 0; i <= n; ++i) std::getline(in, l);
    return l;
}

// Both accepted forms of the same key must give equal ids and public keys, and malformed input
// must be refused.
TEST(MinisignKeyTest, ParsesTheConfiguredFormsAndRefusesOthers) {
    TempDir dir;
    const KeyPair k = make_key(dir.path, "a");
    const std::string file = read_file(k.pub);
    auto from_base64 = parse_minisign_key(k.configured());
    ASSERT_TRUE(from_base64) << from_base64.error().full();
    auto from_text = parse_minisign_key(file);
    ASSERT_TRUE(from_text) << from_text.error().full();
    EXPECT_EQ(from_base64->public_key, from_text->public_key);
    EXPECT_EQ(from_base64->key_id, from_text->key_id);
    EXPECT_EQ(k.configured().size(), 152u);

    for (const std::string& bad :
         {std::string(""), std::string("not base64!"), to_base64("untrusted comment: x\nRWQ=\n"),
          to_base64("untrusted comment: only a comment\n")})
        EXPECT_FALSE(parse_minisign_key(bad)) << bad;
}

// Real minisign signatures of a 70000-byte file, prehashed, legacy and under another key, are run
// through verify_minisign together with altered copies.
TEST(MinisignVerifyTest, AcceptsOnlyUntamperedSignaturesOfTheKey) {
    TempDir dir;
    const KeyPair ours = make_key(dir.path, "ours");
    const KeyPair theirs = make_key(dir.path, "theirs");
    const fs::path file = dir.path / "package.bin";
    std::string data(70000, '\0');
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 31 + 7);
    write_file(file, data);
    const std::string prehashed = sign(ours, file, "varkolin 0.4.6");
    const std::string legacy = sign(ours, file, "varkolin 0.4.6 legacy", true);
    const std::string other_key = sign(theirs, file, "varkolin 0.4.6");
    ASSERT_NE(line_of(prehashed, 1).substr(0, 2), line_of(legacy, 1).substr(0, 2));  // "RUR" vs "RWQ": ED and Ed
    auto key = parse_minisign_key(ours.configured());
    ASSERT_TRUE(key);

    std::string tampered_data = data;
    tampered_data[12345] ^= 0x20;
    struct Case {
        const char* name;
        std::string data;
        std::string sig;
        bool ok;
    };
    const std::vector<Case> cases{
        {"prehashed", data, prehashed, true},
        {"legacy", data, legacy, true},
        {"another key's signature", data, other_key, false},
        {"key id changed to ours", data,
         with_line(other_key, 1,
                   [&] {
                       // theirs' signature relabelled with our key id: the id matches, the signature must not.
                       std::string l = line_of(other_key, 1);
                       std::vector<unsigned char> raw(l.size());
                       std::size_t len = 0;
                       sodium_base642bin(raw.data(), raw.size(), l.data(), l.size(), nullptr, &len, nullptr,
                                         sodium_base64_VARIANT_ORIGINAL);
                       // Offset 2 skips the algorithm bytes, so only the id changes; the other
                       // key's signature bytes stay and must not verify under our public key.
                       std::copy(key->key_id.begin(), key->key_id.end(), raw.begin() + 2);
                       return to_base64(std::string_view(reinterpret_cast<const char*>(raw.data()), len));
                   }()),
         false},
        {"tampered file", tampered_data, prehashed, false},
        {"truncated file", data.substr(0, data.size() - 1), prehashed, false},
        {"tampered trusted comment", data, with_line(prehashed, 2, "trusted comment: varkolin 9.9.9"), false},
        {"tampered signature", data, with_line(prehashed, 1, flip_in_base64(line_of(prehashed, 1), 40)), false},
        {"tampered key id", data, with_line(prehashed, 1, flip_in_base64(line_of(prehashed, 1), 3)), false},
        {"tampered global signature", data, with_line(prehashed, 3, flip_in_base64(line_of(prehashed, 3), 5)), false},
        {"missing global signature", data, prehashed.substr(0, prehashed.find("trusted comment")), false},
        {"not a signature file", data, "hello\n", false},
    };
    // Only success or failure is compared; the reason is printed only for failures, to show why a
    // case went the wrong way.
    for (const auto& c : cases) {
        auto r = verify_minisign(*key, c.data, c.sig);
        EXPECT_EQ(r.ok(), c.ok) << c.name << (r ? "" : ": " + r.error().full());
    }
    auto trusted = verify_minisign(*key, data, prehashed);
    ASSERT_TRUE(trusted);
    // The verified value is the trusted comment's text without its prefix, exactly as given to
    // sign.
    EXPECT_EQ(*trusted, "varkolin 0.4.6");
    auto other = verify_minisign(*key, data, other_key);
    ASSERT_FALSE(other);
    // An id that is not ours is reported with text naming another key.
    EXPECT_NE(other.error().full().find("another key"), std::string::npos) << other.error().full();
}

// A pre-release is older than its release, build metadata is ignored, a leading v is allowed, and
// a shorter version such as 0.5 still compares by number.
TEST(VersionTest, OffersOnlyLaterVersions) {
    struct Case {
        const char* offered;
        const char* current;
        bool newer;
    };
    for (const auto& c : std::vector<Case>{{"0.4.6", "0.4.5", true},
                                           {"0.4.10", "0.4.9", true},  // numbers, not text order
                                           {"v1.0.0", "0.4.5", true},
                                           {"0.5", "0.4.5", true},
                                           {"0.4.5", "0.4.5", false},
                                           {"0.4.4", "0.4.5", false},  // never back to an older release
                                           {"0.3.99", "0.4.5", false},
                                           {"0.4.5", "0.4.5-beta.1", true},
                                           {"0.4.5-beta.2", "0.4.5", false},
                                           {"0.4.6-rc.1", "0.4.5", true},
                                           {"0.4.5+build7", "0.4.5", false}}) {
        auto r = is_newer_version(c.offered, c.current);
        ASSERT_TRUE(r) << c.offered;
        EXPECT_EQ(*r, c.newer) << c.offered << " vs " << c.current;
    }
    // These inputs make is_newer_version fail rather than return false, so a bad manifest version
    // cannot read as "not newer".
    for (const char* bad : {"", "latest", "1..2", "1.2.x", "-1.0.0", "1.2.3.4.5"})
        EXPECT_FALSE(is_newer_version(bad, "0.4.5")) << bad;
}

// The old file is held open across the replace, and its old bytes still read afterwards; the new
// file keeps mode 0750.
TEST(ReplaceFileTest, ReplacesAtomicallyKeepingTheMode) {
    TempDir dir;
    const fs::path target = dir.path / "varkolin";
    write_file(target, "old program");
    ASSERT_EQ(::chmod(target.c_str(), 0750), 0);
    // A reader holding the old file keeps reading the old bytes: the new file is a new inode put in its place.
    std::ifstream held(target, std::ios::binary);

    auto r = replace_file_atomically(target, "new program, longer than the old one");
    ASSERT_TRUE(r) << r.error().full();
    EXPECT_EQ(read_file(target), "new program, longer than the old one");
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0750u);
    std::string old((std::istreambuf_iterator<char>(held)), std::istreambuf_iterator<char>());
    EXPECT_EQ(old, "old program");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1);  // no leftovers

    // A target that is not a file, or a directory that cannot be written, is refused and nothing is left behind.
    fs::create_directory(dir.path / "sub");
    EXPECT_FALSE(replace_file_atomically(dir.path / "sub", "x"));
    EXPECT_FALSE(replace_file_atomically(dir.path / "missing-dir" / "varkolin", "x"));
    EXPECT_EQ(read_file(target), "new program, longer than the old one");
    // Two entries, the target and sub, show that the refused calls neither left a temporary file
    // nor created missing-dir.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 2);
}

// ---- against the stand-in ----

class StandinUpdate {
public:
    // An empty `package` offers the stand-in's own small text file; `extra` are further options of the stand-in.
    StandinUpdate(const std::string& version, const fs::path& package, const fs::path& key_file,
                  const std::vector<std::string>& extra = {})
        : child_(command(version, package, key_file, extra)) {
        // The server prints its manifest address once it listens; the captured digits are the port
        // it bound.
        static const std::regex api(R"(update manifest: +https://localhost:(\d+)/download/latest.json)");
        // Reads at most 20 lines, each waited for up to 10 seconds, and stops at the first match.
        // If no line comes or none matches, port stays 0, and every test asserts against that
        // before using the endpoint.
        for (int i = 0; i < 20 && port == 0; ++i) {
            auto line = child_.read_line(10s);
            if (!line) break;
            std::smatch m;
            if (std::regex_search(*line, m, api)) port = static_cast<unsigned short>(std::stoi(m[1]));
        }
    }
    // Rebuilds the address the regex matched, on the parsed port.
    std::string endpoint() const { return "https://localhost:" + std::to_string(port) + "/download/latest.json"; }
    // Stays 0 until the announcement is seen, which is how callers tell that start-up failed.
    unsigned short port = 0;

private:
    static std::vector<std::string> command(const std::string& version, const fs::path& package, const fs::path& key,
                                            const std::vector<std::string>& extra) {
        // argv starts with NODE_PROGRAM and STANDIN_MAIN. Both ports are given as 0, so the https
        // port actually used is known only from the output read in the constructor.
        std::vector<std::string> argv{NODE_PROGRAM, STANDIN_MAIN,         "--https-port",     "0",     "--udp-port",
                                      "0",          "--exit-with-parent", "--update-version", version, "--update-key",
                                      key.string()};
        // An empty path leaves the option out rather than passing an empty argument.
        if (!package.empty()) argv.insert(argv.end(), {"--update-package", package.string()});
        // The caller's options come after all the fixed ones.
        argv.insert(argv.end(), extra.begin(), extra.end());
        return argv;
    }
    // Initialised from command before the constructor body, which reads the announcement lines
    // from it.
    varkolin::test::Child child_;
};

// A tar package of the test's own: `entries` maps a name inside the package to the file it holds.
std::string make_package(const fs::path& dir, const std::string& name,
                         const std::vector<std::pair<std::string, fs::path>>& entries, bool gzip = true) {
    // Each entry is copied into a staging folder named after the archive plus .d. Overwriting lets
    // a later call reuse a name, and tar packs only the listed names, so the archive holds exactly
    // entries.
    const fs::path stage = dir / (name + ".d");
    fs::create_directories(stage);
    std::string names;
    for (const auto& [inside, from] : entries) {
        fs::copy_file(from, stage / inside, fs::copy_options::overwrite_existing);
        names += " '" + inside + "'";
    }
    const fs::path out = dir / name;
    // -C makes the entry names bare, with no folder part, and z adds gzip. The path comes back as
    // a string, which the case tables keep in std::optional<std::string>.
    EXPECT_EQ(run("tar -C '" + stage.string() + "' -c" + (gzip ? "z" : "") + "f '" + out.string() + "'" + names), 0);
    return out.string();
}

class UpdaterStandinTest : public ::testing::Test {
protected:
    void SetUp() override {
        // sodium_init gives 0 when it first succeeds and 1 when already done, both accepted; only
        // a negative result fails.
        ASSERT_EQ(sodium_init() >= 0, true);
        fs::create_directories(install);
        // The two programs get different contents and modes (0755 and 0750), so expect_untouched
        // and the mode checks after an install can tell them apart.
        write_file(target, "installed 0.4.5");
        write_file(lan_target, "installed lan 0.2.0");
        ASSERT_EQ(::chmod(target.c_str(), 0755), 0);
        ASSERT_EQ(::chmod(lan_target.c_str(), 0750), 0);
        // The package most tests serve holds FIXTURE_046 as varkolin and FIXTURE_047 as
        // varkolin-lan; its bytes are kept for the size and progress checks.
        package_file =
            make_package(dir.path, "varkolin-0.4.6.tar.gz", {{"varkolin", FIXTURE_046}, {"varkolin-lan", FIXTURE_047}});
        package = read_file(package_file);
    }

    // Settings for one Updater: the given endpoint and key, the test CA, 0.4.5 as the running
    // version, and this fixture's two install paths.
    UpdaterSettings settings(const std::string& endpoint, const std::string& public_key) {
        UpdaterSettings s;
        s.endpoint = endpoint;
        s.ca_file = TEST_CA_FILE;
        s.public_key = public_key;
        s.current_version = "0.4.5";
        s.target = target;
        s.lan_target = lan_target;
        return s;
    }

    // The installed programs are as they were, and nothing was left beside them.
    void expect_untouched() {
        EXPECT_EQ(read_file(target), "installed 0.4.5");
        EXPECT_EQ(read_file(lan_target), "installed lan 0.2.0");
        // Exactly two entries means no temporary or backup file was left beside the programs.
        EXPECT_EQ(std::distance(fs::directory_iterator(install), fs::directory_iterator()), 2);
    }

    // The stand-in's own test key pair, made by set-up.
    static std::string test_public_key() {
        // The configured form: base64 of the whole public key file, as parse_minisign_key accepts
        // it.
        return to_base64(read_file(fs::path(TEST_UPDATE_KEY_DIR) / "minisign.pub"));
    }
    static fs::path test_secret_key() { return fs::path(TEST_UPDATE_KEY_DIR) / "minisign.key"; }

    // dir must stay declared above install, target and lan_target, whose initialisers read
    // dir.path; members are set up in declaration order, so moving it below them would build those
    // paths from an empty path.
    TempDir dir;
    fs::path install = dir.path / "opt";
    fs::path target = install / "varkolin";
    fs::path lan_target = install / "varkolin-lan";
    std::string package_file;
    std::string package;
};

// The whole path runs in order: a check that offers 0.4.6, then a download that reports progress,
// verifies the signature and replaces both programs in place.
TEST_F(UpdaterStandinTest, ChecksDownloadsVerifiesAndInstallsBothProgramsWithProgress) {
    StandinUpdate standin("0.4.6", package_file, test_secret_key());
    ASSERT_NE(standin.port, 0);
    Updater updater(settings(standin.endpoint(), test_public_key()));

    // Nothing is installed before it is offered by a check.
    EXPECT_FALSE(updater.download_and_install("0.4.6", nullptr));

    // An offer is an object naming the offered and the running version and a date string.
    auto found = updater.check(8000ms);
    ASSERT_TRUE(found) << found.error().full();
    ASSERT_TRUE(found->is_object()) << found->dump();
    EXPECT_EQ((*found)["version"], "0.4.6");
    EXPECT_EQ((*found)["currentVersion"], "0.4.5");
    EXPECT_TRUE((*found)["date"].is_string());

    // Only the version the last check offered can be installed.
    EXPECT_FALSE(updater.download_and_install("0.4.7", nullptr));  // not the offered version

    std::vector<json> events;
    // The callback receives each progress event as JSON, in order.
    auto installed = updater.download_and_install("0.4.6", [&](const json& e) { events.push_back(e); });
    ASSERT_TRUE(installed) << installed.error().full();
    EXPECT_EQ(read_file(target), read_file(FIXTURE_046));
    EXPECT_EQ(read_file(lan_target), read_file(FIXTURE_047));
    // Each keeps its mode; nothing else is left in the folder.
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    ASSERT_EQ(::stat(lan_target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0750u);
    EXPECT_EQ(std::distance(fs::directory_iterator(install), fs::directory_iterator()), 2);

    // At least three events means Started, one or more Progress and Finished.
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front(), json({{"event", "Started"}, {"data", {{"contentLength", package.size()}}}}));
    EXPECT_EQ(events.back(), json({{"event", "Finished"}}));
    std::size_t sum = 0;
    // Indices 1 to size - 2 skip Started and Finished; every event between must be Progress with a
    // positive chunk.
    for (std::size_t i = 1; i + 1 < events.size(); ++i) {
        ASSERT_EQ(events[i]["event"], "Progress") << events[i].dump();
        const std::size_t chunk = events[i]["data"]["chunkLength"];
        EXPECT_GT(chunk, 0u);
        sum += chunk;
    }
    // The chunks add up to exactly the package's bytes, so none is counted twice or missed.
    EXPECT_EQ(sum, package.size());
}

// A signed package that is not a pair of programs of this machine answering the offered version never replaces
// anything: the install fails with the reason and both old programs stay.
TEST_F(UpdaterStandinTest, APackageThatIsNotTheProgramsOfThisVersionLeavesBothInPlace) {
    // Each case serves a correctly signed package that is wrong in a different way, and the error
    // must name that way.
    const fs::path script = dir.path / "script";
    write_file(script, "#!/bin/sh\necho 0.4.6\n");
    ::chmod(script.c_str(), 0755);
    const fs::path text = dir.path / "text";
    // A text file is not a program of this machine, so it must be refused even though it mentions
    // 0.4.6.
    write_file(text, "Varkolin 0.4.6 test package\n");
    struct Case {
        std::string name;
        std::optional<std::string> package;  // none: the stand-in's own text file
        std::string reason;
    };
    // The script case is packed as plain tar, the rest with gzip. FIXTURE_047 as varkolin answers
    // 0.4.7. /bin/echo prints back its argument, so "version" comes back as the answer.
    const std::vector<Case> cases = {
        {"the stand-in's text file", std::nullopt, "not a tar archive"},
        {"a script", make_package(dir.path, "script.tar", {{"varkolin", script}, {"varkolin-lan", FIXTURE_047}}, false),
         "not a program for this computer"},
        {"another version",
         make_package(dir.path, "older.tar.gz", {{"varkolin", FIXTURE_047}, {"varkolin-lan", FIXTURE_047}}),
         "answers version \"0.4.7\", not 0.4.6"},
        {"a LAN service that is no program",
         make_package(dir.path, "lan-text.tar.gz", {{"varkolin", FIXTURE_046}, {"varkolin-lan", text}}),
         "the new varkolin-lan is not a program"},
        // echo is a program of this machine, but its answer to "version" is no version.
        {"a LAN service answering no version",
         make_package(dir.path, "lan-echo.tar.gz", {{"varkolin", FIXTURE_046}, {"varkolin-lan", "/bin/echo"}}),
         "the new varkolin-lan answers version \"version\""},
        {"no LAN service", make_package(dir.path, "client-only.tar.gz", {{"varkolin", FIXTURE_046}}),
         "holds no varkolin-lan"},
        {"something more",
         make_package(dir.path, "more.tar.gz",
                      {{"varkolin", FIXTURE_046}, {"varkolin-lan", FIXTURE_047}, {"run.sh", script}}),
         "unexpected entry: run.sh"},
    };
    for (const auto& c : cases) {
        // No package means an empty path, so StandinUpdate serves its own text file.
        StandinUpdate standin("0.4.6", c.package ? fs::path(*c.package) : fs::path(), test_secret_key());
        ASSERT_NE(standin.port, 0) << c.name;
        Updater updater(settings(standin.endpoint(), test_public_key()));
        auto found = updater.check(8000ms);
        // Every case is offered by the check; only the install must fail.
        ASSERT_TRUE(found && found->is_object()) << c.name;
        auto r = updater.download_and_install("0.4.6", nullptr);
        ASSERT_FALSE(r) << c.name;
        EXPECT_NE(r.error().full().find(c.reason), std::string::npos) << c.name << ": " << r.error().full();
        // Checked after every case, so a case that changed a file is caught at once.
        expect_untouched();
    }
}

// No update is offered where it could not be installed: without a key, for a program run from its build tree, or
// when the program, the LAN service beside it or their folder is read-only. The manifest is not even fetched.
TEST_F(UpdaterStandinTest, NothingIsOfferedWhereItCouldNotBeInstalled) {
    // One server serves every case; each case changes the settings or the install folder and
    // undoes the change afterwards.
    StandinUpdate standin("0.4.6", package_file, test_secret_key());
    ASSERT_NE(standin.port, 0);
    struct Case {
        std::string name;
        std::function<void(UpdaterSettings&)> arrange;
        std::function<void()> undo;
    };
    // The first two cases change only the settings; the others change modes or owner on disk,
    // which undo puts back to the SetUp values.
    const std::vector<Case> cases = {
        {"no key", [](UpdaterSettings& s) { s.public_key.clear(); }, [] {}},
        {"run from its build tree", [&](UpdaterSettings& s) { s.build_tree = dir.path; }, [] {}},
        {"read-only program", [&](UpdaterSettings&) { ::chmod(target.c_str(), 0555); },
         [&] { ::chmod(target.c_str(), 0755); }},
        {"read-only LAN service", [&](UpdaterSettings&) { ::chmod(lan_target.c_str(), 0550); },
         [&] { ::chmod(lan_target.c_str(), 0750); }},
        {"read-only folder", [&](UpdaterSettings&) { ::chmod(install.c_str(), 0555); },
         [&] { ::chmod(install.c_str(), 0755); }},
        // Anyone could swap a checked program for another between its check and its rename.
        {"folder writable by everyone", [&](UpdaterSettings&) { ::chmod(install.c_str(), 0777); },
         [&] { ::chmod(install.c_str(), 0755); }},
        {"folder of another user", [&](UpdaterSettings&) { ASSERT_EQ(::chown(install.c_str(), 54600, -1), 0); },
         [&] { ASSERT_EQ(::chown(install.c_str(), ::geteuid(), -1), 0); }},
    };
    // update_installable itself must refuse, check must succeed with null rather than fail, and no
    // install may start.
    for (const auto& c : cases) {
        auto s = settings(standin.endpoint(), test_public_key());
        c.arrange(s);
        EXPECT_FALSE(update_installable(s)) << c.name;
        Updater updater(s);
        auto found = updater.check(8000ms);
        ASSERT_TRUE(found) << c.name << ": " << found.error().full();
        EXPECT_TRUE(found->is_null()) << c.name;
        EXPECT_FALSE(updater.download_and_install("0.4.6", nullptr)) << c.name;
        c.undo();
    }
    // Everything in order: offered.
    auto found = Updater(settings(standin.endpoint(), test_public_key())).check(8000ms);
    ASSERT_TRUE(found && found->is_object());
    expect_untouched();
}

// Both gzip and plain tar archives must yield exactly the two programs; oversize, truncated and
// empty archives must be refused.
TEST(UpdatePackageTest, ReadsExactlyTheTwoProgramsWithinTheLimit) {
    TempDir dir;
    const fs::path a = dir.path / "a", b = dir.path / "b";
    write_file(a, "client bytes");
    write_file(b, "lan bytes");
    for (bool gzip : {true, false}) {
        auto p = read_update_package(
            read_file(make_package(dir.path, gzip ? "p.tgz" : "p.tar", {{"varkolin", a}, {"varkolin-lan", b}}, gzip)),
            1024);
        ASSERT_TRUE(p) << p.error().full();
        EXPECT_EQ(p->client, "client bytes");
        EXPECT_EQ(p->lan, "lan bytes");
    }
    const auto pkg = read_file(make_package(dir.path, "q.tgz", {{"varkolin", a}, {"varkolin-lan", b}}));
    EXPECT_FALSE(read_update_package(pkg, 5));  // larger than the limit
    EXPECT_FALSE(read_update_package(pkg.substr(0, pkg.size() / 2), 1024));
    EXPECT_FALSE(read_update_package("", 1024));
    // A gzip stream cut before its trailer: libarchive fails without a text of its own.
    auto cut = read_update_package(pkg.substr(0, pkg.size() - 4), 1024);
    ASSERT_FALSE(cut);
    // Cutting four bytes leaves the 8-byte gzip trailer incomplete; the message is the fixed
    // prefix plus unknown_archive_failure.
    EXPECT_EQ(cut.error().full(), "the update package is not a tar archive: " + std::string(unknown_archive_failure));
}

// The first 64 bytes, a whole ELF64 header of a fixture built here, pass. A script, a header too
// short to read, another machine type and a relocatable object fail.
TEST(NativeExecutableTest, AcceptsOnlyProgramsOfThisMachine) {
    const std::string own = read_file(FIXTURE_046).substr(0, 64);
    EXPECT_TRUE(check_native_executable(own));
    EXPECT_FALSE(check_native_executable("#!/bin/sh\necho 0.4.6\n"));
    EXPECT_FALSE(check_native_executable(own.substr(0, 10)));
    std::string other = own;
    other[18] = static_cast<char>(0xB7);  // e_machine: AArch64
    other[19] = 0;
    EXPECT_FALSE(check_native_executable(other));
    std::string relocatable = own;
    relocatable[16] = 1;  // e_type: ET_REL
    relocatable[17] = 0;
    EXPECT_FALSE(check_native_executable(relocatable));
}

TEST_F(UpdaterStandinTest, RefusesAPackageOfAnotherKeyOrTooLargeAndKeepsTheProgram) {
    StandinUpdate standin("0.4.6", package_file, test_secret_key());
    ASSERT_NE(standin.port, 0);
    TempDir keys;
    const KeyPair other = make_key(keys.path, "other");

    {
        // The other key's public key is trusted here, so the check still offers the update and
        // only the signature check during download fails.
        Updater updater(settings(standin.endpoint(), other.configured()));
        ASSERT_TRUE(updater.check(8000ms));
        auto r = updater.download_and_install("0.4.6", nullptr);
        ASSERT_FALSE(r);
        EXPECT_NE(r.error().full().find("signature"), std::string::npos) << r.error().full();
        // The offer stands: a second attempt runs (and fails) again rather than being refused as busy.
        auto again = updater.download_and_install("0.4.6", nullptr);
        ASSERT_FALSE(again);
        EXPECT_NE(again.error().full().find("signature"), std::string::npos) << again.error().full();
    }
    {
        // The manifest declares a size past the limit: nothing is offered.
        auto s = settings(standin.endpoint(), test_public_key());
        // One byte below the real size is enough for the manifest's declared size to exceed the
        // limit.
        s.package_limit = package.size() - 1;
        Updater updater(s);
        auto found = updater.check(8000ms);
        ASSERT_FALSE(found);
        EXPECT_NE(found.error().full().find("larger than"), std::string::npos) << found.error().full();
        EXPECT_FALSE(updater.download_and_install("0.4.6", nullptr));
    }
    {
        auto s = settings(standin.endpoint(), test_public_key());
        // 64 bytes is below the size of the manifest being served, so check fails before offering
        // anything.
        s.manifest_limit = 64;
        Updater updater(s);
        auto r = updater.check(8000ms);
        ASSERT_FALSE(r);
        EXPECT_NE(r.error().full().find("larger than"), std::string::npos) << r.error().full();
    }
    // None of the three refusals touched the installed programs.
    expect_untouched();
}

// The manifest's word is checked against the package: its declared size bounds the download before any byte is
// kept, and the version the signature vouches for must be the one offered.
TEST_F(UpdaterStandinTest, PackageMustBeTheDeclaredSizeAndTheSignedVersion) {
    {
        // The manifest declares 16 bytes fewer than the package really has, so the download is
        // refused once its length is seen.
        StandinUpdate standin("0.4.6", package_file, test_secret_key(),
                              {"--update-declared-size", std::to_string(package.size() - 16)});
        ASSERT_NE(standin.port, 0);
        Updater updater(settings(standin.endpoint(), test_public_key()));
        ASSERT_TRUE(updater.check(8000ms));
        std::vector<json> events;
        auto r = updater.download_and_install("0.4.6", [&](const json& e) { events.push_back(e); });
        ASSERT_FALSE(r);
        EXPECT_NE(r.error().full().find("larger than " + std::to_string(package.size() - 16) + " bytes"),
                  std::string::npos)
            << r.error().full();
        EXPECT_TRUE(events.empty());  // refused on the announced length, before any byte
    }
    {
        // The trusted comment names 0.4.7 while the manifest offers 0.4.6, and the signature is
        // otherwise valid.
        StandinUpdate standin("0.4.6", package_file, test_secret_key(), {"--update-signed-version", "0.4.7"});
        ASSERT_NE(standin.port, 0);
        Updater updater(settings(standin.endpoint(), test_public_key()));
        ASSERT_TRUE(updater.check(8000ms));
        auto r = updater.download_and_install("0.4.6", nullptr);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().full(),
                  "the update's signature check failed: the package is signed as version \"0.4.7\", not 0.4.6");
    }
    expect_untouched();
    // Only a name, one space and a version ending the comment yield that version; a bare version,
    // a trailing space or an empty comment yield "".
    const std::pair<const char*, const char*> comments[] = {
        {"varkolin-0.4.6.tar.gz 0.4.6", "0.4.6"}, {"0.4.6", ""}, {"name 0.4.6 ", ""}, {"", ""}};
    for (const auto& [comment, version] : comments) EXPECT_EQ(signed_version(comment), version) << comment;
}

// The offered version equals the running one, so check succeeds with null and nothing can be
// installed.
TEST_F(UpdaterStandinTest, OffersNothingForTheRunningVersion) {
    StandinUpdate standin("0.4.5", package_file, test_secret_key());
    ASSERT_NE(standin.port, 0);
    Updater updater(settings(standin.endpoint(), test_public_key()));
    auto found = updater.check(8000ms);
    ASSERT_TRUE(found) << found.error().full();
    EXPECT_TRUE(found->is_null());
    EXPECT_FALSE(updater.download_and_install("0.4.5", nullptr));
}

TEST(UpdaterCheckTest, FailsWithinItsTimeLimitAndOnlyOverVerifiedTls) {
    // A server that accepts and never answers.
    boost::asio::io_context io;
    // Port 0 lets the system choose a free port, read back on the next line.
    boost::asio::ip::tcp::acceptor acceptor(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
    const auto port = acceptor.local_endpoint().port();
    boost::asio::ip::tcp::socket held(io);
    // Accepts one connection and holds it in held without reading or writing, so the TLS handshake
    // never completes.
    std::thread accept([&] {
        boost::system::error_code ec;
        acceptor.accept(held, ec);
    });
    // Settings under which an update could be installed, so that the manifest is fetched.
    TempDir dir;
    UpdaterSettings s;
    s.endpoint = "https://localhost:" + std::to_string(port) + "/download/latest.json";
    s.ca_file = TEST_CA_FILE;
    s.current_version = "0.4.5";
    s.public_key = to_base64(read_file(fs::path(TEST_UPDATE_KEY_DIR) / "minisign.pub"));
    // The target file must exist for an update to count as installable; otherwise check would
    // return null without fetching.
    s.target = dir.path / "varkolin";
    write_file(s.target, "installed");
    Updater updater(s);
    const auto start = std::chrono::steady_clock::now();
    // The limit is 300 ms; the check must end with a timeout error rather than block on the silent
    // server.
    auto r = updater.check(300ms);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().full().find("timed out"), std::string::npos) << r.error().full();
    // 5 seconds is far above the 300 ms limit but still shows the wait was cut short by it.
    EXPECT_LT(took, 5s);
    // The accept returned once the updater connected, so the thread has ended by now.
    accept.join();

    // Plain http is refused outright.
    s.endpoint = "http://localhost:" + std::to_string(port) + "/download/latest.json";
    // Same settings with http: refused without any connection being needed.
    EXPECT_FALSE(Updater(s).check(300ms));
}

// The server's certificate is signed by the test CA, so with the system's public roots as the only
// trusted certificates the handshake must fail.
TEST_F(UpdaterStandinTest, RefusesAServerOutsideTheTrustedCertificates) {
    StandinUpdate standin("0.4.6", package_file, test_secret_key());
    ASSERT_NE(standin.port, 0);
    auto s = settings(standin.endpoint(), test_public_key());
    s.ca_file = "/etc/ssl/certs/ca-certificates.crt";  // the public roots: the test CA is not among them
    auto r = Updater(s).check(8000ms);
    ASSERT_FALSE(r);
    // The error must name TLS, so a certificate refusal is told apart from a network failure.
    EXPECT_NE(r.error().full().find("TLS"), std::string::npos) << r.error().full();
}

}  // namespace
