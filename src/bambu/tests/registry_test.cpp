/*
 * Runs the printer registry against real folders on disk. Every test makes a throwaway directory,
 * points a `Registry` at it, and checks the answers it gives, and where it matters the bytes it
 * leaves behind. The key store is an argument of each call and not part of the registry, so one
 * test can try the same file with different keys. Failures are compared by their short reason
 * strings.
 */
#include "src/bambu/registry.hpp"

#include "testing/support/kill_rounds.hpp"
#include "testing/support/outcome.hpp"
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

using namespace kelvora::bambu;
using kelvora::secret_store::SecretStore;
using kelvora::testing::outcome;

namespace {

// `Folder::read` opens files with this same store, so it can only read what a test saved with it.
SecretStore const store(kelvora::secret_store::Key { 4, 5, 6 });

// The process id keeps test programs running side by side apart, and the counter keeps folders
// within one process apart. The destructor deletes the whole tree, including anything the registry
// moved aside.
struct Folder {
    std::filesystem::path path = std::filesystem::temp_directory_path()
        / ("bambu-registry-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
    Folder() { std::filesystem::create_directories(path); }
    ~Folder() { std::filesystem::remove_all(path); }
    // A plain file, as an older build or a hand edit leaves it.
    void write(std::string const& text) const { std::ofstream(path / kRegistryFile) << text; }
    // The raw bytes on disk, sealed or plain. A missing file reads as an empty string.
    std::string stored() const
    {
        std::ifstream file(path / kRegistryFile);
        return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    }
    // The decrypted text. `value()` throws if the file cannot be opened with the store, which
    // fails the test.
    std::string read() const { return store.open(stored(), kRegistryFile).value(); }
    static inline int counter = 0;
};

}

TEST(Registry, AddsListsUpgradesAndRemoves)
{
    Folder folder;
    Registry registry(folder.path);
    EXPECT_TRUE(registry.list(store)->empty());
    EXPECT_EQ(registry.remove(store, "bambu:X").error(), "not_found");

    // Without a host and code pair the row has no host. As no name is given either, the name comes
    // from the model code: "C12" becomes "P1S".
    auto sent = registry.insert(store, "01P00A1", "C12", std::nullopt, std::nullopt);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->name, "P1S");
    EXPECT_EQ(to_json(*sent)["host"], nullptr);
    EXPECT_EQ(registry.insert(store, "01P00A1", "C12", std::nullopt, std::nullopt).error(), "duplicate");
    // The serial is known, but its row has no host and code yet, so there is no code to change.
    EXPECT_EQ(registry.set_code(store, "bambu:01P00A1", "abcdefgh").error(), "not_found");

    // A known serial that now brings a host and code upgrades its row instead of being a
    // duplicate. The id, name and time of adding stay, so both "ignored" arguments have no effect.
    auto upgraded = registry.insert(
        store, "01P00A1", "ignored", "ignored", std::pair<std::string, std::string>("10.0.0.5", "abcd1234"));
    ASSERT_TRUE(upgraded);
    EXPECT_EQ(upgraded->id, sent->id);
    EXPECT_EQ(upgraded->name, "P1S");
    EXPECT_EQ(upgraded->added_at, sent->added_at);
    EXPECT_EQ(upgraded->host, "10.0.0.5");
    // The row already has a host and code, so a second pair is refused.
    EXPECT_EQ(
        registry.insert(store, "01P00A1", "C12", std::nullopt, std::pair<std::string, std::string>("h", "c"))
            .error(),
        "duplicate");
    EXPECT_EQ(registry.control_target(store, "bambu:01P00A1")->value().access_code, "abcd1234");
    // The JSON form of a record must not carry the access code.
    EXPECT_EQ(to_json(registry.list(store)->at(0)).dump().find("abcd1234"), std::string::npos);

