/*
 * Exercises the synchronous save and load, and the owner-only write beneath them, against real
 * files. The fixture points the user data folder at a fresh temporary directory, so the store's
 * path falls inside it, and offers one store with a key and one without. The tests cover round
 * trips, refusals that must leave the file untouched, and concurrent or killed writers. The last
 * test runs without the fixture, because it needs the shared /tmp fallback.
 */
#include "libs/common/owner_only_write/owner_only_write.hpp"
#include "src/printer_credentials/printer_credentials.hpp"

#include "testing/support/kill_rounds.hpp"
#include "testing/support/outcome.hpp"
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace kelvora;
using namespace kelvora::printer_credentials;
using kelvora::testing::outcome;
namespace fs = std::filesystem;

namespace {

std::string read_file(fs::path const& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// lstat reports a link itself rather than its target. The mask keeps the set-id and sticky bits
// too, so a comparison with 0600 also proves those are clear.
mode_t mode_of(fs::path const& path)
{
    struct stat info { };
    ::lstat(path.c_str(), &info);
    return info.st_mode & 07777;
}

class Credentials : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the X characters, so the pattern must be a writable
        // array.
        char pattern[] = "/tmp/kelvora-credentials-XXXXXX";
        root = ::mkdtemp(pattern);
        setenv("XDG_DATA_HOME", root.c_str(), 1);
        // Only the path is computed here; the folder does not exist until store_dir is first
        // called.
        folder = root / "tech.kelvora.hub" / "printers";
        file = folder / kFileName;
    }
    void TearDown() override { fs::remove_all(root); }

    fs::path root, folder, file;
    secret_store::SecretStore keyless { std::nullopt };
    secret_store::SecretStore sealing { secret_store::Key { 1, 2, 3 } };
};

}

TEST_F(Credentials, StoresTheTextVerbatim)
{
    EXPECT_EQ(load_printer_credentials(sealing).value(), "{}");
    // The payload is never parsed: text that is not JSON, and blanks around JSON, must come back
    // byte for byte.
    for (std::string text : { " {\"a\":1}\n", "not json at all" }) {
        ASSERT_TRUE(save_printer_credentials(text, sealing).has_value());
        EXPECT_EQ(load_printer_credentials(sealing).value(), text);
        EXPECT_EQ(sealing.open(read_file(file), kFileName).value(), text);
        EXPECT_EQ(mode_of(file), 0600u);
    }
    // Blank text is accepted by the save; it is the load that turns it into "{}".
    for (std::string blank : { "", "  \n\t " }) {
        ASSERT_TRUE(save_printer_credentials(blank, sealing).has_value());
        EXPECT_EQ(load_printer_credentials(sealing).value(), "{}");
    }
}

// An older build's plain file is read with or without a key; it is sealed
// by the next save, and without a key nothing is saved at all.
TEST_F(Credentials, SealedAtRestAndPlainFilesMoveOver)
{
    // Calling store_dir also creates the folder that this direct write needs.
    ASSERT_TRUE(write_owner_only(*store_dir(), kFileName, "{\"p\":\"plain\"}").has_value());
    EXPECT_EQ(load_printer_credentials(keyless).value(), "{\"p\":\"plain\"}");
    EXPECT_EQ(load_printer_credentials(sealing).value(), "{\"p\":\"plain\"}");
    EXPECT_EQ(outcome(save_printer_credentials("{\"p\":\"new\"}", keyless)),
        std::string("Не удалось записать printer-credentials.json: ") + secret_store::kNoKeyring);
    // The refused save must leave the plain file as it was.
    EXPECT_EQ(read_file(file), "{\"p\":\"plain\"}");
    // With a key the plain file is accepted as the old contents, and the save replaces it with a
    // sealed one.
    ASSERT_TRUE(save_printer_credentials("{\"p\":\"sealed\"}", sealing).has_value());
    EXPECT_TRUE(secret_store::is_sealed(read_file(file)));
    EXPECT_EQ(mode_of(file), 0600u);
    EXPECT_EQ(load_printer_credentials(sealing).value(), "{\"p\":\"sealed\"}");
}

