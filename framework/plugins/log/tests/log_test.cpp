/*
 * Exercises the logger against real files in a directory of its own, with a clock the test sets by
 * hand, so that whole lines and rotated file names can be compared exactly. The cases cover the
 * line format, filtering, appending, rotation, page records, concurrent writers and the framework
 * sink. Each test configures its Logger from the fixture's settings, writes, and then reads the
 * directory back.
 */
#include "framework/plugins/log/log.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace framework::log;
namespace fs = std::filesystem;

namespace {

// 2026-03-04 05:06:07 UTC
auto const kTime = std::chrono::system_clock::time_point(std::chrono::seconds(1772600767));

// Gives each test a log directory that does not exist yet and a clock that stands still until the
// test moves m_now.
class LogTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test processes running side by side apart. Nothing creates the two
        // inner levels here, so configure has to make the parents as well.
        m_dir = fs::path(testing::TempDir()) / ("log_test_" + std::to_string(::getpid())) / "nested" / "logs";
        fs::remove_all(m_dir.parent_path().parent_path());
    }
    void TearDown() override { fs::remove_all(m_dir.parent_path().parent_path()); }

    Settings settings(bool to_stdout = false)
    {
        Settings s;
        s.limits = { { "mosquitto", Level::Warn }, { "ssh", Level::Warn }, { "sftp", Level::Warn } };
        s.to_stdout = to_stdout;
        s.directory = m_dir;
        // Captures the fixture rather than a time, so a change to m_now after configure shows in
        // the next record. The loggers are locals of the test bodies and end before the fixture
        // does.
        s.clock = [this] { return m_now; };
        return s;
    }

    std::string read(fs::path const& path)
    {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::set<std::string> files()
    {
        std::set<std::string> names;
        for (auto const& entry : fs::directory_iterator(m_dir))
            names.insert(entry.path().filename().string());
        return names;
    }

    fs::path m_dir;
    std::chrono::system_clock::time_point m_now = kTime;
};

}

TEST(LogFormat, LineInUtc)
{
    EXPECT_EQ(format_line(kTime, "kelvora_hub_lib::report_pdf", Level::Warn, "ok"),
        "[2026-03-04][05:06:07][kelvora_hub_lib::report_pdf][WARN] ok\n");
    // The date takes 12 characters and the time 10, so position 22 is where the target starts. An
    // empty message still leaves the space after the level.
    EXPECT_EQ(format_line(kTime, "t", Level::Debug, "").substr(22), "[t][DEBUG] \n");
}

TEST_F(LogTest, FiltersByLevelAndTarget)
{
    Logger logger;
    ASSERT_TRUE(logger.configure(settings()).has_value());
    struct Case {
        char const* target;
        Level level;
        bool enabled;
    };
    // A limit covers its own name and names continued with `::`. So `mosquitto::client` is
    // limited, while `mosquittofoo`, `sshd` and `sftp:x` with its single colon fall back to the
    // global Debug level, which also turns away the Trace records.
    Case const cases[] = {
        { "kelvora_hub_lib", Level::Debug, true },
        { "kelvora_hub_lib", Level::Trace, false },
        { "mosquitto", Level::Info, false },
        { "mosquitto", Level::Warn, true },
        { "mosquitto::client", Level::Info, false },
        { "mosquitto::client", Level::Error, true },
        { "mosquittofoo", Level::Info, true },
        { "ssh", Level::Debug, false },
        { "ssh::channel", Level::Info, false },
        { "sshd", Level::Debug, true },
        { "sftp", Level::Warn, true },
        { "sftp:x", Level::Info, true },
        { "webview", Level::Trace, false },
    };
    for (auto const& c : cases)
        EXPECT_EQ(logger.enabled(c.target, c.level), c.enabled) << c.target << " " << level_name(c.level);
}