    // The name falls back in steps: an empty model code gives "Bambu Lab", and an unknown one such
    // as "Z9" stands for itself.
    EXPECT_EQ(registry.insert(store, "S2", "", std::nullopt, std::nullopt)->name, "Bambu Lab");
    EXPECT_EQ(registry.insert(store, "S3", "Z9", std::nullopt, std::nullopt)->name, "Z9");
    EXPECT_EQ(registry.rename(store, "bambu:S2", "  Shop  ")->name, "Shop");
    EXPECT_EQ(registry.rename(store, "bambu:S2", std::string(65, 'a')).error(), "invalid_name");
    std::string wide;
    // Each letter takes two bytes in UTF-8, so this name has 64 characters but 128 bytes. It
    // passes where 65 ASCII letters fail, so the limit counts characters.
    for (int i = 0; i < 64; ++i)
        wide += "ж";
    EXPECT_TRUE(registry.rename(store, "bambu:S2", wide));
    EXPECT_EQ(registry.rename(store, "bambu:S2", "   ").error(), "invalid_name");
    EXPECT_TRUE(registry.remove(store, "bambu:S3"));
    EXPECT_EQ(registry.list(store)->size(), 2u);

    // The file survives a new registry (a restart).
    Registry again(folder.path);
    // Two rows are left, but only the upgraded one has a host and code.
    EXPECT_EQ(again.controls(store)->size(), 1u);
    auto text = folder.read();
    // Pins the saved layout: two-space indent, id before serial, and no newline at the end.
    EXPECT_TRUE(text.starts_with("[\n  {\n    \"id\": \"bambu:01P00A1\",\n    \"serial\": \"01P00A1\","))
        << text;
    EXPECT_FALSE(text.ends_with("\n"));
}

TEST(Registry, KeepsOpaqueRowsAndMovesDamagedFilesAside)
{
    Folder folder;
    // Four shapes of row: A claims control but has no access code, B has an unknown key, C is a
    // plain array of values, and 7 is no record. Only B and C are listed.
    folder.write(
        R"([{"id":"bambu:A","serial":"A","modelCode":"C11","name":"a","level":"control","host":"h","addedAt":"t"},
        {"id":"bambu:B","serial":"B","modelCode":"C11","name":"b","addedAt":"t","extra":1},
        ["bambu:C","C","N1","c","control","10.0.0.9","12345678","t"], 7])");
    Registry registry(folder.path);
    auto list = registry.list(store);
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ(list->at(1).host, "10.0.0.9");
    // A is not listed, yet its serial still blocks a second insert.
    EXPECT_EQ(registry.insert(store, "A", "C11", std::nullopt, std::nullopt).error(), "duplicate");
    // A rename rewrites the whole file. B is written from its known fields, so "extra" goes, while
    // the unreadable 7 is kept in its place at the end.
    EXPECT_TRUE(registry.rename(store, "bambu:B", "bee"));
    auto text = folder.read();
    EXPECT_NE(text.find("\"level\": \"control\""), std::string::npos);
    EXPECT_EQ(text.find("extra"), std::string::npos);
    EXPECT_TRUE(text.ends_with("\n  7\n]")) << text;

    // Valid JSON that is not an array and an empty file both count as damaged: the list is empty
    // and the file leaves its name.
    for (auto damaged : { "{}", "" }) {
        folder.write(damaged);
        EXPECT_TRUE(registry.list(store)->empty());
        EXPECT_FALSE(std::filesystem::exists(folder.path / kRegistryFile));
    }
    int moved = 0;
    for (auto const& item : std::filesystem::directory_iterator(folder.path))
        moved += item.path().filename().string().starts_with("bambu-printers.json.corrupt-");
    // The second damaged file must not replace the first, or only one would be counted.
    EXPECT_EQ(moved, 2);
    EXPECT_TRUE(registry.insert(store, "N", "", std::nullopt, std::nullopt));
    EXPECT_EQ(registry.list(store)->size(), 1u);

    // A directory under the file's name cannot be read at all. That is an error, not an empty
    // list.
    std::filesystem::remove(folder.path / kRegistryFile);
    std::filesystem::create_directory(folder.path / kRegistryFile);
    EXPECT_EQ(registry.list(store).error(), "open_failed");
}

