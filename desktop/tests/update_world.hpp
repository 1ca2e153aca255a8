// What the updater tests share: files, minisign keys and signatures made with the real minisign, packages of the
// test's own, and the stand-in serving the manifest and the package.
#pragma once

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

#include "built_file.hpp"
#include "child.hpp"

#ifndef STANDIN_MAIN
#error "STANDIN_MAIN, TEST_CA_FILE and TEST_UPDATE_KEY_DIR come from the build"
#endif

namespace varkolin::test {

using namespace varkolin::desktop;
using json = nlohmann::ordered_json;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The programs this build made to stand in for released ones in packages.
inline const std::string kFixture046 = built_file(FIXTURE_046);
inline const std::string kFixture047 = built_file(FIXTURE_047);

// Reads the whole file in binary mode; a file that cannot be opened gives no bytes, so the result
// is an empty string rather than an error.
inline std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Truncates and writes the bytes unchanged in binary mode; a failed open or write is not reported.
inline void write_file(const fs::path& p, std::string_view bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The encoded length from sodium_base64_ENCODED_LEN counts the terminating NUL that
// sodium_bin2base64 writes, so the string starts one character too long.
inline std::string to_base64(std::string_view bytes) {
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    // Drops that NUL: three bytes need 4 characters plus the NUL, 5 in all, and the result keeps
    // 4.
    out.resize(out.size() - 1);
    return out;
}

// Gives back std::system's status, so 0 means the shell ran the command and it exited with 0.
inline int run(const std::string& command) { return std::system(command.c_str()); }

class TempDir {
public:
    // mkdtemp replaces the six X's in the buffer with a unique suffix and creates the directory,
    // so each fixture works in a directory of its own.
    TempDir() {
        std::string t = (fs::temp_directory_path() / "varkolin-updater-XXXXXX").string();
        path = ::mkdtemp(t.data());
    }
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    fs::path path;
};

// A key pair of the test's own, made with minisign without a password.
struct KeyPair {
    fs::path pub, key;
    // Base64 of the whole public key file, the same form test_public_key gives and the form
    // settings takes as its public key.
    std::string configured() const { return to_base64(read_file(pub)); }
};

inline KeyPair make_key(const fs::path& dir, const std::string& name) {
    KeyPair k{dir / (name + ".pub"), dir / (name + ".key")};
    // -G makes the pair, -W leaves the secret key without a password, and output is discarded;
    // EXPECT lets the test go on with the paths even if minisign failed.
    EXPECT_EQ(run("minisign -G -W -p '" + k.pub.string() + "' -s '" + k.key.string() + "' >/dev/null"), 0);
    return k;
}

inline std::string sign(const KeyPair& k, const fs::path& file, const std::string& comment, bool legacy = false) {
    const fs::path sig = file.string() + ".minisig";
    EXPECT_EQ(run("minisign -S " + std::string(legacy ? "-l " : "") + "-s '" + k.key.string() + "' -m '" +
                  file.string() + "' -x '" + sig.string() + "' -t '" + comment + "' >/dev/null"),
              0);
    return read_file(sig);
}

// Replaces line `n` (0-based) of a signature file.
inline std::string with_line(const std::string& sig, std::size_t n, const std::string& line) {
    // getline drops each newline and the loop below adds one back to every line, so the result
    // always ends in a newline; at() throws when `n` is past the last line.
    std::vector<std::string> lines;
    std::stringstream in(sig);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    lines.at(n) = line;
    std::string out;
    for (auto& l : lines) out += l + "\n";
    return out;
}

// Flips one bit of the decoded bytes at `index` in a base64 line.
inline std::string flip_in_base64(const std::string& line, std::size_t index) {
    // The buffer is as long as the base64 text, which is always more than its decoded bytes need;
    // `len` gets the real decoded length.
    std::vector<unsigned char> raw(line.size());
    std::size_t len = 0;
    EXPECT_EQ(sodium_base642bin(raw.data(), raw.size(), line.data(), line.size(), nullptr, &len, nullptr,
                                sodium_base64_VARIANT_ORIGINAL),
              0);
    raw[index] ^= 0x01;
    // Only the first `len` bytes are encoded again, with padding, so the line keeps its length.
    return to_base64(std::string_view(reinterpret_cast<const char*>(raw.data()), len));
}

inline std::string line_of(const std::string& sig, std::size_t n) {
    std::stringstream in(sig);
    std::string l;
    for (std::size_t i = 0; i <= n; ++i) std::getline(in, l);
    return l;
}

// ---- against the stand-in ----

class StandinUpdate {
public:
    // An empty `package` offers the stand-in's own small text file; `extra` are further options of the stand-in.
    StandinUpdate(const std::string& version, const fs::path& package, const fs::path& key_file,
                  const std::vector<std::string>& extra = {})
        : child_(command(version, package, key_file, extra)) {
        static const std::regex api(R"(update manifest: +https://localhost:(\d+)/download/latest.json)");
        // Reads at most 20 lines, each waited for up to 10 seconds, and stops at the end of
        // output; if no address is seen, port stays 0.
        for (int i = 0; i < 20 && port == 0; ++i) {
            auto line = child_.read_line(10s);
            if (!line) break;
            std::smatch m;
            if (std::regex_search(*line, m, api)) port = static_cast<unsigned short>(std::stoi(m[1]));
        }
    }
    std::string endpoint() const { return "https://localhost:" + std::to_string(port) + "/download/latest.json"; }
    unsigned short port = 0;

private:
    static std::vector<std::string> command(const std::string& version, const fs::path& package, const fs::path& key,
                                            const std::vector<std::string>& extra) {
        std::vector<std::string> argv{NODE_PROGRAM, STANDIN_MAIN,         "--https-port",     "0",     "--udp-port",
                                      "0",          "--exit-with-parent", "--update-version", version, "--update-key",
                                      key.string()};
        if (!package.empty()) argv.insert(argv.end(), {"--update-package", package.string()});
        argv.insert(argv.end(), extra.begin(), extra.end());
        return argv;
    }
    // Declared after port, so port is already 0 when the constructor body starts reading lines.
    varkolin::test::Child child_;
};

// A tar package of the test's own: `entries` maps a name inside the package to the file it holds.
inline std::string make_package(const fs::path& dir, const std::string& name,
                                const std::vector<std::pair<std::string, fs::path>>& entries, bool gzip = true) {
    // Files are staged under <name>.d; overwrite_existing lets a later entry with the same name
    // replace an earlier one.
    const fs::path stage = dir / (name + ".d");
    fs::create_directories(stage);
    std::string names;
    for (const auto& [inside, from] : entries) {
        fs::copy_file(from, stage / inside, fs::copy_options::overwrite_existing);
        names += " '" + inside + "'";
    }
    const fs::path out = dir / name;
    // tar runs from the staging directory, so entries carry their bare names; -z is added only
    // when gzip is asked for.
    EXPECT_EQ(run("tar -C '" + stage.string() + "' -c" + (gzip ? "z" : "") + "f '" + out.string() + "'" + names), 0);
    return out.string();
}

class UpdaterStandinTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The sodium base64 helpers need sodium_init; it returns 1 when already initialised, so
        // any value from 0 up counts as success.
        ASSERT_EQ(sodium_init() >= 0, true);
        fs::create_directories(install);
        write_file(target, "installed 0.4.5");
        write_file(lan_target, "installed lan 0.2.0");
        ASSERT_EQ(::chmod(target.c_str(), 0755), 0);
        ASSERT_EQ(::chmod(lan_target.c_str(), 0750), 0);
        // The package holds the 0.4.6 fixture as varkolin and the 0.4.7 fixture as varkolin-lan;
        // `package` keeps its bytes.
        package_file =
            make_package(dir.path, "varkolin-0.4.6.tar.gz", {{"varkolin", kFixture046}, {"varkolin-lan", kFixture047}});
        package = read_file(package_file);
    }

