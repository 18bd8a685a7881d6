/*
 * Tests the settings store against real files and the identity queries against shell scripts that
 * stand in for the system tools. Each test works in its own TempFolder, which is removed when the
 * test ends. The queries take their search folders as a parameter, so pointing them at the
 * temporary folder makes run_tool find the scripts.
 */
#include "plugins/device/commands.hpp"
#include "plugins/device/settings.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;
using framework::Json;
using kelvora::device::settings::SettingsStore;

namespace {

// Picks a path unique by process id and counter, so parallel runs do not collide. The folder is
// not created here; a test that needs it to exist must create it or write into it.
struct TempFolder {
    fs::path path;
    TempFolder()
        : path(fs::temp_directory_path()
            / ("device-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter()++)))
    {
    }
    ~TempFolder() { fs::remove_all(path); }
    static int& counter()
    {
        static int n = 0;
        return n;
    }
};

std::string read(fs::path const& path)
{
    // A file that cannot be opened reads as an empty string.
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

void write(fs::path const& path, std::string const& text)
{
    fs::create_directories(path.parent_path());
    // The temporary stream closes at the end of the statement, so the text is complete on disk
    // before anything reads or runs the file.
    std::ofstream(path, std::ios::binary) << text;
}

// Makes `folder/name` a script printing `out` and exiting with `code`.
void fake_tool(fs::path const& folder, std::string const& name, std::string const& out, int code)
{
    // The output is passed through %s, so backslashes in it are printed as they are. It must not
    // contain a single quote, which would end the shell string.
    write(folder / name, "#!/bin/sh\nprintf '%s' '" + out + "'\nexit " + std::to_string(code) + "\n");
    // run_tool skips files without execute permission, so the script needs it to be found.
    fs::permissions(folder / name, fs::perms::owner_all);
}

}

TEST(DeviceSettings, StoresValuesAndWritesTheWholeMapPretty)
{
    TempFolder dir;
    // Neither folder level exists yet, so the first set has to create both.
    auto folder = dir.path / "missing" / "app";
    SettingsStore store(folder);
    EXPECT_EQ(store.get("vpn_auto_connect"), Json());
    ASSERT_TRUE(store.set("vpn_auto_connect", true));
    ASSERT_TRUE(store.set("other", Json()));
    ASSERT_TRUE(store.set("vpn_auto_connect", false));
    EXPECT_EQ(store.get("vpn_auto_connect"), Json(false));
    EXPECT_EQ(store.get("other"), Json());
    // Keys come out sorted, not in the order they were set, with two spaces of indentation and no
    // final newline. The null stays in the file although get cannot tell it from a missing key.
    EXPECT_EQ(read(folder / "settings.json"), "{\n  \"other\": null,\n  \"vpn_auto_connect\": false\n}");
    EXPECT_FALSE(fs::exists(folder / "settings.json.tmp"));
    // A second store on the same folder shows that the value comes from the file and not from
    // memory.
    EXPECT_EQ(SettingsStore(folder).get("vpn_auto_connect"), Json(false));
}

TEST(DeviceSettings, MalformedFilesLoadEmptyAndAreReplacedByTheNextSet)
{
    // The cases are valid JSON that is not an object, an object with text after it, an empty file
    // and an object cut short.
    for (std::string const text : { "[1,2]", "{\"a\":1} x", "", "{\"a\":" }) {
        TempFolder dir;
        write(dir.path / "settings.json", text);
        SettingsStore store(dir.path);
        EXPECT_EQ(store.get("a"), Json()) << text;
        ASSERT_TRUE(store.set("b", 2));
        // Only "b" remains: the second case begins with a complete {"a":1}, yet nothing of it is
        // carried into the new file.
        EXPECT_EQ(Json::parse(read(dir.path / "settings.json")), Json::parse(R"({"b":2})")) << text;
    }
}

// Memory never answers what the file does not hold: a failed save keeps the
// value that was there before, in memory and on disk.
TEST(DeviceSettings, AFailedSaveKeepsTheOldValue)
{
    TempFolder dir;
    // A regular file stands where the store expects its folder, so the failure comes from creating
    // the folder, before any write.
    write(dir.path / "blocker", "a file, not a folder");
    SettingsStore store(dir.path / "blocker");
    auto failed = store.set("k", "v");
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().starts_with("Failed to create dir: ")) << failed.error();
    EXPECT_EQ(store.get("k"), Json());

    SettingsStore saved(dir.path / "app");
    ASSERT_TRUE(saved.set("k", "old"));
    // A folder where the file goes: the replacing rename fails, as a full disk would fail the write.
    fs::remove(dir.path / "app" / "settings.json");
    // The parent folder is still there, so set gets past the folder step and fails at the write,
    // which has a different error text.
    fs::create_directories(dir.path / "app" / "settings.json" / "inside");
    auto refused = saved.set("k", "new");
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().starts_with("Failed to write settings: ")) << refused.error();
    EXPECT_EQ(saved.get("k"), Json("old"));
    // A key that was never stored must stay missing after a failed save, not just keep an old
    // value.
    EXPECT_FALSE(saved.set("other", 1));
    EXPECT_EQ(saved.get("other"), Json());
}

TEST(DeviceIdentity, MissingToolsAnswerTheRunErrors)
{
    TempFolder dir;
    fs::create_directories(dir.path);
    std::vector<std::string> folders { dir.path.string() };
    EXPECT_EQ(kelvora::device::commands::pc_name(folders).error(),
        "Failed to run scutil: No such file or directory (os error 2)");
    // The name is asked for first, so its error is the one fingerprint returns.
    EXPECT_EQ(kelvora::device::commands::fingerprint(folders).error(),
        "Failed to run scutil: No such file or directory (os error 2)");
    EXPECT_EQ(kelvora::device::commands::mac_address(folders).error(),
        "Failed to run ifconfig: No such file or directory (os error 2)");
    // The real system: no scutil on Linux.
    EXPECT_TRUE(kelvora::device::commands::pc_name().error().starts_with("Failed to run scutil: "));
}

TEST(DeviceIdentity, ToolOutputsGiveNameAddressAndFingerprint)
{
    TempFolder dir;
    fs::create_directories(dir.path);
    std::vector<std::string> folders { dir.path.string() };
    fake_tool(dir.path, "scutil", "  Workshop\n", 0);
    // The output covers a carriage return, an indented line and two "ether " lines; the first one
    // is taken, with the text that follows its address.
    fake_tool(dir.path, "ifconfig",
        "en0: flags=8863\r\n\tether aa:bb:cc:dd:ee:ff  txqueuelen 1000  (Ethernet)\n\tether "
        "11:22:33:44:55:66\n",
        0);
    EXPECT_EQ(kelvora::device::commands::pc_name(folders).value(), "Workshop");
    EXPECT_EQ(kelvora::device::commands::mac_address(folders).value(),
        "aa:bb:cc:dd:ee:ff  txqueuelen 1000  (Ethernet)");

    // Rewritten with a bare address, so the expected hash input is just the name followed by the
    // address.
    fake_tool(dir.path, "ifconfig", "\tether aa:bb:cc:dd:ee:ff\n", 0);
    EXPECT_EQ(kelvora::device::commands::fingerprint(folders).value(),
        kelvora::device::commands::sha256_hex("Workshopaa:bb:cc:dd:ee:ff"));
    EXPECT_EQ(kelvora::device::commands::sha256_hex("abc"),
        "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

    fake_tool(dir.path, "ifconfig", "inet 10.0.0.1\n", 0);
    EXPECT_EQ(kelvora::device::commands::mac_address(folders).error(),
        "Could not find ether line in ifconfig output");
    fake_tool(dir.path, "ifconfig", "", 1);
    EXPECT_EQ(
        kelvora::device::commands::mac_address(folders).error(), "ifconfig returned non-zero exit code");
    // The script prints "x" but exits with 3, so the output must be ignored.
    fake_tool(dir.path, "scutil", "x", 3);
    EXPECT_EQ(kelvora::device::commands::pc_name(folders).error(), "scutil returned non-zero exit code");
    // Written directly, because the octal escape has to be in the printf format to become the byte
    // E9. That byte announces three bytes with none following, so one replacement character
    // results. The file keeps the execute permission of the script it overwrites.
    write(dir.path / "scutil", "#!/bin/sh\nprintf 'caf\\351'\n");
    EXPECT_EQ(kelvora::device::commands::pc_name(folders).value(), "caf\xEF\xBF\xBD");
}