TEST_F(LogTest, WritesToStdoutAndTheFile)
{
    Logger logger;
    ASSERT_TRUE(logger.configure(settings(true)).has_value());
    testing::internal::CaptureStdout();
    logger.write(Level::Info, "mosquitto", "hidden info");
    logger.write(Level::Warn, "mosquitto", "shown warn");
    logger.write(Level::Debug, "kelvora_hub_lib", "KelvoraHub starting up...");
    logger.write(Level::Trace, "kelvora_hub_lib", "hidden trace");
    auto const out = testing::internal::GetCapturedStdout();
    auto const expected = "[2026-03-04][05:06:07][mosquitto][WARN] shown warn\n"
                          "[2026-03-04][05:06:07][kelvora_hub_lib][DEBUG] KelvoraHub starting up...\n";
    EXPECT_EQ(out, expected);
    EXPECT_EQ(read(m_dir / "KelvoraHub.log"), expected);
}

TEST_F(LogTest, ContinuesAnExistingFileCreatedWithOpenPermissions)
{
    {
        Logger logger;
        ASSERT_TRUE(logger.configure(settings()).has_value());
        logger.write(Level::Info, "a", "first");
    }
    // With the mask cleared, the mode passed at creation shows up unchanged; a usual mask of 022
    // would turn 0666 into 0644. The file from the block above is removed first, because opening
    // an existing file leaves its mode alone.
    auto const old_mask = ::umask(0);
    fs::remove(m_dir / "KelvoraHub.log");
    {
        Logger logger;
        ASSERT_TRUE(logger.configure(settings()).has_value());
        logger.write(Level::Info, "a", "first");
    }
    ::umask(old_mask);
    EXPECT_EQ(fs::status(m_dir / "KelvoraHub.log").permissions(), fs::perms(0666));
    // A third logger on the same file has to append: truncating would lose the line written before
    // it.
    Logger logger;
    ASSERT_TRUE(logger.configure(settings()).has_value());
    logger.write(Level::Info, "a", "second");
    EXPECT_EQ(read(m_dir / "KelvoraHub.log"),
        "[2026-03-04][05:06:07][a][INFO] first\n[2026-03-04][05:06:07][a][INFO] second\n");
}

TEST_F(LogTest, RotationWithinOneSecondKeepsEveryRecord)
{
    Logger logger;
    ASSERT_TRUE(logger.configure(settings()).has_value());
    std::string const padding(150, 'x');
    // Each line is 210 bytes: 46 up to the message, 13 for the number part, 150 of padding and the
    // newline. A file of 40,000 bytes holds 190 of them, so 1500 records fill seven files and
    // start an eighth.
    constexpr int kRecords = 1500; // about 300 KB: seven rotations in the same second
    for (int i = 0; i < kRecords; ++i)
        logger.write(Level::Info, "kelvora_hub_lib", fmt::format("record {:05} {}", i, padding));

    auto const names = files();
    EXPECT_TRUE(names.contains("KelvoraHub.log"));
    EXPECT_TRUE(names.contains("KelvoraHub_2026-03-04_05-06-07.log"));
    EXPECT_TRUE(names.contains("KelvoraHub_2026-03-04_05-06-07.log.bak"));
    EXPECT_TRUE(names.contains("KelvoraHub_2026-03-04_05-06-07_1.log"));
    EXPECT_GE(names.size(), 7u);

    std::set<std::string> seen;
    for (auto const& name : names) {
        EXPECT_LE(fs::file_size(m_dir / name), 40'000u) << name;
        std::istringstream lines(read(m_dir / name));
        // Twelve characters from "record " give the key, such as "record 00042". A failed insert
        // means a record was written twice; together with the final count this proves that each
        // one is there exactly once.
        for (std::string line; std::getline(lines, line);)
            EXPECT_TRUE(seen.insert(line.substr(line.find("record "), 12)).second) << line;
    }
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kRecords));
}