    UpdaterSettings settings(const std::string& endpoint, const std::string& public_key) {
        UpdaterSettings s;
        s.endpoint = endpoint;
        s.ca_file = TEST_CA_FILE;
        s.public_key = public_key;
        // Matches the version written into the installed file above.
        s.current_version = "0.4.5";
        s.target = target;
        s.lan_target = lan_target;
        return s;
    }

    // The installed programs are as they were, and nothing was left beside them.
    void expect_untouched() {
        EXPECT_EQ(read_file(target), "installed 0.4.5");
        EXPECT_EQ(read_file(lan_target), "installed lan 0.2.0");
        // Exactly the two installed programs: any file left beside them makes the count 3 or more.
        EXPECT_EQ(std::distance(fs::directory_iterator(install), fs::directory_iterator()), 2);
    }

    // The stand-in's own test key pair, made by set-up.
    static std::string test_public_key() {
        return to_base64(read_file(fs::path(TEST_UPDATE_KEY_DIR) / "minisign.pub"));
    }
    static fs::path test_secret_key() { return fs::path(TEST_UPDATE_KEY_DIR) / "minisign.key"; }

    // Declared first, because the paths below are built from dir.path and members are initialised
    // in declaration order.
    TempDir dir;
    fs::path install = dir.path / "opt";
    fs::path target = install / "varkolin";
    fs::path lan_target = install / "varkolin-lan";
    std::string package_file;
    std::string package;
};

}  // namespace varkolin::test
