// The updater's offline pieces: minisign checks against signatures made here with the real minisign, version
// order, the atomic replace of a file, the package's reading and the native program check.
#include "update_world.hpp"

using namespace varkolin::test;

namespace {

// parse_minisign_key must give the same key id and public key whether it gets the key file's text
// or the base64 form that KeyPair::configured builds from that file.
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
    // The key file's comment names the id as a hexadecimal number without leading zeros (its length varies with
    // the key): the id's eight bytes read as a little-endian integer.
    std::uint64_t id = 0;
    // Walks the id from its last byte to its first, shifting each into the low end, so id bytes 01
    // 02 03 04 05 06 07 08 give 0x0807060504030201; a zero last byte becomes a leading zero, which
    // the hexadecimal text leaves out.
    for (auto byte = from_text->key_id.rbegin(); byte != from_text->key_id.rend(); ++byte) id = (id << 8) | *byte;
    std::ostringstream hex;
    hex << std::hex << std::uppercase << id;
    // The id is read from the key file's first line, the comment line, and not from the parsed
    // key.
    const std::string comment = file.substr(0, file.find('\n'));
    // The text after the comment line's last space is the id, so it must equal the number rendered
    // above.
    EXPECT_EQ(comment.substr(comment.rfind(' ') + 1), hex.str()) << comment;

    // Each bad input fails on a different point: no text at all, characters outside base64, a key
    // file whose key line is far too short to hold the algorithm, id and key, and a file with only
    // a comment line.
    for (const std::string& bad :
         {std::string(""), std::string("not base64!"), to_base64("untrusted comment: x\nRWQ=\n"),
          to_base64("untrusted comment: only a comment\n")})
        EXPECT_FALSE(parse_minisign_key(bad)) << bad;
}

// Signs one file with real minisign three ways: ours prehashed, ours in the legacy form, and a
// second key. verify_minisign then runs over a table of intact and altered inputs.
TEST(MinisignVerifyTest, AcceptsOnlyUntamperedSignaturesOfTheKey) {
    TempDir dir;
    const KeyPair ours = make_key(dir.path, "ours");
    const KeyPair theirs = make_key(dir.path, "theirs");
    const fs::path file = dir.path / "package.bin";
    std::string data(70000, '\0');
    // Each byte is i * 31 + 7 cut to a char (i = 0 gives 7, i = 1 gives 38), so neighbouring bytes
    // differ, and the 70000 bytes run past 64 KiB.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 31 + 7);
    write_file(file, data);
    // Each sign call writes the same package.bin.minisig, so each result is kept as a string
    // before the next call overwrites it.
    const std::string prehashed = sign(ours, file, "varkolin 0.4.6");
    const std::string legacy = sign(ours, file, "varkolin 0.4.6 legacy", true);
    const std::string other_key = sign(theirs, file, "varkolin 0.4.6");
    ASSERT_NE(line_of(prehashed, 1).substr(0, 2), line_of(legacy, 1).substr(0, 2));  // "RUR" vs "RWQ": ED and Ed
    auto key = parse_minisign_key(ours.configured());
    ASSERT_TRUE(key);

    std::string tampered_data = data;
    // Flips one bit deep inside the data while the signatures still describe the original bytes.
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
                       // The buffer is as long as the base64 text, which is never shorter than
                       // what it decodes to; len receives the real decoded length.
                       std::vector<unsigned char> raw(l.size());
                       std::size_t len = 0;
                       sodium_base642bin(raw.data(), raw.size(), l.data(), l.size(), nullptr, &len, nullptr,
                                         sodium_base64_VARIANT_ORIGINAL);
                       // Writing at offset 2, after the two algorithm bytes, replaces only the
                       // 8-byte id and leaves the other key's signature bytes as they were.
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
    // Each case compares only success or failure; the error text is added only when verification
    // failed, so a wrong result shows its reason.
    for (const auto& c : cases) {
        auto r = verify_minisign(*key, c.data, c.sig);
        EXPECT_EQ(r.ok(), c.ok) << c.name << (r ? "" : ": " + r.error().full());
    }
    // On success the value is the trusted comment without its "trusted comment: " prefix, the same
    // text that was given to minisign with -t.
    auto trusted = verify_minisign(*key, data, prehashed);
    ASSERT_TRUE(trusted);
    EXPECT_EQ(*trusted, "varkolin 0.4.6");
    auto other = verify_minisign(*key, data, other_key);
    ASSERT_FALSE(other);
    // A signature whose id is not ours is refused with text naming another key; the relabelled
    // case above carries our id and must still be refused.
    EXPECT_NE(other.error().full().find("another key"), std::string::npos) << other.error().full();
}