TEST_F(LogTest, RotatesToDatedNamesAndWritesOverlongRecordsWhole)
{
    Logger logger;
    ASSERT_TRUE(logger.configure(settings()).has_value());
    logger.write(Level::Info, "a", "short");
    std::string const huge(50'000, 'h');
    // The dated name takes the time of the rotation, not of the records inside: the short record
    // is stamped 05:06:07, but its file is named 05-06-08.
    m_now += std::chrono::seconds(1);
    logger.write(Level::Info, "a", huge); // rotates the short file away, then fills a file alone
    m_now += std::chrono::seconds(1);
    logger.write(Level::Info, "a", "after");

    EXPECT_EQ(files(),
        (std::set<std::string> {
            "KelvoraHub.log", "KelvoraHub_2026-03-04_05-06-08.log", "KelvoraHub_2026-03-04_05-06-09.log" }));
    EXPECT_EQ(read(m_dir / "KelvoraHub_2026-03-04_05-06-08.log"), "[2026-03-04][05:06:07][a][INFO] short\n");
    // Date and time have a fixed width, so the line built with kTime is as long as the one written
    // a second later.
    EXPECT_EQ(fs::file_size(m_dir / "KelvoraHub_2026-03-04_05-06-09.log"),
        format_line(kTime, "a", Level::Info, huge).size());
    EXPECT_EQ(read(m_dir / "KelvoraHub.log"), "[2026-03-04][05:06:09][a][INFO] after\n");
}

TEST_F(LogTest, RecordsFromThePage)
{
    Logger logger;
    ASSERT_TRUE(logger.configure(settings()).has_value());
    // Levels 4 and 5 arrive as WARN and ERROR. Level 1 is valid but below the Debug limit, so the
    // call succeeds and writes nothing; 9 is outside the range and is an error.
    ASSERT_TRUE(log_from_webview(logger, 4, "[App] warn", std::nullopt).has_value());
    ASSERT_TRUE(log_from_webview(logger, 5, "boom", "src/App.tsx:10:3").has_value());
    ASSERT_TRUE(log_from_webview(logger, 1, "dropped", "x").has_value());
    EXPECT_EQ(log_from_webview(logger, 9, "bad", std::nullopt).error(), "invalid log level 9");
    EXPECT_EQ(read(m_dir / "KelvoraHub.log"),
        "[2026-03-04][05:06:07][webview][WARN] [App] warn\n"
        "[2026-03-04][05:06:07][webview:src/App.tsx:10:3][ERROR] boom\n");
}

TEST_F(LogTest, ConcurrentWritersLoseNothing)
{
    Logger logger;
    auto s = settings();
    // A line here is 39 bytes, so 102 fit into a file and the 800 records force seven rotations
    // while the four threads compete.
    s.max_file_size = 4'000;
    ASSERT_TRUE(logger.configure(std::move(s)).has_value());
    std::vector<std::thread> writers;
    for (int w = 0; w < 4; ++w) {
        writers.emplace_back([&, w] {
            for (int i = 0; i < 200; ++i)
                logger.write(Level::Info, "t", fmt::format("w{}-{:03}", w, i));
        });
    }
    for (auto& writer : writers)
        writer.join();
    // Counts newlines over all files, rotated ones included, because the records are spread among
    // them.
    std::size_t lines = 0;
    for (auto const& name : files()) {
        auto text = read(m_dir / name);
        lines += static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
        EXPECT_LE(text.size(), 4'000u);
    }
    EXPECT_EQ(lines, 800u);
}

TEST_F(LogTest, SinkForTheFrameworkFrontEnd)
{
    auto logger = std::make_shared<Logger>();
    ASSERT_TRUE(logger->configure(settings()).has_value());
    // The sink applies the same filter as a direct write, so the Trace record below leaves no
    // line.
    auto sink = make_sink(logger);
    sink(Level::Info, "kelvora_hub_lib", "log directory: /tmp/x");
    sink(Level::Trace, "kelvora_hub_lib", "not shown");
    EXPECT_EQ(read(m_dir / "KelvoraHub.log"),
        "[2026-03-04][05:06:07][kelvora_hub_lib][INFO] log directory: /tmp/x\n");
}
