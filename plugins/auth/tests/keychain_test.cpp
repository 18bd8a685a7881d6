// The token folder: file forms, the kept refresh token, the paired-token map,
// owner-only modes, and a rotated pair surviving kill -9 of its writer.
#include "plugins/auth/keychain.hpp"

#include "libs/common/secret_store/secret_store.hpp"
#include "testing/support/files.hpp"
#include "testing/support/kill_rounds.hpp"
#include "testing/support/outcome.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using kelvora::auth::keychain::Keychain;
using kelvora::secret_store::SecretStore;
using kelvora::testing::outcome;

namespace {

// A temporary folder that lives as long as the object. Declared first in a test, it is destroyed
// after the keychains that use it.
struct Folder {
    fs::path path = fs::temp_directory_path()
        / ("auth-keychain-" + std::to_string(::getpid()) + "-" + std::to_string(next()++));
    Folder() { fs::create_directories(path); }
    ~Folder() { fs::remove_all(path); }
    static int& next()
    {
        static int n = 0;
        return n;
    }
};

// Writes past the Keychain, so a test can place plain or broken content. The stream is a temporary
// and closes at the end of the statement, so the file is complete on return.
void put(fs::path const& path, std::string const& text) { std::ofstream(path, std::ios::binary) << text; }
std::string get(fs::path const& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}
// The mask drops the file type bits and leaves the permissions: 0100600 becomes 0600.
unsigned mode_of(fs::path const& path)
{
    struct stat info { };
    ::stat(path.c_str(), &info);
    return info.st_mode & 0777;
}

// The key is one byte repeated, so equal fills open each other's files and different fills do not.
SecretStore sealed_with(std::uint8_t fill)
{
    kelvora::secret_store::Key key {};
    key.fill(fill);
    return SecretStore(key);
}

// A store without a key, as on a machine that has no keyring.
SecretStore const& keyless()
{
    static SecretStore const store(std::nullopt);
    return store;
}

}

// Plain files (an older build's) read as they are, with a key or without.
TEST(AuthKeychain, PlainFilesReadAsStored)
{
    Folder dir;
    Keychain keys(dir.path, keyless());
    EXPECT_EQ(keys.get_access_token(), std::nullopt);
    // The line break comes back too: the content is not trimmed.
    put(dir.path / "access_token", "tok\n");
    EXPECT_EQ(keys.get_access_token(), "tok\n");
    // An empty file counts as no token, and so do the bytes further down, which are not valid
    // UTF-8.
    put(dir.path / "access_token", "");
    EXPECT_EQ(keys.get_access_token(), std::nullopt);
    put(dir.path / "access_token", "\xff\xfe");
    EXPECT_EQ(keys.get_access_token(), std::nullopt);
    // The mark is compared exactly: a line break, capitals or an empty file do not log the user
    // out.
    for (char const* flag : { "true\n", "TRUE", "" }) {
        put(dir.path / "logged_out", flag);
        EXPECT_FALSE(keys.is_logged_out()) << flag;
    }
    put(dir.path / "logged_out", "true");
    EXPECT_TRUE(keys.is_logged_out());
    Keychain sealing(dir.path, sealed_with(1));
    EXPECT_TRUE(sealing.is_logged_out());
    ASSERT_TRUE(sealing.set_logged_out(false));
    // The second call finds no file to remove and must still succeed.
    ASSERT_TRUE(sealing.set_logged_out(false));
    EXPECT_FALSE(fs::exists(dir.path / "logged_out"));
    ASSERT_TRUE(sealing.set_logged_out(true));
    // The name given to open() has to match the file, because content is sealed together with the
    // name it is stored under.
    EXPECT_EQ(sealed_with(1).open(get(dir.path / "logged_out"), "logged_out").value(), "true");
    EXPECT_TRUE(sealing.is_logged_out());
}

TEST(AuthKeychain, ClearKeepsTheRefreshTokenAndWritesOwnerOnly)
{
    Folder dir;
    auto const store = sealed_with(5);
    Keychain keys(dir.path, store);
    // The file exists beforehand and is then opened up to 0644, so the check for 0600 shows that
    // saving does not keep an older mode.
    put(dir.path / "access_token", "old");
    ::chmod((dir.path / "access_token").c_str(), 0644);
    ASSERT_TRUE(keys.save_tokens("a1", "r1"));
    ASSERT_TRUE(keys.save_cached_user({ "e", "n", std::nullopt }));
    EXPECT_EQ(store.open(get(dir.path / "user_info"), "user_info").value(),
        R"({"email":"e","name":"n","preferred_username":null})");
    EXPECT_EQ(mode_of(dir.path / "access_token"), 0600u);
    EXPECT_EQ(mode_of(dir.path / "refresh_token"), 0600u);
    keys.clear_tokens();
    EXPECT_FALSE(fs::exists(dir.path / "access_token"));
    EXPECT_FALSE(fs::exists(dir.path / "user_info"));
    // Clearing removes the access token and the cached user but leaves the refresh token.
    EXPECT_EQ(keys.get_refresh_token(), "r1");
    // No refresh token in a grant: the stored one stays.
    ASSERT_TRUE(keys.save_tokens("a2", std::nullopt));
    EXPECT_EQ(keys.get_refresh_token(), "r1");
    // A cached user without a name is treated as none and not filled in.
    put(dir.path / "user_info", R"({"email":"e"})");
    EXPECT_EQ(keys.get_cached_user(), std::nullopt);

    ::setenv("XDG_DATA_HOME", dir.path.c_str(), 1);
    // token_dir() also creates the folder; the mode check below needs it to exist.
    auto folder = kelvora::auth::keychain::token_dir();
    ::unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(folder, dir.path / "tech.kelvora.hub/auth");
    EXPECT_EQ(mode_of(folder), 0700u);
}

