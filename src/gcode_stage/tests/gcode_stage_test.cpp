/*
 * Checks how a dropped G-code file is copied into a private folder before use. The table test
 * covers the pure name rule. The fixture tests then drive a Stager on a real temporary folder
 * through its normal order: construct, which sweeps the root, then open with a name and an
 * announced size, push chunks, finish, discard. The id returned by open ties these calls together
 * and also names the folder under the root. The last test goes through the chunk command and the
 * stager() it uses, whose root follows an environment variable.
 */
#include "src/gcode_stage/gcode_stage.hpp"

#include "testing/peers/runtime.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

using namespace kelvora::gcode_stage;
namespace fs = std::filesystem;

namespace {

// Reads to the end in binary mode, so line ends are compared byte for byte. A file that cannot be
// opened gives an empty string.
std::string read_file(fs::path const& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// Uses lstat, so a link reports its own mode and not that of its target. The mask keeps the
// permission bits with setuid, setgid and sticky; the zeroed struct makes a failed call give 0.
unsigned mode_of(fs::path const& path)
{
    struct stat info { };
    lstat(path.c_str(), &info);
    return info.st_mode & 07777;
}

// The span borrows the text without copying it, so the text must outlive the push. String literals
// do.
std::span<char const> bytes(std::string_view text) { return { text.data(), text.size() }; }

// The process id keeps parallel runs apart. SetUp makes base but not cache or root, so a stager
// has to create both itself, and tests can tell an untouched root by its absence.
class Staging : public ::testing::Test {
protected:
    fs::path base = fs::temp_directory_path() / ("gcode-stage-test-" + std::to_string(getpid()));
    fs::path root = base / "cache" / "gcode-stage";
    void SetUp() override { fs::create_directories(base); }
    void TearDown() override { fs::remove_all(base); }
};

}

TEST(StagedName, LastComponentTrimmedOrRefused)
{
    struct Case {
        // A view with an explicit length can carry a zero byte: the last row passes three bytes,
        // which a plain C string would cut to "a".
        std::string_view name;
        // No value means the name is refused. Otherwise this is the last usable component:
        // "a//b/./" skips the empty and "." parts and gives "b", while "a/.." ends in ".." and is
        // refused rather than resolved.
        std::optional<std::string> staged;
    } cases[] = {
        { "folder/part.gcode", "part.gcode" },
        { " part.gcode ", "part.gcode" },
        { "a/b/", "b" },
        { "a//b/./", "b" },
        { "../../etc/evil.gcode", "evil.gcode" },
        { "/etc/passwd", "passwd" },
        { "\xE3\x80\x80\xD0\xB4\xD0\xB5\xD1\x82\xD0\xB0\xD0\xBB\xD1\x8C.gcode",
            "\xD0\xB4\xD0\xB5\xD1\x82\xD0\xB0\xD0\xBB\xD1\x8C.gcode" },
        { "   ", std::nullopt },
        { "..", std::nullopt },
        { ".", std::nullopt },
        { "", std::nullopt },
        { "/", std::nullopt },
        { "a/..", std::nullopt },
        { "a/ .. ", std::nullopt },
        { std::string_view("a\0b", 3), std::nullopt },
    };
    for (auto const& c : cases)
        EXPECT_EQ(staged_name(c.name), c.staged) << c.name;
}

TEST_F(Staging, StagesFileInPrivateFoldersAndFinishesOnce)
{
    // With the umask cleared, the modes checked below must come from the stager itself and not
    // from the environment. It is put back before the first ASSERT, which could leave the test
    // early.
    auto old_mask = umask(0);
    Stager stager(root);
    auto id = stager.open("dir/../part.gcode", 10);
    umask(old_mask);
    ASSERT_TRUE(id) << id.error();
    EXPECT_EQ(id->size(), 32u);
    EXPECT_EQ(id->find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(mode_of(root), 0700u);
    EXPECT_EQ(mode_of(root / *id), 0700u);
    EXPECT_EQ(mode_of(root / *id / "part.gcode"), 0600u);

    // Four of the ten announced bytes. The early finish fails but keeps the file open, so the
    // empty chunk and the six bytes that follow complete it: 4 + 0 + 6 = 10.
    EXPECT_TRUE(stager.push(*id, bytes("G28\n")));
    EXPECT_EQ(stager.finish(*id).error(), "The dropped file is incomplete: 4 of 10 bytes");
    EXPECT_TRUE(stager.push(*id, bytes("")));
    EXPECT_TRUE(stager.push(*id, bytes("G1 X1\n")));
    auto path = stager.finish(*id);
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, (root / *id / "part.gcode").string());
    // Finishing again gives the same path instead of an error, but the file takes no more bytes.
    EXPECT_EQ(stager.finish(*id), path);
    EXPECT_EQ(stager.push(*id, bytes("x")).error(), "The staged file " + *id + " is already finished");
    EXPECT_EQ(read_file(*path), "G28\nG1 X1\n");

    // Repeating a discard, or discarding an unknown id, does nothing. After it the id is
    // forgotten, so finish reports it as unknown.
    stager.discard(*id);
    stager.discard(*id);
    stager.discard("never-issued");
    EXPECT_FALSE(fs::exists(root / *id));
    EXPECT_EQ(stager.finish(*id).error(), "Unknown staged file " + *id);
}

// Names that point elsewhere still land in their own folder under the root.
TEST_F(Staging, NamesNeverLeaveTheStagingFolder)
{
    Stager stager(root);
    // A climbing relative path, an absolute path and one that mixes both directions; each is
    // reduced to its last component.
    for (auto const& name : std::vector<std::string> {
             "../../escape.gcode", (base / "absolute.gcode").string(), "a/../../b/../c.gcode" }) {
        auto id = stager.open(name, 2);
        ASSERT_TRUE(id) << name;
        ASSERT_TRUE(stager.push(*id, bytes("ok")));
        auto path = fs::path(*stager.finish(*id));
        EXPECT_EQ(path.parent_path(), root / *id) << name;
        EXPECT_EQ(read_file(path), "ok");
    }
    EXPECT_FALSE(fs::exists(base / "escape.gcode"));
    EXPECT_FALSE(fs::exists(base / "absolute.gcode"));
    std::size_t entries = 0;
    // Walks from the parent of the root, so a stray file beside the root would be found as well as
    // one inside it.
    for (auto const& entry : fs::recursive_directory_iterator(base / "cache")) {
        EXPECT_TRUE(entry.path().string().starts_with(root.string())) << entry.path();
        ++entries;
    }
    EXPECT_EQ(entries, 3u * 2 + 1); // the root, and three id folders with one file each
}

TEST_F(Staging, EmptyFileAndSizeLimit)
{
    Stager stager(root);
    auto empty = stager.open("empty.gcode", 0);
    ASSERT_TRUE(empty);
    EXPECT_EQ(read_file(*stager.finish(*empty)), "");

    // A size equal to the limit is accepted on the announcement alone; no bytes are pushed.
    EXPECT_TRUE(stager.open("big.gcode", kSizeLimit));
    // Constructing a second stager sweeps the folders left by the first. The missing root at the
    // end therefore shows that refused opens create nothing on disk.
    Stager fresh(root);
    EXPECT_EQ(fresh.open("big.gcode", kSizeLimit + 1).error(),
        "The dropped file is too large: 2147483649 bytes, the limit is 2147483648");
    // Both the name and the size are wrong here, and the name is reported, so it has to be checked
    // first.
    EXPECT_EQ(fresh.open("..", kSizeLimit + 1).error(), "Invalid file name: ..");
    EXPECT_EQ(fresh.open("   ", 1).error(), "Invalid file name:    ");
    EXPECT_FALSE(fs::exists(root));
}

TEST_F(Staging, OverlongChunkRemovesTheCopy)
{
    Stager stager(root);
    auto id = *stager.open("part.gcode", 3);
    // Four bytes against three announced. The whole copy goes, not just the surplus, and the id is
    // dropped with it, so a later push cannot revive it.
    EXPECT_EQ(stager.push(id, bytes("abcd")).error(), "The dropped file is longer than announced");
    EXPECT_FALSE(fs::exists(root / id));
    EXPECT_EQ(stager.push(id, bytes("a")).error(), "Unknown staged file " + id);
}

// Start-up removes the whole root and only the root, without following links in it.
TEST_F(Staging, SweepRemovesOnlyTheRoot)
{
    fs::create_directories(root / "0123");
    std::ofstream(root / "0123" / "old.gcode") << "old";
    fs::create_directories(base / "outside");
    std::ofstream(base / "outside" / "keep.gcode") << "keep";
    std::ofstream(base / "cache" / "sibling") << "keep";
    // The link inside the root must be removed as a link. Following it would delete keep.gcode
    // outside.
    fs::create_directory_symlink(base / "outside", root / "link");
    // The constructor alone does the sweep, and it does not recreate the root; that waits for an
    // open.
    Stager stager(root);
    EXPECT_FALSE(fs::exists(root));
    EXPECT_EQ(read_file(base / "outside" / "keep.gcode"), "keep");
    EXPECT_EQ(read_file(base / "cache" / "sibling"), "keep");
}

// A root that is a link, or that another user owns, is refused and nothing lands outside.
TEST_F(Staging, RefusesRootsThatAreNotThisUsersFolder)
{
    // Built while the root does not exist yet, so that it is the later open, and not this
    // constructor, that meets the link.
    Stager stager(root);
    fs::create_directories(base / "cache");
    fs::create_directories(base / "target");
    fs::create_directory_symlink(base / "target", root);
    std::ofstream(base / "target" / "keep.gcode") << "keep";
    Stager linked_sweep(root);
    EXPECT_TRUE(fs::is_symlink(root));
    // Emptied first, so that the is_empty check after the refused open shows that nothing was
    // written through the link.
    fs::remove(base / "target" / "keep.gcode");
    auto linked = stager.open("part.gcode", 1);
    ASSERT_FALSE(linked);
    EXPECT_TRUE(linked.error().starts_with("Cannot stage part.gcode: ")) << linked.error();
    EXPECT_TRUE(fs::is_empty(base / "target"));
    fs::remove(root);

    // Giving a folder away needs root rights. The link checks above have already run by then, so a
    // skip loses the ownership half alone.
    if (geteuid() != 0)
        GTEST_SKIP() << "handing the folder to another user needs root";
    fs::create_directories(root);
    std::ofstream(root / "theirs") << "keep";
    ASSERT_EQ(chown(root.c_str(), 65534, 65534), 0);
    // A mode unlike the 0700 the stager uses, so the last check can tell whether the refused open
    // changed the folder.
    chmod(root.c_str(), 0777);
    Stager sweeping(root); // another user's folder is not swept
    EXPECT_EQ(read_file(root / "theirs"), "keep");
    fs::remove(root / "theirs");
    auto foreign = stager.open("part.gcode", 1);
    ASSERT_FALSE(foreign);
    EXPECT_EQ(foreign.error(),
        "Cannot stage part.gcode: the staging folder " + root.string() + " belongs to another user");
    EXPECT_TRUE(fs::is_empty(root));
    EXPECT_EQ(mode_of(root), 0777u);
}

// The chunk command reads its body before its header.
TEST(StageChunkCommand, BodyThenHeaderRules)
{
    auto cache = fs::temp_directory_path() / ("gcode-stage-cmd-" + std::to_string(getpid()));
    // Set before the first command runs, because stager() is expected to have its root below this
    // cache folder.
    setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    kelvora::testing::Runtime runtime;
    using Headers = std::vector<std::pair<std::string, std::string>>;
    // The first two rows have a bad body and no header, and the body error wins, which fixes the
    // order of the checks. In the second, 256 is one above the largest byte. In the last, [71]
    // passes as a one-byte body, so the unknown id is what fails.
    struct Case {
        kelvora::printer_http::InvokeBody body;
        Headers headers;
        std::string error;
    } cases[] = {
        { nlohmann::json { { "a", 1 } }, {}, "Expected raw bytes, got JSON" },
        { nlohmann::json::parse("[1, 256]"), {}, "Expected raw bytes, got a non-byte JSON array" },
        { std::string("G28"), {}, "stage_gcode_chunk needs the Gcode-Stage-Id header" },
        { std::string("G28"), { { "gcode-stage-id", "\xC3\xA9" } },
            "stage_gcode_chunk needs the Gcode-Stage-Id header" },
        { nlohmann::json::parse("[71]"), { { "Gcode-Stage-Id", "nope" } }, "Unknown staged file nope" },
    };
    for (auto& c : cases)
        EXPECT_EQ(runtime.run(stage_gcode_chunk(c.body, c.headers)).error(), c.error);
    EXPECT_EQ(stager().root(), cache / "tech.kelvora.hub" / "gcode-stage");
    fs::remove_all(cache);
}
