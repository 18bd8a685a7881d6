// One data folder across the keyrings a user may meet, one process per run
// (keyring_runs.sh runs them in order, each on a private bus): the first
// keyring pairs printers and stores credentials, Bambu access codes and a
// sign-in; with no Secret Service and with a new keyring that lacks the
// first one's key nothing is read as empty and every save is refused, the
// files left byte for byte; the first keyring finds everything again; the
// new one keeps the files aside and saves again; and the first one still
// opens what was kept aside.
#include "app/router.hpp"
#include "app/secret_file_routes.hpp"

#include "libs/common/secret_store/secret_store.hpp"
#include "plugins/auth/keychain.hpp"
#include "src/bambu/registry.hpp"
#include "src/printer_credentials/printer_credentials.hpp"

#include "testing/peers/runtime.hpp"
#include "testing/support/files.hpp"
#include "testing/support/harness.hpp"
#include "testing/support/outcome.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>

using framework::Json;
using framework::Reply;
using kelvora::secret_store::SecretStore;
using kelvora::testing::outcome;
namespace fs = std::filesystem;
namespace secret_store = kelvora::secret_store;
using namespace std::chrono_literals;

namespace {

constexpr char kCredentials[]
    = R"({"local:a":{"kind":"apiKey","apiKey":"key-a"},"local:b":{"kind":"account","username":"u","password":"pw-b"}})";
constexpr char kNewCredentials[] = R"({"local:c":{"kind":"apiKey","apiKey":"key-c"}})";

fs::path data() { return fs::path(std::getenv("XDG_DATA_HOME")); }
fs::path app_folder() { return data() / "tech.kelvora.hub"; }
// The runs' own notes, outside the application's folder.
fs::path notes() { return data() / "runs"; }

std::string bytes_of(fs::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::map<std::string, std::string> files_of_first_run()
{
    return kelvora::testing::files_below(notes() / "first-run");
}

// The application's files that differ from the first run's, byte for byte.
std::vector<std::string> changed_since_first_run()
{
    return kelvora::testing::changes(files_of_first_run(), kelvora::testing::files_below(app_folder()));
}

class KeyringRuns : public ::testing::Test {
protected:
    // This run comes right after run `previous`.
    void follow(int previous)
    {
        auto stage = fs::exists(notes() / "stage") ? std::stoi(bytes_of(notes() / "stage")) : 0;
        ASSERT_EQ(stage, previous) << "the runs went out of order";
    }
    void finish(int run)
    {
        fs::create_directories(notes());
        std::ofstream(notes() / "stage") << run;
    }

    Reply call(std::string command, Json body = Json::object())
    {
        auto future = framework::testing::call(
            app.handle(), [](framework::Invoke& call) { return kelvora::router::route(call); },
            std::move(command), std::move(body));
        return framework::testing::answer(future, 60s);
    }
    std::string save_credentials(std::string payload)
    {
        auto reply = call("save_printer_credentials", Json { { "payload", std::move(payload) } });
        return reply.kind == Reply::Kind::Error ? reply.error : "";
    }
    Reply load_credentials() { return call("load_printer_credentials"); }
    // The unreadable files the page is told of, as "kind file" lines.
    std::vector<std::string> unreadable()
    {
        auto reply = call("unreadable_secret_files");
        EXPECT_EQ(reply.kind, Reply::Kind::Json) << reply.error;
        std::vector<std::string> found;
        for (auto const& item : reply.json)
            found.push_back(item["kind"].get<std::string>() + " " + item["file"].get<std::string>());
        return found;
    }

    // The store of this run's keyring, as the commands have it.
    SecretStore store()
    {
        auto key = runtime.run(secret_store::key_from_secret_service(60s));
        EXPECT_TRUE(key.has_value()) << key.error();
        return SecretStore(key.value_or(std::nullopt));
    }
    kelvora::auth::keychain::Keychain keychain()
    {
        return kelvora::auth::keychain::Keychain(kelvora::auth::keychain::token_dir(), store());
    }
    kelvora::bambu::Registry registry { printer_credentials_folder() };
    static fs::path printer_credentials_folder() { return kelvora::printer_credentials::store_dir().value(); }
    std::vector<std::string> bambu_rows()
    {
        std::vector<std::string> rows;
        auto listed = registry.list(store());
        EXPECT_TRUE(listed.has_value()) << listed.error();
        for (auto const& row : listed.value_or(std::vector<kelvora::bambu::PrinterDto> {}))
            rows.push_back(row.id + " " + row.name);
        return rows;
    }

    // A run whose keyring cannot open the files: nothing is found, and every
    // save is refused with `reason`.
    void expect_every_save_refused(std::string const& reason)
    {
        auto keys = keychain();
        auto const current = store();
        EXPECT_EQ(keys.get_paired_token("local:a"), std::nullopt);
        EXPECT_EQ(keys.get_access_token(), std::nullopt);
        EXPECT_EQ(outcome(keys.save_paired_token("local:c", "paired-c")),
            "Failed to write paired_tokens: " + reason);
        EXPECT_EQ(
            outcome(keys.save_tokens("access-2", "refresh-2")), "Failed to write refresh_token: " + reason);
        EXPECT_EQ(load_credentials().error, "Не удалось прочитать printer-credentials.json: " + reason);
        EXPECT_EQ(
            save_credentials(kNewCredentials), "Не удалось записать printer-credentials.json: " + reason);
        EXPECT_EQ(outcome(registry.list(current)), reason);
        EXPECT_EQ(outcome(registry.insert(current, "SERIAL3", "C12", std::nullopt, std::nullopt)), reason);
    }

    kelvora::testing::Runtime runtime;
    framework::App app = framework::testing::build({});
};

}

TEST_F(KeyringRuns, FirstKeyringPairsAndStores)
{
    follow(0);
    ASSERT_TRUE(store().sealing());
    auto keys = keychain();
    ASSERT_TRUE(keys.save_paired_token("local:a", "paired-a"));
    ASSERT_TRUE(keys.save_paired_token("local:b", "paired-b"));
    ASSERT_TRUE(keys.save_tokens("access-1", "refresh-1"));
    ASSERT_TRUE(keys.save_cached_user({ "ann@example.test", "Ann", std::nullopt }));
    EXPECT_EQ(save_credentials(kCredentials), "");
    ASSERT_TRUE(registry.insert(
        store(), "SERIAL1", "C12", "Shop P1S", std::pair<std::string, std::string>("10.0.0.5", "abcd1234")));
    ASSERT_TRUE(registry.insert(store(), "SERIAL2", "C11", "Desk P1P", std::nullopt));
    EXPECT_EQ(unreadable(), std::vector<std::string> {});
    fs::create_directories(notes());
    fs::copy(app_folder(), notes() / "first-run", fs::copy_options::recursive);
    finish(1);
}

TEST_F(KeyringRuns, NoSecretServiceRefusesEverySave)
{
    follow(1);
    ASSERT_FALSE(store().sealing());
    expect_every_save_refused(secret_store::kNoKeyring);
    // Not even a file that is not there yet is written, so never in the clear.
    EXPECT_EQ(outcome(keychain().set_logged_out(true)),
        std::string("Failed to write logged_out: ") + secret_store::kNoKeyring);
    // Nothing to keep aside: the keyring is to be started, not replaced.
    EXPECT_EQ(unreadable(), std::vector<std::string> {});
    auto kept = call("set_aside_secret_files");
    EXPECT_EQ(kept.json, Json::array()) << kept.error;
    EXPECT_EQ(changed_since_first_run(), std::vector<std::string> {});
    finish(2);
}

TEST_F(KeyringRuns, NewKeyringReportsTheFilesAndRefusesEverySave)
{
    follow(2);
    ASSERT_TRUE(store().sealing());
    expect_every_save_refused(secret_store::kOtherKey);
    EXPECT_EQ(unreadable(),
        (std::vector<std::string> { "sign_in access_token", "sign_in refresh_token", "sign_in user_info",
            "pairings paired_tokens", "printer_passwords printer-credentials.json",
            "bambu_codes bambu-printers.json" }));
    EXPECT_EQ(changed_since_first_run(), std::vector<std::string> {});
    finish(3);
}

TEST_F(KeyringRuns, FirstKeyringBackFindsEverything)
{
    follow(3);
    auto keys = keychain();
    EXPECT_EQ(keys.get_paired_token("local:a"), "paired-a");
    EXPECT_EQ(keys.get_paired_token("local:b"), "paired-b");
    EXPECT_EQ(keys.get_access_token(), "access-1");
    EXPECT_EQ(keys.get_refresh_token(), "refresh-1");
    EXPECT_EQ(load_credentials().json, kCredentials);
    EXPECT_EQ(
        bambu_rows(), (std::vector<std::string> { "bambu:SERIAL1 Shop P1S", "bambu:SERIAL2 Desk P1P" }));
    EXPECT_EQ(registry.control_target(store(), "bambu:SERIAL1").value()->access_code, "abcd1234");
    EXPECT_EQ(unreadable(), std::vector<std::string> {});
    EXPECT_EQ(changed_since_first_run(), std::vector<std::string> {});
    finish(4);
}

TEST_F(KeyringRuns, KeepingTheFilesAsideLetsSavesWorkAgain)
{
    follow(4);
    auto kept = call("set_aside_secret_files");
    ASSERT_EQ(kept.kind, Reply::Kind::Json) << kept.error;
    ASSERT_EQ(kept.json.size(), 6u) << kept.json.dump();
    auto const first_run = files_of_first_run();
    for (auto const& item : kept.json) {
        auto file = item["file"].get<std::string>();
        auto aside = item["keptAs"].get<std::string>();
        EXPECT_TRUE(std::regex_match(aside,
            std::regex(std::regex_replace(file, std::regex("\\."), "\\.")
                + R"(\.unreadable-\d{4}-\d\d-\d\dT\d{4})")))
            << aside;
        auto folder = item["kind"] == "pairings" || item["kind"] == "sign_in" ? fs::path("auth")
                                                                              : fs::path("printers");
        EXPECT_EQ(bytes_of(app_folder() / folder / aside), first_run.at((folder / file).string())) << file;
        EXPECT_FALSE(fs::exists(app_folder() / folder / file)) << file;
    }
    EXPECT_EQ(unreadable(), std::vector<std::string> {});

    auto keys = keychain();
    EXPECT_EQ(keys.get_paired_token("local:a"), std::nullopt);
    ASSERT_TRUE(keys.save_paired_token("local:c", "paired-c"));
    ASSERT_TRUE(keys.save_tokens("access-2", "refresh-2"));
    EXPECT_EQ(load_credentials().json, "{}");
    EXPECT_EQ(save_credentials(kNewCredentials), "");
    ASSERT_TRUE(registry.insert(
        store(), "SERIAL3", "C12", "Annex P1S", std::pair<std::string, std::string>("10.0.0.7", "wxyz9876")));
    EXPECT_EQ(keys.get_paired_token("local:c"), "paired-c");
    EXPECT_EQ(load_credentials().json, kNewCredentials);
    EXPECT_EQ(bambu_rows(), std::vector<std::string> { "bambu:SERIAL3 Annex P1S" });
    finish(5);
}

TEST_F(KeyringRuns, FirstKeyringStillOpensTheFilesKeptAside)
{
    follow(5);
    // Now the second keyring's files are the unreadable ones; the first
    // keyring's are aside, whole, under their own names' seals.
    EXPECT_EQ(unreadable(),
        (std::vector<std::string> { "sign_in access_token", "sign_in refresh_token", "pairings paired_tokens",
            "printer_passwords printer-credentials.json", "bambu_codes bambu-printers.json" }));
    auto const first = store();
    auto const aside = [&](fs::path const& folder, std::string const& name) -> std::string {
        for (auto const& entry : fs::directory_iterator(app_folder() / folder)) {
            if (entry.path().filename().string().starts_with(name + ".unreadable-"))
                return first.open(bytes_of(entry.path()), name).value();
        }
        ADD_FAILURE() << name << " was not kept aside";
        return "";
    };
    EXPECT_EQ(aside("auth", "paired_tokens"), R"({"local:a":"paired-a","local:b":"paired-b"})");
    EXPECT_EQ(aside("auth", "access_token"), "access-1");
    EXPECT_EQ(aside("printers", "printer-credentials.json"), kCredentials);
    auto rows = Json::parse(aside("printers", "bambu-printers.json"));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["accessCode"], "abcd1234");
    EXPECT_EQ(rows[1]["serial"], "SERIAL2");
    finish(6);
}
