#include <bambu/registry.hpp>

#include <gtest/gtest.h>
#include <testing/support/kill_rounds.hpp>

#include <unistd.h>

#include <fstream>

using namespace kelvora::bambu;
using kelvora::secret_store::SecretStore;

namespace {

struct Folder {
    std::filesystem::path path = std::filesystem::temp_directory_path() / ("bambu-registry-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
    Folder() { std::filesystem::create_directories(path); }
    ~Folder() { std::filesystem::remove_all(path); }
    void write(std::string const& text) const { std::ofstream(path / kRegistryFile) << text; }
    std::string read() const
    {
        std::ifstream file(path / kRegistryFile);
        return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    }
    static inline int counter = 0;
};

SecretStore const plain(std::nullopt);

}

TEST(Registry, AddsListsUpgradesAndRemoves)
{
    Folder folder;
    Registry registry(folder.path);
    EXPECT_TRUE(registry.list(plain)->empty());
    EXPECT_EQ(registry.remove(plain, "bambu:X").error(), "not_found");

    auto sent = registry.insert(plain, "01P00A1", "C12", std::nullopt, std::nullopt);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->name, "P1S");
    EXPECT_EQ(to_json(*sent)["host"], nullptr);
    EXPECT_EQ(registry.insert(plain, "01P00A1", "C12", std::nullopt, std::nullopt).error(), "duplicate");
    EXPECT_EQ(registry.set_code(plain, "bambu:01P00A1", "abcdefgh").error(), "not_found");

    auto upgraded = registry.insert(plain, "01P00A1", "ignored", "ignored", std::pair<std::string, std::string>("10.0.0.5", "abcd1234"));
    ASSERT_TRUE(upgraded);
    EXPECT_EQ(upgraded->id, sent->id);
    EXPECT_EQ(upgraded->name, "P1S");
    EXPECT_EQ(upgraded->added_at, sent->added_at);
    EXPECT_EQ(upgraded->host, "10.0.0.5");
    EXPECT_EQ(registry.insert(plain, "01P00A1", "C12", std::nullopt, std::pair<std::string, std::string>("h", "c")).error(), "duplicate");
    EXPECT_EQ(registry.control_target(plain, "bambu:01P00A1")->value().access_code, "abcd1234");
    EXPECT_EQ(to_json(registry.list(plain)->at(0)).dump().find("abcd1234"), std::string::npos);

    EXPECT_EQ(registry.insert(plain, "S2", "", std::nullopt, std::nullopt)->name, "Bambu Lab");
    EXPECT_EQ(registry.insert(plain, "S3", "Z9", std::nullopt, std::nullopt)->name, "Z9");
    EXPECT_EQ(registry.rename(plain, "bambu:S2", "  Shop  ")->name, "Shop");
    EXPECT_EQ(registry.rename(plain, "bambu:S2", std::string(65, 'a')).error(), "invalid_name");
    std::string wide;
    for (int i = 0; i < 64; ++i)
        wide += "ж";
    EXPECT_TRUE(registry.rename(plain, "bambu:S2", wide));
    EXPECT_EQ(registry.rename(plain, "bambu:S2", "   ").error(), "invalid_name");
    EXPECT_TRUE(registry.remove(plain, "bambu:S3"));
    EXPECT_EQ(registry.list(plain)->size(), 2u);

    // The file survives a new registry (a restart).
    Registry again(folder.path);
    EXPECT_EQ(again.controls(plain)->size(), 1u);
    auto text = folder.read();
    EXPECT_TRUE(text.starts_with("[\n  {\n    \"id\": \"bambu:01P00A1\",\n    \"serial\": \"01P00A1\",")) << text;
    EXPECT_FALSE(text.ends_with("\n"));
}

