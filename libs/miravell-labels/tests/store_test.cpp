/*
 * Runs the store against a real temporary folder and checks both its results and the files it
 * leaves. The fixture supplies a root per test, one fixed owner and small valid records, so a test
 * mostly differs in the revision it expects and in files it plants by hand. Single-process tests
 * cover conflicts, ordering, unreadable files, file modes and printer profiles. The last two start
 * writers that race each other or are killed, and then examine the folder.
 */
#include "libs/miravell-labels/contribution.hpp"
#include "libs/miravell-labels/store.hpp"

#include "libs/miravell-labels/tests/error_of.hpp"

#include "testing/support/kill_rounds.hpp"
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <limits>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace miravell_labels {
namespace {

    namespace fs = std::filesystem;
    using printer_profile::PrinterProfile;

    constexpr char kOwner[] = R"(["A","u1"])";

    // Must give the same names as `write_revision`. The longest is 20 digits, 5 characters of
    // extension and the final zero, 26 bytes, which fits the buffer.
    std::string fmt_revision(std::uint64_t revision)
    {
        char name[32];
        std::snprintf(name, sizeof name, "%020llu.json", static_cast<unsigned long long>(revision));
        return name;
    }

    // Gives each test its own root folder and collects the store's warnings. The root is removed
    // but not created, so the store has to cope with a folder that does not exist yet.
    class StoreTest : public ::testing::Test {
    protected:
        void SetUp() override
        {
            // The process id and the test name keep tests that run in parallel processes out of
            // each other's folders.
            m_root = fs::temp_directory_path()
                / ("miravell-store-" + std::to_string(::getpid()) + "-"
                    + ::testing::UnitTest::GetInstance()->current_test_info()->name());
            // A process id can come round again, so files left by a stopped run are cleared first.
            fs::remove_all(m_root);
        }
        void TearDown() override { fs::remove_all(m_root); }

        Store make_store()
        {
            // The store holds a mutex and cannot be moved or copied, so it has to be constructed
            // directly in the return statement. The callback keeps `this`, so the store must not
            // outlive the fixture.
            return Store(m_root, [this](std::string const& warning) { m_warnings.push_back(warning); });
        }
        // Repeats the path rule of `save`. `value` throws for a source without a valid key, so
        // only valid sources may be passed.
        fs::path recording_folder(Source const& source) const
        {
            return m_root / digest(kOwner) / source.key().value();
        }

        static Source source(std::string id = "timelapse/a.mp4")
        {
            return Source { "moonraker", "printer-1", std::move(id), "1234", "A", {} };
        }
        static Review review(std::string note = "")
        {
            Review review;
            review.verdict = "clean";
            review.duration = 60;
            review.note = std::move(note);
            return review;
        }
        static mode_t mode_of(fs::path const& path)
        {
            // Starts as zeros, so a failed `stat` gives mode 0 and the comparison fails instead of
            // reading random memory.
            struct stat info { };
            ::stat(path.c_str(), &info);
            return info.st_mode & 07777;
        }
        // The stream is a temporary that closes at the end of the statement, so the text is in the
        // file before the next line runs.
        static void write_text(fs::path const& path, std::string const& text) { std::ofstream(path) << text; }

        fs::path m_root;
        std::vector<std::string> m_warnings;
    };

    TEST_F(StoreTest, RevisionsCountUpAndStaleEditorsConflict)
    {
        auto store = make_store();
        // Nothing exists on disk yet: the list is empty and the load succeeds without a value,
        // neither being an error.
        EXPECT_EQ(store.list(kOwner)->size(), 0u);
        EXPECT_FALSE(*store.load(kOwner, source()));
        // No record counts as revision 0, so an editor that claims to have started from 1 is
        // refused.
        EXPECT_EQ(error_of(store.save(kOwner, source(), review(), 1)), kConflict);

        auto first = store.save(kOwner, source(), review("one"), 0);
        ASSERT_TRUE(first) << first.error();
        EXPECT_EQ(first->revision, 1u);
        auto folder = recording_folder(source());
        EXPECT_TRUE(fs::exists(folder / "00000000000000000001.json"));
        EXPECT_EQ(store.save(kOwner, source(), review("two"), 1)->revision, 2u);
        EXPECT_EQ(error_of(store.save(kOwner, source(), review("stale"), 0)), kConflict);
        // A refused save must leave no file behind under the next number.
        EXPECT_FALSE(fs::exists(folder / "00000000000000000003.json"));

        auto loaded = store.load(kOwner, source());
        ASSERT_TRUE(loaded && *loaded);
        EXPECT_EQ((*loaded)->review.note, "two");
        // The stored form is pretty JSON without a final line break.
        std::ifstream in(folder / "00000000000000000001.json");
        // The extra parentheses keep this from being parsed as a function declaration.
        std::string text((std::istreambuf_iterator<char>(in)), {});
        EXPECT_EQ(text.substr(0, 17), "{\n  \"schema\": 1,\n");
        EXPECT_EQ(text.back(), '}');

        // Modes: account folder 0700 even when it was opened up, files 0600.
        ::chmod((m_root / digest(kOwner)).c_str(), 0755);
        EXPECT_TRUE(store.save(kOwner, source(), review(), 2));
        EXPECT_EQ(mode_of(m_root / digest(kOwner)), 0700u);
        EXPECT_EQ(mode_of(folder / "00000000000000000003.json"), 0600u);

        EXPECT_EQ(error_of(store.save("", source(), review(), 0)), "Sign in to save annotations");
        EXPECT_EQ(error_of(store.list("")), "Sign in to save annotations");
        auto bad = review();
        bad.verdict = "nope";
        // Owner and review are both wrong; the review message shows that validation comes before
        // the sign-in check.
        EXPECT_EQ(error_of(store.save("", source(), bad, 0)), "Invalid annotation");
        // A file source without a hash has no key, so the save fails before any folder is chosen.
        auto no_hash = source();
        no_hash.kind = "file";
        EXPECT_EQ(error_of(store.save(kOwner, no_hash, review(), 0)), "Invalid recording identity");
    }

    TEST_F(StoreTest, RevisionOverflow)
    {
        auto store = make_store();
        auto folder = recording_folder(source());
        Annotation top;
        top.source = source();
        top.review = review();
        top.revision = std::numeric_limits<std::uint64_t>::max();
        // The file is number 7 but the record in it says the maximum. The store takes the revision
        // from the record, so the expected value matches, the conflict check passes and the
        // overflow check is reached.
        ASSERT_TRUE(write_revision(folder, top.to_json(), 7));
        EXPECT_EQ(error_of(store.save(kOwner, source(), review(), top.revision)), "Revision overflow");
    }

    TEST_F(StoreTest, ListsNewestFirstAndSkipsUnreadableFolders)
    {
        auto store = make_store();
        ASSERT_TRUE(store.save(kOwner, source("a"), review("a"), 0));
        ::usleep(3000);
        // The pause before this save makes the two millisecond times differ. With equal times the
        // order would be that of the folder listing.
        ASSERT_TRUE(store.save(kOwner, source("b"), review("b"), 0));
        auto list = store.list(kOwner);
        ASSERT_TRUE(list);
        ASSERT_EQ(list->size(), 2u);
        EXPECT_EQ((*list)[0].review.note, "b");

        // Only temporary files: no revision at all.
        auto tmp_only = recording_folder(source("c"));
        fs::create_directories(tmp_only);
        write_text(tmp_only / "1-0.tmp", "{");
        EXPECT_FALSE(*store.load(kOwner, source("c")));
        // The temporary file does not count as a revision, so numbering starts at 1.
        EXPECT_EQ(store.save(kOwner, source("c"), review("c"), 0)->revision, 1u);

        // Any greater ".json" name is taken as the newest, even a broken one.
        write_text(recording_folder(source("a")) / "zzzz.json", "{broken");
        list = store.list(kOwner);
        ASSERT_TRUE(list);
        // "b" and "c" remain; "a" is dropped because its greatest name, "zzzz.json", cannot be
        // parsed. The store does not fall back to the older valid revision.
        EXPECT_EQ(list->size(), 2u);
        ASSERT_EQ(m_warnings.size(), 1u);
        // Searching backwards from position 0 matches only at the start of the text. The parser's
        // own message after the colon is left open.
        EXPECT_EQ(
            m_warnings[0].rfind(
                "Skipping unreadable annotation at " + recording_folder(source("a")).string() + ": ", 0),
            0u);
        // Where `list` skips the recording with a warning, `load` and `save` report the error. A
        // save cannot tell which revision is current and so writes nothing.
        EXPECT_FALSE(store.load(kOwner, source("a")));
        EXPECT_FALSE(store.save(kOwner, source("a"), review(), 1));

        // Another schema is refused; a different issuer is another account.
        auto other = recording_folder(source("b")) / "00000000000000000002.json";
        auto loaded = store.load(kOwner, source("b"));
        auto json = (*loaded)->to_json();
        // Only the schema changes. Written under number 2, the record becomes the newest, so the
        // valid revision 1 is not used either.
        json["schema"] = 2;
        write_text(other, json.dump(2));
        EXPECT_EQ(error_of(store.load(kOwner, source("b"))), "Unsupported annotation schema");
        EXPECT_EQ(store.list(R"(["B","u1"])")->size(), 0u);
    }

    TEST_F(StoreTest, PrinterProfiles)
    {
        auto store = make_store();
        EXPECT_FALSE(*store.load_printer_profile(kOwner, "never"));
        auto saved = store.save_printer_profile(kOwner, "printer-1", PrinterProfile { "K1", "cam", {} }, 0);
        ASSERT_TRUE(saved) << saved.error();
        EXPECT_EQ(saved->revision, 1u);
        auto loaded = store.load_printer_profile(kOwner, "printer-1");
        ASSERT_TRUE(loaded && *loaded);
        EXPECT_EQ((*loaded)->to_json().dump(),
            R"({"schema":1,"profile":{"printerModel":"K1","camera":"cam","cameraPosition":null},"revision":1})");
        // Revision 1 is stored, so expecting 0 is stale; profiles count as annotations do but have
        // their own conflict text.
        EXPECT_EQ(error_of(store.save_printer_profile(kOwner, "printer-1", PrinterProfile {}, 0)),
            "CONFLICT: printer profile changed; reopen the recording");
        // The identity is not trimmed before it is digested, so a leading blank names another
        // printer, which has no profile.
        EXPECT_FALSE(*store.load_printer_profile(kOwner, " printer-1"));
        EXPECT_EQ(mode_of(m_root / "printer-profiles" / digest(kOwner)), 0700u);

        // Too long by one byte, empty, ASCII blanks, and blanks outside ASCII: an ideographic
        // space with a no-break space also counts as blank.
        for (auto id :
            { std::string(513, 'p'), std::string(), std::string(" \t"), std::string("\u3000\u00a0") })
            EXPECT_EQ(error_of(store.load_printer_profile(kOwner, id)), "Invalid printer identity");
        EXPECT_TRUE(store.load_printer_profile(kOwner, std::string(512, 'p')));
        // The profile is checked before the printer identity.
        EXPECT_EQ(error_of(store.save_printer_profile(
                      kOwner, "", PrinterProfile { "", std::string(513, 'c'), {} }, 0)),
            "Invalid printer profile");
        EXPECT_EQ(error_of(store.load_printer_profile("", "p")), "Sign in to save annotations");
    }

    TEST_F(StoreTest, ExportKeyIsTheRecordingFolder)
    {
        auto store = make_store();
        auto saved = store.save(kOwner, source(), review(), 0);
        ASSERT_TRUE(saved);
        auto document = contribution(*saved, true);
        ASSERT_TRUE(document);
        // The exported key can be used to find the recording's folder, because both come from
        // `Source::key`.
        EXPECT_EQ(document->at("recordingKey"), recording_folder(source()).filename().string());
        EXPECT_EQ(document->dump(), contribution(*saved, true)->dump());
    }

    // Two processes race for the same revision: one wins, the other conflicts.
    TEST_F(StoreTest, TwoProcessesSavingTheSameRevision)
    {
        fs::create_directories(m_root);
        // A new recording each round means that both children always start from revision 0.
        for (int round = 0; round < 20; ++round) {
            auto id = "race-" + std::to_string(round);
            // The pipe is the starting signal: each child blocks on reading one byte, and the
            // parent writes two bytes once both exist.
            int go[2];
            ASSERT_EQ(::pipe(go), 0);
            pid_t children[2];
            for (auto& child : children) {
                child = ::fork();
                if (child == 0) {
                    ::close(go[1]);
                    char byte;
                    // The child has closed its own write end, so if the parent stops without
                    // writing, the read ends and the child leaves with 3, which the parent's check
                    // refuses.
                    if (::read(go[0], &byte, 1) != 1)
                        ::_exit(3);
                    Store store(m_root, [](std::string const&) {});
                    // The exit status carries the result: 0 for a save, 1 for a conflict, 2 for
                    // any other error. `_exit` ends the child without running the exit handlers it
                    // inherited from the test program.
                    auto saved = store.save(kOwner, source(id), review(), 0);
                    ::_exit(saved ? 0 : saved.error() == kConflict ? 1 : 2);
                }
            }
            ::close(go[0]);
            ASSERT_EQ(::write(go[1], "go", 2), 2); // both children start together
            ::close(go[1]);
            int outcomes[3] = {};
            for (auto child : children) {
                int status = 0;
                ::waitpid(child, &status, 0);
                ASSERT_TRUE(WIFEXITED(status));
                ASSERT_LT(WEXITSTATUS(status), 3);
                ++outcomes[WEXITSTATUS(status)];
            }
            // The loser may be stopped by the revision comparison or by the hard link, depending
            // on timing; both give the same conflict text.
            EXPECT_EQ(outcomes[0], 1);
            EXPECT_EQ(outcomes[1], 1);
            // Winner and loser must both have removed their temporary files.
            for (auto const& entry : fs::directory_iterator(recording_folder(source(id))))
                EXPECT_EQ(entry.path().extension(), ".json") << entry.path();
        }
    }

    // A writer killed at any moment leaves every earlier revision readable, and
    // the newest is the last one it finished or the one it was writing.
    TEST_F(StoreTest, KilledWritersLeaveEarlierRevisionsReadable)
    {
        kelvora::testing::KillRounds rounds(7);
        std::uint64_t known = 0;
        for (int round = 0; round < 120; ++round) {
            Store writer(m_root, [](std::string const&) {});
            // Each round carries on from the files found after the last one. The callback saves
            // revision n by expecting n - 1, so the first call of a round expects `known`.
            auto completed = rounds.round(static_cast<long>(known) + 1, [&](long revision) {
                if (!writer.save(kOwner, source(), review(std::string(2000, 'x')),
                        static_cast<std::uint64_t>(revision) - 1))
                    ::_exit(1);
            });
            ASSERT_TRUE(completed) << "round " << round << ": " << completed.error();

            auto folder = recording_folder(source());
            std::uint64_t count = 0;
            // A writer stopped early enough has not created the folder yet, and the count stays 0.
            if (fs::exists(folder)) {
                for (auto const& entry : fs::directory_iterator(folder)) {
                    // A killed writer may leave a temporary file, which may be incomplete and is
                    // not a revision.
                    if (entry.path().extension() != ".json")
                        continue;
                    ++count;
                    std::ifstream in(entry.path());
                    std::string text((std::istreambuf_iterator<char>(in)), {});
                    // Every file with a final name must be complete, not just the newest, since
                    // the link is made only after the whole text is written and synced.
                    auto json = parse_strict(text);
                    ASSERT_TRUE(json) << entry.path() << ": " << json.error();
                    auto annotation = Annotation::from_json(*json);
                    ASSERT_TRUE(annotation) << annotation.error();
                    EXPECT_EQ(entry.path().filename().string(), fmt_revision(annotation->revision));
                }
            }
            // The writer can be killed after the link but before the save is counted as finished.
            // With 5 completed, 5 or 6 files are right; 4 would mean a lost revision.
            EXPECT_TRUE(count == static_cast<std::uint64_t>(*completed)
                || count == static_cast<std::uint64_t>(*completed) + 1)
                << "round " << round << ": " << count << " revisions after " << *completed;
            // The count on disk is taken and not `completed`, because an uncounted sixth file
            // would make the next save conflict.
            known = count;
            auto store = make_store();
            auto latest = store.load(kOwner, source());
            ASSERT_TRUE(latest) << latest.error();
            // Each file is named after its own revision, so a newest revision equal to the number
            // of files also means that the numbering has no gaps.
            EXPECT_EQ(latest->has_value() ? (*latest)->revision : 0, count);
        }
    }

}
}