TEST_F(Credentials, TemporaryFilesAreAlwaysNewAndNeverLeftBehind)
{
    // The first save creates the folder, so that the leftovers below can be placed in it.
    ASSERT_TRUE(save_printer_credentials("{}", sealing).has_value());
    // Names a writer of an older build used: a stale file and a planted link.
    auto stale = folder / (std::string(kFileName) + ".tmp");
    {
        // The inner block closes the stream, so the text is on disk before the next save runs.
        std::ofstream(stale) << "stale";
    }
    ::chmod(stale.c_str(), 0666);
    // The link's target lies outside the store folder; a save that wrote through the link would
    // change this text.
    auto elsewhere = root / "elsewhere";
    {
        std::ofstream(elsewhere) << "untouched";
    }
    fs::create_symlink(elsewhere, folder / "link.tmp");
    ASSERT_TRUE(save_printer_credentials("{\"a\":1}", sealing).has_value());
    ASSERT_TRUE(save_printer_credentials("{\"a\":2}", sealing).has_value());
    EXPECT_EQ(read_file(elsewhere), "untouched");
    EXPECT_EQ(load_printer_credentials(sealing).value(), "{\"a\":2}");
    EXPECT_EQ(mode_of(file), 0600u);
    EXPECT_FALSE(fs::is_symlink(file));
    std::vector<std::string> names;
    for (auto const& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // Directory order is unspecified, so the names are sorted before they are compared.
    std::ranges::sort(names);
    // Just the two planted names and the store itself: the saves neither left a temporary file nor
    // removed what they did not create.
    EXPECT_EQ(names,
        (std::vector<std::string> { "link.tmp", std::string(kFileName), std::string(kFileName) + ".tmp" }));
}

// Writers of one file at the same time: each save answers success and the
// file holds one of the payloads whole.
TEST_F(Credentials, ConcurrentSavesOfOneFileAllSucceed)
{
    // The writers below use `folder` directly, so it has to exist before they start.
    ASSERT_TRUE(store_dir().has_value());
    constexpr int kWriters = 8;
    std::vector<std::string> payloads;
    // Each payload is 64 KiB of a single letter, "a" to "h", so a file mixed from two writers or
    // cut short would equal none of them.
    for (int i = 0; i < kWriters; ++i)
        payloads.emplace_back(std::size_t(64) << 10, static_cast<char>('a' + i));
    // One slot for each writer, sized beforehand, lets the threads record errors without a lock.
    std::vector<std::string> failures(kWriters);
    std::vector<std::thread> writers;
    for (int i = 0; i < kWriters; ++i) {
        // The index is captured by value, because the loop changes it while the threads run.
        writers.emplace_back([&, i] {
            for (int round = 0; round < 25; ++round)
                if (auto saved = write_owner_only(folder, "bambu-printers.json", payloads[i]); !saved)
                    failures[i] = saved.error();
        });
    }
    for (auto& writer : writers)
        writer.join();
    for (int i = 0; i < kWriters; ++i)
        EXPECT_EQ(failures[i], "") << "writer " << i;
    auto text = read_file(folder / "bambu-printers.json");
    EXPECT_NE(std::ranges::find(payloads, text), payloads.end()) << text.size() << " bytes";
    EXPECT_EQ(mode_of(folder / "bambu-printers.json"), 0600u);
    std::size_t entries = 0;
    for ([[maybe_unused]] auto const& entry : fs::directory_iterator(folder))
        ++entries;
    EXPECT_EQ(entries, 1u); // no temporary file left behind
}

// A file this key cannot open (the keyring was reset, or is another one) is
// reported by every load and refused by every save, left byte for byte as
// it was; the keyring that sealed it still opens it.
TEST_F(Credentials, AnUnreadableFileIsNeverTakenForAnEmptyStore)
{
    ASSERT_TRUE(save_printer_credentials("{\"other\":\"printer\"}", sealing).has_value());
    auto const before = read_file(file);
    secret_store::SecretStore wrong_key(secret_store::Key { 9 });
    // The second pass shows that the refusals of the first changed nothing.
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_EQ(outcome(load_printer_credentials(wrong_key)),
            std::string("Не удалось прочитать printer-credentials.json: ") + secret_store::kOtherKey);
        EXPECT_EQ(outcome(save_printer_credentials("{}", wrong_key)),
            std::string("Не удалось записать printer-credentials.json: ") + secret_store::kOtherKey);
        // A missing key is reported differently from a wrong one, so the user can tell the two
        // causes apart.
        EXPECT_EQ(outcome(load_printer_credentials(keyless)),
            std::string("Не удалось прочитать printer-credentials.json: ") + secret_store::kNoKeyring);
        EXPECT_EQ(outcome(save_printer_credentials("{}", keyless)),
            std::string("Не удалось записать printer-credentials.json: ") + secret_store::kNoKeyring);
    }
    EXPECT_EQ(read_file(file), before);
    EXPECT_EQ(load_printer_credentials(sealing).value(), "{\"other\":\"printer\"}");
    EXPECT_TRUE(save_printer_credentials("{\"other\":\"printer\",\"new\":1}", sealing).has_value());

    // A file that exists but cannot be read at all.
    fs::remove(file);
    // A directory in the file's place makes reading fail with EISDIR, which is 21 on Linux,
    // whatever the user's rights.
    fs::create_directory(file);
    EXPECT_TRUE(outcome(load_printer_credentials(sealing)).ends_with("(os error 21)"));
    EXPECT_TRUE(outcome(save_printer_credentials("{}", sealing)).ends_with("(os error 21)"));
    fs::remove(file);
    // Once nothing is there, the load is back to "{}": only absence counts as empty, not a failed
    // read.
    EXPECT_EQ(load_printer_credentials(sealing).value(), "{}");
    EXPECT_TRUE(save_printer_credentials("{}", sealing).has_value());
}