TEST(Registry, KeepsOpaqueRowsAndMovesDamagedFilesAside)
{
    Folder folder;
    folder.write(R"([{"id":"bambu:A","serial":"A","modelCode":"C11","name":"a","level":"control","host":"h","addedAt":"t"},
        {"id":"bambu:B","serial":"B","modelCode":"C11","name":"b","addedAt":"t","extra":1},
        ["bambu:C","C","N1","c","control","10.0.0.9","12345678","t"], 7])");
    Registry registry(folder.path);
    auto list = registry.list(plain);
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ(list->at(1).host, "10.0.0.9");
    EXPECT_EQ(registry.insert(plain, "A", "C11", std::nullopt, std::nullopt).error(), "duplicate");
    EXPECT_TRUE(registry.rename(plain, "bambu:B", "bee"));
    auto text = folder.read();
    EXPECT_NE(text.find("\"level\": \"control\""), std::string::npos);
    EXPECT_EQ(text.find("extra"), std::string::npos);
    EXPECT_TRUE(text.ends_with("\n  7\n]")) << text;

    for (auto damaged : { "{}", "" }) {
        folder.write(damaged);
        EXPECT_TRUE(registry.list(plain)->empty());
        EXPECT_FALSE(std::filesystem::exists(folder.path / kRegistryFile));
    }
    int moved = 0;
    for (auto const& item : std::filesystem::directory_iterator(folder.path))
        moved += item.path().filename().string().starts_with("bambu-printers.json.corrupt-");
    EXPECT_EQ(moved, 2);
    EXPECT_TRUE(registry.insert(plain, "N", "", std::nullopt, std::nullopt));
    EXPECT_EQ(registry.list(plain)->size(), 1u);

    std::filesystem::remove(folder.path / kRegistryFile);
    std::filesystem::create_directory(folder.path / kRegistryFile);
    EXPECT_EQ(registry.list(plain).error(), "open_failed");
}

TEST(Registry, AccessCodesAreSealedAtRestAndPlainFilesStillRead)
{
    Folder folder;
    SecretStore sealing(kelvora::secret_store::Key { 1, 2, 3 });
    folder.write(R"([["bambu:C","C","N1","c","control","10.0.0.9","12345678","t"]])");
    Registry registry(folder.path);
    EXPECT_EQ(registry.control_target(sealing, "bambu:C")->value().access_code, "12345678");
    EXPECT_TRUE(registry.set_code(sealing, "bambu:C", "87654321"));
    auto text = folder.read();
    EXPECT_TRUE(kelvora::secret_store::is_sealed(text));
    EXPECT_EQ(text.find("87654321"), std::string::npos);
    EXPECT_EQ(registry.control_target(sealing, "bambu:C")->value().access_code, "87654321");
    EXPECT_EQ(registry.list(plain).error(), "open_failed"); // sealed, and no key: never moved aside
    EXPECT_TRUE(std::filesystem::exists(folder.path / kRegistryFile));
}

TEST(Registry, KillDuringSavesNeverLeavesABrokenFile)
{
    Folder folder;
    Registry registry(folder.path);
    ASSERT_TRUE(registry.insert(plain, "K", "C12", std::nullopt, std::nullopt));
    auto name = [](long n) { return "name " + std::to_string(n) + std::string(static_cast<std::size_t>(n % 50), 'x'); };
    kelvora::testing::KillRounds rounds(7);
    long last = 0;
    for (int round = 0; round < 8; ++round) {
        auto completed = rounds.round(last + 1, [&](long n) { (void)registry.rename(plain, "bambu:K", name(n)); });
        ASSERT_TRUE(completed) << "round " << round << ": " << completed.error();
        auto list = registry.list(plain);
        ASSERT_TRUE(list);
        ASSERT_EQ(list->size(), 1u);
        auto const& now = list->front().name;
        ASSERT_TRUE(now == name(*completed) || now == name(*completed + 1)) << "round " << round << ": " << now;
        last = now == name(*completed) ? *completed : *completed + 1;
    }
    for (auto const& item : std::filesystem::directory_iterator(folder.path))
        EXPECT_FALSE(item.path().filename().string().starts_with("bambu-printers.json.corrupt-"));
}
