/*
 * Builds small supply trees in a temporary folder and checks what on_battery_in concludes from
 * them, then feeds read_trimmed good and malformed files directly. The fixture gives each test an
 * empty root, and an attribute left out of a supply's map stays a missing file.
 */
#include "src/power/supplies.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace kelvora::power::supplies;

namespace {

// A fake power_supply tree: each supply is a folder with optional attribute files.
class PowerSupplyTree : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id and the test name keep test processes running side by side out of each
        // other's trees.
        m_root = fs::temp_directory_path()
            / ("power-supply-" + std::to_string(getpid()) + "-"
                + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_root);
        fs::create_directories(m_root);
    }
    void TearDown() override { fs::remove_all(m_root); }

    void supply(std::string const& name, std::map<std::string, std::string> const& attributes)
    {
        fs::create_directories(m_root / name);
        for (auto const& [file, content] : attributes)
            std::ofstream(m_root / name / file) << content;
    }

    fs::path m_root;
};

}

TEST_F(PowerSupplyTree, MissingDirectoryIsNotBattery) { EXPECT_FALSE(on_battery_in(m_root / "absent")); }

TEST_F(PowerSupplyTree, NoMainsSupplyIsNotBattery)
{
    // The battery's `online` of "0" must not count: its type is not "Mains", so it is skipped
    // before `online` is read.
    supply("BAT0", { { "type", "Battery\n" }, { "online", "0\n" } });
    EXPECT_FALSE(on_battery_in(m_root));
}

TEST_F(PowerSupplyTree, OfflineMainsWithNewlineIsBattery)
{
    supply("AC", { { "type", "Mains\n" }, { "online", "0\n" } });
    supply("BAT0", { { "type", "Battery\n" } });
    EXPECT_TRUE(on_battery_in(m_root));
}

TEST_F(PowerSupplyTree, OneMainsOnlineWinsInEitherOrder)
{
    // Directory iteration has no promised order, so both arrangements are tried: the online supply
    // must win whether it comes first or last.
    supply("a-AC", { { "type", "Mains" }, { "online", "0" } });
    supply("b-AC", { { "type", "Mains" }, { "online", "1" } });
    EXPECT_FALSE(on_battery_in(m_root));
    fs::remove_all(m_root);
    supply("a-AC", { { "type", "Mains" }, { "online", "1" } });
    supply("b-AC", { { "type", "Mains" }, { "online", "0" } });
    EXPECT_FALSE(on_battery_in(m_root));
}

TEST_F(PowerSupplyTree, MainsWithoutOnlineFileCountsAsMains)
{
    // The missing file reads as nullopt, which differs from "0", so the supply is taken as online.
    supply("AC", { { "type", "Mains" } });
    EXPECT_FALSE(on_battery_in(m_root));
}

TEST_F(PowerSupplyTree, TypeIsCaseSensitive)
{
    supply("AC", { { "type", "mains" }, { "online", "0" } });
    EXPECT_FALSE(on_battery_in(m_root));
}

TEST_F(PowerSupplyTree, ReadTrimmedRejectsInvalidUtf8AndTrims)
{
    std::ofstream(m_root / "good") << " \t Mains \n";
    // The bytes 0xFF and 0xFE never occur in UTF-8.
    std::ofstream(m_root / "bad") << "Ma\xff\xfeins";
    // C0 AF is an overlong two-byte form of "/", which UTF-8 forbids.
    std::ofstream(m_root / "overlong") << "\xc0\xafx";
    EXPECT_EQ(read_trimmed(m_root / "good"), "Mains");
    EXPECT_EQ(read_trimmed(m_root / "bad"), std::nullopt);
    EXPECT_EQ(read_trimmed(m_root / "overlong"), std::nullopt);
    EXPECT_EQ(read_trimmed(m_root / "missing"), std::nullopt);
    // Bytes of multi-byte characters are 0x80 or higher, so the byte-wise trim cannot cut into
    // them.
    std::ofstream(m_root / "cyrillic") << "Сеть\n";
    EXPECT_EQ(read_trimmed(m_root / "cyrillic"), "Сеть");
}