// Each row is offered against current. A pre-release sorts below its release, so 0.4.5 beats
// 0.4.5-beta.1, and build metadata after + is ignored, so 0.4.5+build7 equals 0.4.5. A leading v
// is accepted and 0.5 beats 0.4.5.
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
    // Malformed versions return an error rather than false. The rows are an empty string, a word,
    // an empty part, a part that is not a number, a leading minus and five parts.
    for (const char* bad : {"", "latest", "1..2", "1.2.x", "-1.0.0", "1.2.3.4.5"})
        EXPECT_FALSE(is_newer_version(bad, "0.4.5")) << bad;
}

// The stream opened before the replace still reads the old text afterwards, and the mode set here
// survives on the new file.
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
    // The directory counts prove that no temporary file stays behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1);  // no leftovers

    // A target that is not a file, or a directory that cannot be written, is refused and nothing is left behind.
    fs::create_directory(dir.path / "sub");
    EXPECT_FALSE(replace_file_atomically(dir.path / "sub", "x"));
    EXPECT_FALSE(replace_file_atomically(dir.path / "missing-dir" / "varkolin", "x"));
    EXPECT_EQ(read_file(target), "new program, longer than the old one");
    // The two entries are the target and sub. The failed calls left no temporary file and did not
    // create missing-dir.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 2);
}

// The same two entries must come out of both a gzip and a plain tar archive, with client taken
// from varkolin and lan from varkolin-lan.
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
    // Half an archive stops mid-stream and must be refused rather than read as far as it goes.
    EXPECT_FALSE(read_update_package(pkg.substr(0, pkg.size() / 2), 1024));
    EXPECT_FALSE(read_update_package("", 1024));
    // A gzip stream cut before its trailer: libarchive fails without a text of its own.
    auto cut = read_update_package(pkg.substr(0, pkg.size() - 4), 1024);
    ASSERT_FALSE(cut);
    // A gzip trailer is eight bytes, a CRC-32 and a length, so dropping four leaves it incomplete.
    // The message is the fixed prefix followed by kUnknownArchiveFailure.
    EXPECT_EQ(cut.error().full(), "the update package is not a tar archive: " + std::string(kUnknownArchiveFailure));
}

TEST(NativeExecutableTest, AcceptsOnlyProgramsOfThisMachine) {
    // 64 bytes make a whole ELF64 header, which is all the check needs, taken from a fixture
    // program built for this machine.
    const std::string own = read_file(kFixture046).substr(0, 64);
    EXPECT_TRUE(check_native_executable(own));
    EXPECT_FALSE(check_native_executable("#!/bin/sh\necho 0.4.6\n"));
    // Ten bytes stop before e_type and e_machine and must be refused, not read past their end.
    EXPECT_FALSE(check_native_executable(own.substr(0, 10)));
    std::string other = own;
    // e_machine is 16 bits at offsets 18 and 19, low byte first in a little-endian file, so both
    // bytes are set.
    other[18] = static_cast<char>(0xB7);  // e_machine: AArch64
    other[19] = 0;
    EXPECT_FALSE(check_native_executable(other));
    std::string relocatable = own;
    // e_type is the 16 bits at offsets 16 and 17, set here the same way.
    relocatable[16] = 1;  // e_type: ET_REL
    relocatable[17] = 0;
    EXPECT_FALSE(check_native_executable(relocatable));
}

}  // namespace