TEST_F(Credentials, WriteFailuresNameTheBareFile)
{
    // Only the parent is created, so a plain file can take the folder's own name and the write
    // fails with ENOTDIR, 20 on Linux.
    fs::create_directories(folder.parent_path());
    {
        std::ofstream(folder) << "a file where the folder should be";
    }
    auto failed = write_owner_only(folder, "bambu-printers.json", "{}");
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), "Не удалось записать bambu-printers.json: Not a directory (os error 20)");
}

TEST_F(Credentials, KillDuringSaveLeavesTheOldOrTheNewFile)
{
    // The payloads differ in both length and letter, so a truncated or mixed file matches neither.
    std::string const first(2 << 20, 'a');
    std::string const second(1 << 20, 'b');
    // Even numbers give the 2 MiB text and odd ones the 1 MiB text, so neighbouring saves always
    // differ and the contents show which of the two landed.
    auto payload = [&](long n) -> std::string const& { return n % 2 ? second : first; };
    ASSERT_TRUE(save_printer_credentials(payload(0), sealing).has_value());
    kelvora::testing::KillRounds rounds(7);
    long last = 0;
    for (int round = 0; round < 15; ++round) {
        auto completed
            = rounds.round(last + 1, [&](long n) { (void)save_printer_credentials(payload(n), sealing); });
        ASSERT_TRUE(completed) << "round " << round << ": " << completed.error();
        auto text = load_printer_credentials(sealing).value();
        // The kill may fall just before or just after the next save takes effect, so the file may
        // hold the completed save or the one after it.
        ASSERT_TRUE(text == payload(*completed) || text == payload(*completed + 1))
            << "round " << round << ": " << text.size() << " bytes";
        // Continues from what the file really holds. With 4 completed, a file of "a" keeps 4 and
        // the next round starts at 5; a file of "b" means save 5 landed, so it starts at 6.
        last = text == payload(*completed) ? *completed : *completed + 1;
    }
}

// With neither variable set there is no user data folder, so store_dir falls back to /tmp.
TEST(CredentialsFolder, SharedTmpFolderMustBeOurs)
{
    // Copied into a string, because the pointer from getenv may not outlive the unsetenv below.
    auto saved_home = std::getenv("HOME") ? std::string(std::getenv("HOME")) : std::string();
    unsetenv("XDG_DATA_HOME");
    unsetenv("HOME");
    fs::path app = "/tmp/tech.kelvora.hub";
    // The path is fixed, so a folder left by an earlier run would hide whether this call creates
    // it with mode 0700.
    fs::remove_all(app);
    auto folder = store_dir();
    ASSERT_TRUE(folder.has_value()) << folder.error();
    EXPECT_EQ(*folder, app / "printers");
    EXPECT_EQ(mode_of(app), 0700u);
    // Giving a folder to another user needs root, so the refusal is checked only then.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(app.c_str(), 65534, 65534), 0);
        EXPECT_EQ(store_dir().error(), "/tmp/tech.kelvora.hub belongs to another user");
        secret_store::SecretStore sealing(secret_store::Key { 1 });
        // The save goes through store_dir too, so it fails before anything is written.
        EXPECT_FALSE(save_printer_credentials("{}", sealing).has_value());
    }
    fs::remove_all(app);
    if (!saved_home.empty())
        setenv("HOME", saved_home.c_str(), 1);
}