TEST(AuthKeychain, SealedFilesOpenWithTheirKeyOnly)
{
    Folder dir;
    auto sealed = sealed_with(7);
    Keychain keys(dir.path, sealed);
    ASSERT_TRUE(keys.save_tokens("access-secret", "refresh-secret"));
    // The token must not be readable in the raw file.
    EXPECT_EQ(get(dir.path / "access_token").find("access-secret"), std::string::npos);
    EXPECT_EQ(keys.get_access_token(), "access-secret");
    // A file sealed under one name is not read under another.
    fs::copy_file(
        dir.path / "access_token", dir.path / "refresh_token", fs::copy_options::overwrite_existing);
    EXPECT_EQ(keys.get_refresh_token(), std::nullopt);
}

TEST(AuthKeychain, PairedTokensMap)
{
    Folder dir;
    auto const store = sealed_with(6);
    Keychain keys(dir.path, store);
    // Opens the file directly on each call, so the checks see what was stored and not what the
    // Keychain reports. value() throws if the content was not sealed.
    auto const map = [&] { return store.open(get(dir.path / "paired_tokens"), "paired_tokens").value(); };
    // Deleting from a map that does not exist succeeds and creates no file.
    ASSERT_TRUE(keys.delete_paired_token("p"));
    EXPECT_FALSE(fs::exists(dir.path / "paired_tokens"));
    // The value is a number, not a string. It reads as no token, and the next save leaves the
    // entry out.
    put(dir.path / "paired_tokens", R"({"a":1})");
    EXPECT_EQ(keys.get_paired_token("a"), std::nullopt);
    ASSERT_TRUE(keys.save_paired_token("b", "t1"));
    EXPECT_EQ(map(), R"({"b":"t1"})");
    // Names differ by case and an empty token is a stored value. In the text "B" stands before
    // "b", because capitals have the lower byte values.
    ASSERT_TRUE(keys.save_paired_token("B", ""));
    ASSERT_TRUE(keys.save_paired_token("b", "t2"));
    EXPECT_EQ(map(), R"({"B":"","b":"t2"})");
    EXPECT_EQ(keys.get_paired_token("B"), "");
    ASSERT_TRUE(keys.delete_paired_token("b"));
    ASSERT_TRUE(keys.delete_paired_token("B"));
    // Removing the last entry leaves an empty map in the file; the file is not deleted.
    EXPECT_EQ(map(), "{}");

    // Concurrent updates of different printers all land.
    std::vector<std::thread> writers;
    // Each save reads the whole map, changes one entry and writes it back. Unless these steps
    // exclude each other, one thread overwrites the entry of another and some of the 16 are
    // missing. The index is captured by value because the loop goes on changing it.
    for (int i = 0; i < 16; ++i)
        writers.emplace_back(
            [&, i] { ASSERT_TRUE(keys.save_paired_token("printer-" + std::to_string(i), "t")); });
    for (auto& writer : writers)
        writer.join();
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(keys.get_paired_token("printer-" + std::to_string(i)), "t") << i;
}

