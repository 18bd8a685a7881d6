/*
 * Checks sealing, opening, refused saves and the keeping aside of files, with fixed keys in place
 * of a keyring. The first tests work on strings alone; those on `SecretFiles` use a temporary
 * folder of their own and compare the exact refusal texts. The last one asks for a key over a bus
 * that cannot be reached.
 */
#include "libs/common/secret_store/secret_store.hpp"
#include "libs/common/secret_store/set_aside.hpp"

#include "testing/peers/runtime.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sys/stat.h>

using namespace kelvora::secret_store;
namespace fs = std::filesystem;

namespace {

// Different fill values give different keys, which is all these tests need of one.
Key key_of(std::uint8_t fill)
{
    Key key;
    key.fill(fill);
    return key;
}

}

TEST(SecretStore, SealsAndOpens)
{
    SecretStore store(key_of(7));
    auto sealed = store.seal("{\"p1\":{\"apiKey\":\"s3cret\"}}", "printer-credentials.json").value();
    EXPECT_TRUE(is_sealed(sealed));
    // The plain text must not show through in the sealed bytes.
    EXPECT_EQ(sealed.find("s3cret"), std::string::npos);
    EXPECT_EQ(store.open(sealed, "printer-credentials.json").value(), "{\"p1\":{\"apiKey\":\"s3cret\"}}");
    EXPECT_NE(store.seal("same", "f").value(), store.seal("same", "f").value()); // fresh nonce each time
    // An empty text still seals to magic, nonce and tag, 36 bytes, and must come back as empty
    // rather than as a refusal.
    EXPECT_EQ(store.open(store.seal("", "f").value(), "f").value(), "");
}

TEST(SecretStore, RefusesWhatDoesNotOpen)
{
    SecretStore store(key_of(7));
    auto sealed = store.seal("secret", "a.json").value();
    EXPECT_FALSE(store.open(sealed, "b.json").has_value()); // bound to its file name
    EXPECT_FALSE(SecretStore(key_of(8)).open(sealed, "a.json").has_value());
    auto tampered = sealed;
    // Lands in the ciphertext, not in the tag: the 6 letters seal to 42 bytes, the ciphertext is
    // bytes 20 to 25, and 42 - 20 = 22 is its third.
    tampered[tampered.size() - 20] ^= 1;
    EXPECT_FALSE(store.open(tampered, "a.json").has_value());
    // Exactly magic and nonce remain, so the text still counts as sealed but is too short to hold
    // a tag.
    EXPECT_FALSE(store.open(sealed.substr(0, 20), "a.json").has_value());
    EXPECT_FALSE(SecretStore(std::nullopt).open(sealed, "a.json").has_value());
}

// Plain files of an older build still open, with a key or without; nothing
// is ever sealed, so nothing saved, without a key.
TEST(SecretStore, PlainFilesOpenButNothingIsWrittenPlain)
{
    SecretStore sealing(key_of(1));
    SecretStore keyless(std::nullopt);
    EXPECT_EQ(sealing.open("{\"a\":1}", "f").value(), "{\"a\":1}");
    EXPECT_EQ(keyless.open("{\"a\":1}", "f").value(), "{\"a\":1}");
    EXPECT_FALSE(keyless.sealing());
    auto refused = keyless.seal("{\"a\":1}", "f");
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, Refusal::Kind::NoKeyring);
    EXPECT_EQ(refused.error().text, kNoKeyring);
}

namespace {

// Gives each test an empty folder and three stores: `own` and `other` hold different keys,
// `keyless` holds none. What one seals, the others must refuse, each for its own reason.
class SecretFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A writable array, because mkdtemp puts the chosen name in place of the X's.
        char pattern[] = "/tmp/kelvora-secret-files-XXXXXX";
        folder = ::mkdtemp(pattern);
    }
    void TearDown() override { fs::remove_all(folder); }

    void put(std::string const& name, std::string const& bytes) const
    {
        std::ofstream(folder / name, std::ios::binary) << bytes;
    }
    std::string bytes_of(std::string const& name) const
    {
        std::ifstream in(folder / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::vector<std::string> names() const
    {
        std::vector<std::string> found;
        for (auto const& entry : fs::directory_iterator(folder))
            found.push_back(entry.path().filename().string());
        // Directory iteration has no fixed order, so the names are sorted to be comparable.
        std::ranges::sort(found);
        return found;
    }

    fs::path folder;
    SecretStore own { key_of(1) };
    SecretStore other { key_of(2) };
    SecretStore keyless { std::nullopt };
};

// What a read or a save of one file meets: "" is success.
std::string outcome(auto const& answer)
{
    // Serves reads and saves alike, as both fail with a Refusal. The text is joined to the kind so
    // that one comparison checks both.
    if (answer)
        return "";
    switch (answer.error().kind) {
    case Refusal::Kind::NoKeyring:
        return "no keyring: " + answer.error().text;
    case Refusal::Kind::OtherKey:
        return "other key: " + answer.error().text;
    case Refusal::Kind::Failed:
        return "failed: " + answer.error().text;
    }
    return "?";
}

}

