/*
 * Exercises the registration store on a real folder: loading, changing, failing to save and being
 * killed while saving. Tests compare the manager's state in memory with the raw file text, or open
 * a second manager on the same folder to see what a restart would find. `registered` supplies a
 * filled state whose `pc_name` marks which save produced it.
 */
#include "plugins/vpn/registration/state.hpp"

#include "testing/support/kill_rounds.hpp"
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <random>
#include <sstream>

using namespace kelvora::vpn;
using registration::RegistrationManager;
namespace fs = std::filesystem;

namespace {

class StateStore : public ::testing::Test {
protected:
    // The process id keeps test processes running at the same time out of each other's folder.
    fs::path dir = fs::temp_directory_path() / ("vpn-state-test-" + std::to_string(getpid()));
    void SetUp() override { fs::create_directories(dir); }
    void TearDown() override { fs::remove_all(dir); }

    // Gives the raw text, or an empty string when there is no file, so that a test sees exactly
    // what was saved.
    std::string file() const
    {
        std::ifstream in(dir / "registration_state.json");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    void write(std::string const& text) const { std::ofstream(dir / "registration_state.json") << text; }

    static config::RegistrationState registered(std::string name)
    {
        config::RegistrationState state;
        state.is_registered = true;
        state.public_key = "key";
        state.pc_name = std::move(name);
        state.server_config = config::ServerConfig { "h:1", "k", { "10.0.0.0/24" }, false, "10.0.0.2/24",
            std::nullopt, 1420 };
        return state;
    }
};

}

TEST_F(StateStore, UnreadableFilesStartFromTheDefaultUntouched)
{
    EXPECT_EQ(RegistrationManager(dir).get_state(), config::RegistrationState());
    EXPECT_FALSE(fs::exists(dir / "registration_state.json"));
    // One text is broken JSON, the other is valid JSON that is not accepted as a state, so even
    // its `pc_name` is dropped. Loading must leave both files as they were.
    for (auto const* text : { "{not json", R"({"pc_name":"x"})" }) {
        write(text);
        EXPECT_EQ(RegistrationManager(dir).get_state(), config::RegistrationState());
        EXPECT_EQ(file(), text);
    }
}

TEST_F(StateStore, ChangesKeepRoutesAndClearKeepsTheKey)
{
    // The routes here differ from those passed to `update_state` below, which shows whose routes
    // win.
    write(
        R"({"is_registered":true,"public_key":"old","private_key":"p","active_allowed_ips":["100.64.0.0/24"]})");
    RegistrationManager manager(dir);
    EXPECT_EQ(manager.get_state().private_key, "p");

    auto next = registered("pc");
    next.active_allowed_ips = { "10.0.0.0/24" };
    ASSERT_TRUE(manager.update_state(next));
    EXPECT_EQ(manager.get_state().active_allowed_ips, std::vector<std::string> { "100.64.0.0/24" });
    // The old private key was loaded, but the new state does not carry one, so the first save
    // removes it from the file.
    EXPECT_EQ(file().find("private_key"), std::string::npos);
    EXPECT_EQ(RegistrationManager(dir).get_state().pc_name, "pc");

    ASSERT_TRUE(manager.set_active_routes({}));
    // An empty list is written out as such instead of being left out of the file.
    EXPECT_NE(file().find("\"active_allowed_ips\": []"), std::string::npos);

    ASSERT_TRUE(manager.clear(false));
    auto kept = manager.get_state();
    EXPECT_FALSE(kept.is_registered);
    EXPECT_FALSE(kept.server_config);
    EXPECT_EQ(kept.public_key, "key");
    ASSERT_TRUE(manager.clear(true));
    EXPECT_EQ(file(), config::to_pretty_json(config::RegistrationState()));
}

TEST_F(StateStore, FailedSaveIsReportedAndKeptInMemory)
{
    // A regular file sits where the data folder should be, so creating the folder fails before
    // anything is written. The new state must nevertheless be visible in memory.
    std::ofstream(dir / "blocker") << "a file, not a folder";
    RegistrationManager manager(dir / "blocker");
    auto saved = manager.update_state(registered("pc"));
    ASSERT_FALSE(saved);
    EXPECT_TRUE(saved.error().text().starts_with("Connection failed: Failed to create dir: "))
        << saved.error().text();
    EXPECT_TRUE(manager.get_state().is_registered);
}

// A process killed at any moment of a save leaves a state that still reads as registered.
TEST_F(StateStore, KillDuringSavesNeverLosesTheRegistration)
{
    ASSERT_TRUE(RegistrationManager(dir).update_state(registered("start")));
    // The name's length encodes the number of the save: save 41 writes 41 letters. Changing
    // lengths also change the file's size from one save to the next.
    auto name = [](long n) { return std::string(static_cast<std::size_t>(n % 4000), 'x'); };
    kelvora::testing::KillRounds rounds(std::random_device {}());
    long last = 0;
    for (int round = 0; round < 120; ++round) {
        RegistrationManager writer(dir);
        auto completed
            = rounds.round(last + 1, [&](long n) { (void)writer.update_state(registered(name(n))); });
        ASSERT_TRUE(completed) << "round " << round << ": " << completed.error();
        auto state = RegistrationManager(dir).get_state();
        ASSERT_TRUE(state.is_registered) << "round " << round;
        // The kill may fall after the rename but before the save was counted. With 41 as the last
        // counted save, the file may therefore hold 41 or 42, and nothing else.
        ASSERT_TRUE(state.pc_name == name(*completed) || state.pc_name == name(*completed + 1))
            << "round " << round << ": " << state.pc_name.value_or("").size();
        // The next round continues from the save actually found on disk, so its numbers follow on
        // from the stored name.
        last = state.pc_name == name(*completed) ? *completed : *completed + 1;
    }
}