// The files of one keyring, met by another (after a keyring reset) and by
// none (no Secret Service): reads find nothing, and no save, change or
// journal touches them; the first keyring finds them all again.
TEST(AuthKeychain, FilesThisKeyCannotOpenAreNeverReplaced)
{
    Folder dir;
    Keychain first(dir.path, sealed_with(1));
    ASSERT_TRUE(first.save_paired_token("printer-1", "t1"));
    ASSERT_TRUE(first.save_paired_token("printer-2", "t2"));
    ASSERT_TRUE(first.save_tokens("access-1", "refresh-1"));
    ASSERT_TRUE(first.save_cached_user({ "e", "n", std::nullopt }));
    ASSERT_TRUE(first.set_logged_out(true));
    // Taken when each kind of file exists, so the comparison below covers them all.
    auto const before = kelvora::testing::files_below(dir.path);

    struct Case {
        SecretStore store;
        char const* reason;
    } const cases[] = { { sealed_with(2), kelvora::secret_store::kOtherKey },
        { keyless(), kelvora::secret_store::kNoKeyring } };
    for (auto const& item : cases) {
        SCOPED_TRACE(item.reason);
        Keychain other(dir.path, item.store);
        EXPECT_EQ(other.get_paired_token("printer-1"), std::nullopt);
        EXPECT_EQ(other.get_access_token(), std::nullopt);
        EXPECT_EQ(other.get_refresh_token(), std::nullopt);
        // A mark that cannot be opened reads as not set, although the file is there.
        EXPECT_FALSE(other.is_logged_out());
        auto const refused
            = [&](char const* name) { return std::string("Failed to write ") + name + ": " + item.reason; };
        EXPECT_EQ(outcome(other.save_paired_token("printer-3", "t3")), refused("paired_tokens"));
        EXPECT_EQ(outcome(other.delete_paired_token("printer-1")), refused("paired_tokens"));
        // With a pair the error names the refresh token file, and with an access token alone it
        // names that file.
        EXPECT_EQ(outcome(other.save_tokens("access-2", "refresh-2")), refused("refresh_token"));
        EXPECT_EQ(outcome(other.save_tokens("access-2", std::nullopt)), refused("access_token"));
        EXPECT_EQ(outcome(other.save_cached_user({ "x", "y", std::nullopt })), refused("user_info"));
        EXPECT_EQ(outcome(other.set_logged_out(true)), refused("logged_out"));
        // Compared inside the loop, so a changed file is reported under the store that changed it.
        EXPECT_EQ(kelvora::testing::changes(before, kelvora::testing::files_below(dir.path)),
            std::vector<std::string> {});
    }
    EXPECT_EQ(first.get_paired_token("printer-1"), "t1");
    EXPECT_EQ(first.get_paired_token("printer-2"), "t2");
    EXPECT_EQ(first.get_access_token(), "access-1");
    EXPECT_EQ(first.get_refresh_token(), "refresh-1");
    EXPECT_TRUE(first.is_logged_out());
}

// A rotated pair journalled under one key waits for that keyring: another
// key neither copies it nor drops it.
TEST(AuthKeychain, AJournalThisKeyCannotOpenWaitsForItsKeyring)
{
    Folder dir;
    auto const first = sealed_with(1);
    Keychain keys(dir.path, first);
    ASSERT_TRUE(keys.save_tokens("access-1", "refresh-1"));
    // Places a journal by hand, as if the writer had stopped after sealing the new pair and before
    // copying it into the two token files, which still hold the first pair.
    put(dir.path / "token_pair",
        first.seal(R"({"access_token":"access-2","refresh_token":"refresh-2"})", "token_pair").value());
    Keychain other(dir.path, sealed_with(2));
    EXPECT_EQ(other.get_access_token(), std::nullopt);
    EXPECT_TRUE(fs::exists(dir.path / "token_pair"));
    // The first read with the right key already returns the journalled token and not the older one
    // in the file; once both are read, the journal is gone.
    EXPECT_EQ(keys.get_access_token(), "access-2");
    EXPECT_EQ(keys.get_refresh_token(), "refresh-2");
    EXPECT_FALSE(fs::exists(dir.path / "token_pair"));
}

TEST(AuthKeychain, WriteFailureNamesTheFile)
{
    Folder dir;
    // The folder's path is taken by a regular file on the next line, so nothing can be written
    // below it.
    Keychain keys(dir.path / "blocked", sealed_with(1));
    put(dir.path / "blocked", "a file in the folder's place");
    auto failed = keys.save_paired_token("p", "t");
    ASSERT_FALSE(failed);
    // Compared as a prefix, since the reason after the colon comes from the system.
    EXPECT_TRUE(failed.error().starts_with("Failed to write paired_tokens: ")) << failed.error();
}

// A child rotates pairs (access N, refresh N) as fast as it can; it is killed
// at a random moment, and the folder must then hold one whole pair: the last
// one the child finished, or the one it was writing.
TEST(AuthKeychain, RotatedPairSurvivesKillNine)
{
    Folder dir;
    auto sealed = sealed_with(3);
    Keychain keys(dir.path, sealed);
    // A pair has to exist before the first round, because the child may be killed before it
    // finishes any.
    ASSERT_TRUE(keys.save_tokens("access-0", "refresh-0"));
    kelvora::testing::KillRounds rounds(42);
    long last = 0;
    for (int round = 0; round < 120; ++round) {
        // Numbering goes on from the pair found last, so a leftover of an earlier round cannot
        // pass for a new one.
        auto completed = rounds.round(last + 1, [&](long n) {
            (void)keys.save_tokens("access-" + std::to_string(n), "refresh-" + std::to_string(n));
        });
        ASSERT_TRUE(completed) << "round " << round << ": " << completed.error();
        auto access = keys.get_access_token();
        auto refresh = keys.get_refresh_token();
        ASSERT_TRUE(access && refresh) << "round " << round;
        // Cuts off "access-" (7 characters) and "refresh-" (8): "access-12" and "refresh-12" both
        // leave "12". Different numbers would mean halves of two pairs.
        ASSERT_EQ(access->substr(7), refresh->substr(8)) << "round " << round;
        last = std::stol(refresh->substr(8));
        // If the child reported 41 as finished, 41 and 42 are both right: the kill may fall after
        // pair 42 was written but before it was reported. A lower number would be a lost pair.
        ASSERT_TRUE(last == *completed || last == *completed + 1)
            << "round " << round << ": " << last << " after " << *completed;
    }
}