TEST_F(SecretFiles, ReadsTellNoFileAndDamageFromAFileThisKeyCannotOpen)
{
    put("plain", "{\"a\":1}");
    put("sealed", own.seal("{\"b\":2}", "sealed").value());
    // The first 20 bytes keep the magic, so the file is taken for a damaged sealed one and not for
    // a plain one.
    put("cut", own.seal("{\"b\":2}", "cut").value().substr(0, 20));
    fs::create_directory(folder / "folder");
    ::mkfifo((folder / "pipe").c_str(), 0600); // would hold a reader that waits for a writer
    // Points at a file that `own` can open, so the refusal can only come from the link itself.
    fs::create_symlink(folder / "sealed", folder / "link");

    EXPECT_EQ(own.read_file(folder, "none").value(), std::nullopt);
    EXPECT_EQ(keyless.read_file(folder, "plain").value(), "{\"a\":1}");
    EXPECT_EQ(own.read_file(folder, "sealed").value(), "{\"b\":2}");
    // The expected texts contain Linux errno numbers and the system's English messages for them.
    struct Case {
        SecretStore const& store;
        char const* name;
        std::string expected;
    } const cases[] = {
        { other, "sealed", std::string("other key: ") + kOtherKey },
        { keyless, "sealed", std::string("no keyring: ") + kNoKeyring },
        { own, "cut", std::string("other key: ") + kOtherKey },
        { own, "folder", "failed: Is a directory (os error 21)" },
        { own, "pipe", "failed: Invalid argument (os error 22)" },
        { own, "link", "failed: Too many levels of symbolic links (os error 40)" },
    };
    for (auto const& item : cases)
        EXPECT_EQ(outcome(item.store.read_file(folder, item.name)), item.expected) << item.name;
}

TEST_F(SecretFiles, SavesNeverReplaceWhatTheyCouldNotRead)
{
    put("plain", "{\"a\":1}");
    put("sealed", own.seal("{\"b\":2}", "sealed").value());
    fs::create_directory(folder / "folder");
    // The three states that a save may replace: no file, a plain one, and one sealed with the same
    // key. `seal_over` writes nothing, so the files are unchanged for the checks further down.
    for (auto const* name : { "none", "plain", "sealed" }) {
        auto sealed = own.seal_over(folder, name, "new");
        ASSERT_TRUE(sealed.has_value()) << name << ": " << outcome(sealed);
        EXPECT_EQ(own.open(*sealed, name).value(), "new");
    }
    EXPECT_EQ(outcome(other.seal_over(folder, "sealed", "new")), std::string("other key: ") + kOtherKey);
    EXPECT_EQ(outcome(own.seal_over(folder, "folder", "new")), "failed: Is a directory (os error 21)");
    // `keyless` could read "plain" and would find nothing at "none", yet it has to refuse both,
    // since it has no key to seal the new content with.
    for (auto const* name : { "none", "plain", "sealed" })
        EXPECT_EQ(outcome(keyless.seal_over(folder, name, "new")), std::string("no keyring: ") + kNoKeyring)
            << name;
}

TEST_F(SecretFiles, KeepsWhatThisKeyCannotOpenAsideUnderADatedName)
{
    // The label has to equal the file name, because `read_file` opens with that name; with another
    // label even the right key would be refused.
    auto const sealed_by_own = own.seal("tokens", "paired_tokens").value();
    put("paired_tokens", sealed_by_own);
    put("access_token", other.seal("mine", "access_token").value());
    put("user_info", "{\"email\":\"plain\"}");
    // One file for each case as `other` sees it: sealed with a foreign key, sealed with its own,
    // plain, and missing. Only the first may be found.
    std::vector<SecretFile> const files { { folder, "paired_tokens", "pairings" },
        { folder, "access_token", "sign_in" }, { folder, "user_info", "sign_in" },
        { folder, "refresh_token", "sign_in" } };
    // 2026-12-17 06:53:59 UTC
    auto const now = std::chrono::system_clock::from_time_t(1797490439);
    // The 59 seconds are cut off, not rounded up to the next minute.
    EXPECT_EQ(aside_name("paired_tokens", now), "paired_tokens.unreadable-2026-12-17T0653");

    // Without a key nothing is found or moved: the keyring is to be started.
    EXPECT_TRUE(unopenable(keyless, files).empty());
    EXPECT_TRUE(set_aside(keyless, files, now).value().empty());

    auto found = unopenable(other, files);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].name, "paired_tokens");
    EXPECT_EQ(found[0].kind, "pairings");
    auto kept = set_aside(other, files, now).value();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].aside_as, "paired_tokens.unreadable-2026-12-17T0653");
    // Keeping aside must leave the bytes as they were, so that the old key can still open them.
    EXPECT_EQ(bytes_of(kept[0].aside_as), sealed_by_own);
    // With the old file gone the name is free, and the save that was refused before goes through.
    // It only returns bytes, so the file has to be put there again below.
    EXPECT_TRUE(other.seal_over(folder, "paired_tokens", "fresh").has_value());

    // A second one in the same minute takes the next free name, never the first's.
    put("paired_tokens", own.seal("again", "paired_tokens").value());
    EXPECT_EQ(
        set_aside(other, files, now).value().at(0).aside_as, "paired_tokens.unreadable-2026-12-17T0653-1");
    EXPECT_EQ(bytes_of("paired_tokens.unreadable-2026-12-17T0653"), sealed_by_own);
    // "paired_tokens" itself is absent, as both of its files were moved, while the files that
    // `other` can read have stayed in place.
    EXPECT_EQ(names(),
        (std::vector<std::string> { "access_token", "paired_tokens.unreadable-2026-12-17T0653",
            "paired_tokens.unreadable-2026-12-17T0653-1", "user_info" }));
}

// An unreachable bus counts as an answer without a key, not as a time-out: the outer value is
// there and the inner one is empty. The key is asked for directly and not through `shared`, so
// nothing is kept for the process.
TEST(SecretStore, NoSecretServiceMeansNoKey)
{
    // Changes the environment of the whole test process, and it is not put back afterwards.
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kelvora-test-bus", 1);
    unsetenv("DISPLAY");
    kelvora::testing::Runtime runtime;
    auto key = runtime.run(key_from_secret_service(std::chrono::seconds(10)));
    ASSERT_TRUE(key.has_value()) << key.error();
    EXPECT_FALSE(key->has_value());
}