TEST(Registry, AccessCodesAreSealedAtRestAndPlainFilesStillRead)
{
    Folder folder;
    folder.write(R"([["bambu:C","C","N1","c","control","10.0.0.9","12345678","t"]])");
    Registry registry(folder.path);
    EXPECT_EQ(registry.control_target(store, "bambu:C")->value().access_code, "12345678");
    // The first save after reading a plain file seals it, so the new code no longer shows in the
    // raw bytes but still comes back through the store.
    EXPECT_TRUE(registry.set_code(store, "bambu:C", "87654321"));
    auto text = folder.stored();
    EXPECT_TRUE(kelvora::secret_store::is_sealed(text));
    EXPECT_EQ(text.find("87654321"), std::string::npos);
    EXPECT_EQ(registry.control_target(store, "bambu:C")->value().access_code, "87654321");
}

// Another keyring's file, or any while no keyring gives a key: every
// operation answers the store's reason, and the file is neither taken for
// damaged and moved aside nor replaced.
TEST(Registry, AFileThisKeyCannotOpenIsKeptAsItIs)
{
    Folder folder;
    Registry registry(folder.path);
    ASSERT_TRUE(registry.insert(
        store, "A", "C11", std::nullopt, std::pair<std::string, std::string>("10.0.0.9", "12345678")));
    auto const before = folder.stored();
    struct Case {
        SecretStore other;
        char const* reason;
    } const cases[] = { { SecretStore(kelvora::secret_store::Key { 9 }), kelvora::secret_store::kOtherKey },
        { SecretStore(std::nullopt), kelvora::secret_store::kNoKeyring } };
    for (auto const& item : cases) {
        EXPECT_EQ(outcome(registry.list(item.other)), item.reason);
        EXPECT_EQ(outcome(registry.insert(item.other, "B", "C11", std::nullopt, std::nullopt)), item.reason);
        EXPECT_EQ(outcome(registry.remove(item.other, "bambu:A")), item.reason);
        EXPECT_EQ(folder.stored(), before);
    }
    // Without a key nothing is saved, even where there was no file.
    std::filesystem::remove(folder.path / kRegistryFile);
    EXPECT_EQ(outcome(registry.insert(SecretStore(std::nullopt), "B", "C11", std::nullopt, std::nullopt)),
        kelvora::secret_store::kNoKeyring);
    EXPECT_FALSE(std::filesystem::exists(folder.path / kRegistryFile));
    // Counting every entry also catches a temporary file left behind by the refused save.
    std::size_t entries = 0;
    for ([[maybe_unused]] auto const& item : std::filesystem::directory_iterator(folder.path))
        ++entries;
    EXPECT_EQ(entries, 0u);
}

TEST(Registry, KillDuringSavesNeverLeavesABrokenFile)
{
    Folder folder;
    Registry registry(folder.path);
    ASSERT_TRUE(registry.insert(store, "K", "C12", std::nullopt, std::nullopt));
    // The length changes with each number, from no padding at 50 to 49 letters at 99, so a mix of
    // two saves would not match either name.
    auto name = [](long n) {
        return "name " + std::to_string(n) + std::string(static_cast<std::size_t>(n % 50), 'x');
    };
    kelvora::testing::KillRounds rounds(7);
    long last = 0;
    for (int round = 0; round < 8; ++round) {
        auto completed
            = rounds.round(last + 1, [&](long n) { (void)registry.rename(store, "bambu:K", name(n)); });
        ASSERT_TRUE(completed) << "round " << round << ": " << completed.error();
        auto list = registry.list(store);
        ASSERT_TRUE(list);
        ASSERT_EQ(list->size(), 1u);
        auto const& now = list->front().name;
        // A save may reach the disk just before the kill keeps it from being counted. If 12
        // completed, the file may hold name 12 or 13, and nothing else.
        ASSERT_TRUE(now == name(*completed) || now == name(*completed + 1))
            << "round " << round << ": " << now;
        // The next round goes on from what the file really holds, so no number is used twice.
        last = now == name(*completed) ? *completed : *completed + 1;
    }
    for (auto const& item : std::filesystem::directory_iterator(folder.path))
        EXPECT_FALSE(item.path().filename().string().starts_with("bambu-printers.json.corrupt-"));
}
