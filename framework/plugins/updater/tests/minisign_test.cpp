/*
 * Checks the minisign verifier against keys and signatures made by the command line tool, and the
 * Base64 decoder against fixed texts. The suite creates one package, two key pairs and three
 * signatures in a temporary directory once, and the tests read them from there. Tampering happens
 * on copies in memory, so the shared files stay intact and the tests can run in any order.
 */
#include "framework/plugins/updater/minisign.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace framework::updater::minisign;

namespace {

std::string read_file(fs::path const& path)
{
    std::ifstream file(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>() };
}

// The span borrows the string's bytes, so the string must live until verify() returns.
std::span<std::uint8_t const> bytes_of(std::string const& text)
{
    return { reinterpret_cast<std::uint8_t const*>(text.data()), text.size() };
}

// Keys and signatures come from the real minisign tool, so the verifier is
// checked against the format as the signing side writes it.
class MinisignFiles : public ::testing::Test {
protected:
    // Needs the `minisign` program on the path. The process id in the directory name keeps
    // parallel runs apart.
    static void SetUpTestSuite()
    {
        s_dir = fs::temp_directory_path() / ("minisign-test-" + std::to_string(getpid()));
        fs::create_directories(s_dir);
        std::ofstream(s_dir / "package.bin", std::ios::binary) << std::string(100000, 'k') << "end";
        auto run = [](std::string const& command) {
            ASSERT_EQ(
                std::system(("cd " + s_dir.string() + " && " + command + " >/dev/null 2>&1").c_str()), 0)
                << command;
        };
        // `-W` creates keys without a password, so no command stops at a prompt.
        run("minisign -G -W -p a.pub -s a.key");
        run("minisign -G -W -p b.pub -s b.key");
        run("minisign -S -s a.key -m package.bin -x prehashed.sig -t 'release 2.0'");
        // `-l` asks for the legacy form, which signs the file itself; the line before it gives the
        // prehashed one.
        run("minisign -S -l -s a.key -m package.bin -x legacy.sig -t 'release 2.0'");
        run("minisign -S -s b.key -m package.bin -x other.sig");
    }
    static void TearDownTestSuite() { fs::remove_all(s_dir); }

    // A key that fails to parse makes value() throw, which fails the calling test.
    static PublicKey key(char const* name) { return parse_public_key(read_file(s_dir / name)).value(); }

    static inline fs::path s_dir;
};

}

// Both forms must give back the comment set with `-t`, without its prefix.
TEST_F(MinisignFiles, AcceptsPrehashedAndLegacySignatures)
{
    auto package = read_file(s_dir / "package.bin");
    for (auto const* name : { "prehashed.sig", "legacy.sig" }) {
        auto result = verify(key("a.pub"), bytes_of(package), read_file(s_dir / name));
        ASSERT_TRUE(result) << name << ": " << result.error();
        EXPECT_EQ(*result, "release 2.0");
    }
}

TEST_F(MinisignFiles, RefusesTamperedPackageCommentOrForeignKey)
{
    auto package = read_file(s_dir / "package.bin");
    auto tampered = package;
    // Flips a single bit, the smallest possible change; both forms must notice it, one through the
    // digest and one directly.
    tampered[5000] ^= 1;
    for (auto const* name : { "prehashed.sig", "legacy.sig" })
        EXPECT_EQ(verify(key("a.pub"), bytes_of(tampered), read_file(s_dir / name)).error(),
            "signature verification failed")
            << name;

    // The new comment has the same length and the file signature is untouched, so the first check
    // passes and the failure must come from the global signature.
    auto signature = read_file(s_dir / "prehashed.sig");
    auto comment = signature.find("release 2.0");
    auto forged = signature.replace(comment, 11, "release 9.9");
    EXPECT_EQ(verify(key("a.pub"), bytes_of(package), forged).error(), "trusted comment verification failed");

    // Here the package is intact; the differing key id is reported before any signature is
    // checked.
    EXPECT_EQ(verify(key("a.pub"), bytes_of(package), read_file(s_dir / "other.sig")).error(),
        "the signature was made with a different key");
    // Two lines instead of four are refused by the layout check, before any decoding.
    EXPECT_FALSE(verify(key("a.pub"), bytes_of(package), "untrusted comment: x\nnot base64\n"));
}

TEST_F(MinisignFiles, PublicKeyFromKeyLineAlone)
{
    auto text = read_file(s_dir / "a.pub");
    // Drops the comment line; the line end left after the key must not count as a second line.
    auto line = text.substr(text.find('\n') + 1);
    auto from_line = parse_public_key(line);
    ASSERT_TRUE(from_line);
    EXPECT_EQ(from_line->key, key("a.pub").key);
    // Valid Base64, but it gives 3 bytes where a key needs 42.
    EXPECT_FALSE(parse_public_key("untrusted comment: x\nAAAA\n"));
}

// The accepted texts cover one, no and two padding characters. The refused ones fail at different
// checks: `aGk` by its length of 3, `a=Gk` by an `=` before the end, and `a*Gk` in the decoder, as
// `*` is not in the alphabet.
TEST(Base64, DecodesPaddingAndRejectsGarbage)
{
    EXPECT_EQ(decode_base64("aGk=").value(), (std::vector<std::uint8_t> { 'h', 'i' }));
    EXPECT_EQ(decode_base64("aGkh").value(), (std::vector<std::uint8_t> { 'h', 'i', '!' }));
    EXPECT_EQ(decode_base64("aA==").value(), (std::vector<std::uint8_t> { 'h' }));
    EXPECT_FALSE(decode_base64("aGk"));
    EXPECT_FALSE(decode_base64("a=Gk"));
    EXPECT_FALSE(decode_base64("a*Gk"));
}
