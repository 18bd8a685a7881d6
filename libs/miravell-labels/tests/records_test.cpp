/*
 * Checks the record types without a store: validation limits and messages, recording keys, strict
 * JSON reading, the exact written text and the contribution document. Most tests start from a
 * valid value out of `valid_review`, `moonraker_source` or a JSON builder and change a small part
 * of it, so a refusal points at that change. Expected messages are compared as text, which also
 * fixes which check speaks first when several values are wrong. The written forms are compared
 * character by character, so a change in field order or number format fails here.
 */
#include "framework/core/result.hpp"
#include "libs/miravell-labels/contribution.hpp"
#include "libs/miravell-labels/records.hpp"

#include "libs/miravell-labels/tests/error_of.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <limits>

extern char const kIdentityTable[]; // the identity keys' JSON table

namespace miravell_labels {
namespace {

    // The starting point for the validation cases. They rely on its numbers: duration 100, one
    // defect from 10 to 20, and a point at 15 inside that interval.
    Review valid_review()
    {
        Review review;
        review.verdict = "defect";
        review.duration = 100;
        review.defects.push_back(Defect { 10, 20, "stringing", DefectPoint { 15, 0.5, 0.5 } });
        return review;
    }

    // The letter takes two bytes in UTF-8, so 4000 letters make 8000 bytes and 4001 make 8002. The
    // note cases use this to show that the limit counts bytes and not letters.
    std::string cyrillic(std::size_t letters)
    {
        std::string text;
        for (std::size_t i = 0; i < letters; ++i)
            text += "ж";
        return text;
    }

    // One row of the validation table: a label for failure output, an edit applied to a fresh
    // valid review, and the message it must lead to.
    struct ReviewCase {
        char const* name;
        std::function<void(Review&)> change;
        char const* expected; // nullptr: valid
    };

    TEST(Review, ValidationTable)
    {
        // NaN compares false with every number, so a test such as "less than the minimum" lets it
        // through. The NaN rows make sure that the range checks refuse it.
        double nan = std::numeric_limits<double>::quiet_NaN();
        double inf = std::numeric_limits<double>::infinity();
        // Limits come in pairs, the last accepted value next to a refused one: 604800 seconds is 7
        // times 86400 and passes, 604800.5 does not. Point times have a small tolerance too: with
        // a defect start of 10, a point at 9.9995 passes and one at 9.998 fails.
        ReviewCase const cases[] = {
            { "valid", [](Review&) {}, nullptr },
            { "verdict case", [](Review& r) { r.verdict = "Defect"; }, "Invalid annotation" },
            { "verdict space", [](Review& r) { r.verdict = "defect "; }, "Invalid annotation" },
            { "duration zero", [](Review& r) { r.duration = 0; }, "Invalid annotation" },
            { "duration negative zero", [](Review& r) { r.duration = -0.0; }, "Invalid annotation" },
            { "duration nan", [nan](Review& r) { r.duration = nan; }, "Invalid annotation" },
            { "duration infinite", [inf](Review& r) { r.duration = inf; }, "Invalid annotation" },
            { "duration seven days", [](Review& r) { r.duration = 604800; }, nullptr },
            { "duration above seven days", [](Review& r) { r.duration = 604800.5; }, "Invalid annotation" },
            { "note 8000 bytes", [](Review& r) { r.note = std::string(8000, 'a'); }, nullptr },
            { "note 8001 bytes", [](Review& r) { r.note = std::string(8001, 'a'); }, "Invalid annotation" },
            { "note 4000 cyrillic", [](Review& r) { r.note = cyrillic(4000); }, nullptr },
            { "note 4001 cyrillic", [](Review& r) { r.note = cyrillic(4001); }, "Invalid annotation" },
            { "model 257", [](Review& r) { r.printer_model = std::string(257, 'a'); }, "Invalid annotation" },
            { "material 257", [](Review& r) { r.material = std::string(257, 'a'); }, "Invalid annotation" },
            { "camera 512", [](Review& r) { r.camera = std::string(512, 'a'); }, nullptr },
            { "camera 513", [](Review& r) { r.camera = std::string(513, 'a'); }, "Invalid annotation" },
            { "200 defects",
                [](Review& r) {
                    // The 200 defects are identical and cover the same interval, so the row also
                    // shows that duplicates and overlaps are accepted.
                    r.defects.assign(200, Defect { 1, 2, "blob", {} });
                },
                nullptr },
            { "201 defects",
                [](Review& r) {
                    // Each defect is valid by itself, so the refusal comes from the count alone.
                    r.defects.assign(201, Defect { 1, 2, "blob", {} });
                },
                "Invalid annotation" },
            { "defect verdict without defects", [](Review& r) { r.defects.clear(); }, "Invalid annotation" },
            { "clean verdict with a defect", [](Review& r) { r.verdict = "clean"; }, "Invalid annotation" },
            { "clean without defects",
                [](Review& r) {
                    // Verdict and defects have to change together: a clean verdict with the defect
                    // still present is refused in the row above.
                    r.verdict = "clean";
                    r.defects.clear();
                },
                nullptr },
            { "camera position corner",
                [](Review& r) {
                    // Both ends of the range are allowed, 100 on one axis and 0 on the other.
                    r.camera_position = CameraPosition { 100, 0 };
                },
                nullptr },
            { "camera position out",
                [](Review& r) {
                    r.camera_position = CameraPosition { 100.5, 0 };
                },
                "Invalid camera position" },
            { "camera position negative zero",
                [](Review& r) {
                    // Negative zero compares equal to 0 and so lies within the range. The same
                    // value fails as a duration, because there zero itself is refused.
                    r.camera_position = CameraPosition { -0.0, 0 };
                },
                nullptr },
            { "camera position nan",
                [nan](Review& r) {
                    r.camera_position = CameraPosition { 1, nan };
                },
                "Invalid camera position" },
            { "camera checked before defects",
                [](Review& r) {
                    // Both the position and the defect are wrong here, so the message tells which
                    // check runs first.
                    r.camera_position = CameraPosition { 101, 0 };
                    r.defects[0].start = -1;
                },
                "Invalid camera position" },
            { "start zero",
                [](Review& r) {
                    // Zero is a valid start, and an absent point is valid as well.
                    r.defects[0] = Defect { 0, 1, "blob", {} };
                },
                nullptr },
            { "start negative", [](Review& r) { r.defects[0].start = -0.1; }, "Invalid defect interval" },
            { "start equals end", [](Review& r) { r.defects[0].start = 20; }, "Invalid defect interval" },
            { "end at tolerance",
                [](Review& r) {
                    // The duration is 100, so a defect may end 0.001 past it; the next row goes
                    // 0.002 past it and is refused.
                    r.defects[0] = Defect { 1, 100.001, "blob", {} };
                },
                nullptr },
            { "end past tolerance",
                [](Review& r) {
                    r.defects[0] = Defect { 1, 100.002, "blob", {} };
                },
                "Invalid defect interval" },
            { "end infinite", [inf](Review& r) { r.defects[0].end = inf; }, "Invalid defect interval" },
            { "kind case", [](Review& r) { r.defects[0].kind = "Blob"; }, "Invalid defect interval" },
            { "point just before start", [](Review& r) { r.defects[0].point->time = 10 - 0.0005; }, nullptr },
            { "point too early", [](Review& r) { r.defects[0].point->time = 10 - 0.002; },
                "Invalid defect point" },
            { "point x one", [](Review& r) { r.defects[0].point->x = 1; }, nullptr },
            { "point x out", [](Review& r) { r.defects[0].point->x = 1.01; }, "Invalid defect point" },
            { "point y nan", [nan](Review& r) { r.defects[0].point->y = nan; }, "Invalid defect point" },
            { "first defect's point before second's interval",
                [](Review& r) {
                    // The first defect has a bad point and the second runs backwards from 5 to 4.
                    // The point message wins only if a defect is checked completely before the
                    // next one is looked at.
                    r.defects[0].point->x = 2;
                    r.defects.push_back(Defect { 5, 4, "blob", {} });
                },
                "Invalid defect point" },
        };
        for (auto const& c : cases) {
            // A fresh review for each row keeps one edit from leaking into the next.
            auto review = valid_review();
            c.change(review);
            auto result = review.validate();
            if (c.expected)
                EXPECT_EQ(error_of(result), c.expected) << c.name;
            else
                EXPECT_TRUE(result) << c.name << ": " << error_of(result);
        }
    }

    TEST(PrinterProfile, Validation)
    {
        using printer_profile::PrinterProfile;
        // The accepted side of the limits: 256 bytes of model, 512 bytes of camera and a position
        // on the corner of its range.
        EXPECT_TRUE((PrinterProfile { std::string(256, 'm'), std::string(512, 'c'),
            CameraPosition { 0,
                100 } }.validate()));
        // The extra parentheses are needed because the preprocessor does not treat braces as
        // grouping and would split the macro argument at the commas.
        EXPECT_EQ(
            (PrinterProfile { std::string(257, 'm'), "", {} }.validate().error()), "Invalid printer profile");
        EXPECT_EQ(
            (PrinterProfile { "", std::string(513, 'c'), {} }.validate().error()), "Invalid printer profile");
        // A bad position keeps its own message instead of the general profile one, just as it does
        // in a review.
        EXPECT_EQ((PrinterProfile { "", "", CameraPosition { -1, 0 } }.validate().error()),
            "Invalid camera position");
    }

    Source moonraker_source()
    {
        return Source { "moonraker", "printer-1", "timelapse/a.mp4", "1234", "A", {} };
    }

    TEST(Source, KeyRulesAndForm)
    {
        std::string const hash(64, 'a');
        // A file source is identified by its hash alone; the printer and version fields may stay
        // empty, and the title takes no part in the key.
        auto file = Source { "file", "", "a.mp4", "", "A", hash };
        // The key is the digest of the compact array text.
        EXPECT_EQ(file.key().value(), digest("[\"file\",\"" + hash + "\"]"));
        EXPECT_EQ(moonraker_source().key().value(),
            digest(R"(["moonraker","printer-1","timelapse/a.mp4","1234"])"));

        // Upper case digits are accepted but not folded, so the same hash in another case gives
        // another key and with it another recording folder.
        auto upper = file;
        upper.sha256 = std::string(64, 'A');
        ASSERT_TRUE(upper.key());
        EXPECT_NE(upper.key().value(), file.key().value());

        // For this kind the key is built from kind, printer, recording and version. Adding a hash
        // or changing the title must not move a recording to a new folder.
        auto with_hash = moonraker_source();
        with_hash.sha256 = hash;
        with_hash.title = "another title";
        EXPECT_EQ(with_hash.key().value(), moonraker_source().key().value());

        auto escaped = moonraker_source();
        // Quote, backslash, line break and control character must be escaped in the key text,
        // while the slash and the non-ASCII letter stay as they are. A different escaping would
        // give a different digest for the same recording. The slash also ends the hexadecimal
        // escape before it.
        escaped.recording_id = "a\"\\\n\x01/ж";
        EXPECT_EQ(escaped.key().value(),
            digest("[\"moonraker\",\"printer-1\",\"a\\\"\\\\\\n\\u0001/ж\",\"1234\"]"));

        // Each edit breaks one valid source. All of them must give the same message, so the text
        // does not tell which field was at fault.
        std::function<void(Source&)> const invalid[] = {
            [](Source& s) { s.kind = "File"; },
            [](Source& s) { s.printer_id = ""; },
            [](Source& s) { s.printer_id = std::string(513, 'p'); },
            [](Source& s) { s.recording_id = ""; },
            [](Source& s) { s.recording_id = std::string(2049, 'r'); },
            [](Source& s) { s.version = std::string(129, 'v'); },
            [](Source& s) { s.title = std::string(2049, 't'); },
            [](Source& s) { s.sha256 = std::string(63, 'a'); },
            [](Source& s) { s.sha256 = std::string(63, 'a') + "g"; },
            [](Source& s) {
                // A file source needs a hash, and the source being edited has none.
                s.kind = "file";
                s.printer_id = "";
            },
        };
        for (auto const& change : invalid) {
            auto source = moonraker_source();
            change(source);
            EXPECT_EQ(error_of(source.key()), "Invalid recording identity");
        }
    }

    // The interface builds the same identities; both sides read this table.
    TEST(Source, KeysMatchTheSharedTable)
    {
        std::ifstream file(kIdentityTable);
        auto table = nlohmann::json::parse(file);
        // The exact size is asserted so that a shortened or empty table cannot pass with rows left
        // unchecked.
        ASSERT_EQ(table.size(), 3u);
        for (auto const& row : table) {
            auto source = Source::from_json(row.at("source"));
            ASSERT_TRUE(source.has_value()) << source.error();
            EXPECT_EQ(source->key().value(), row.at("key").get<std::string>());
            // Digesting the listed identity text separately tells two failures apart: if only the
            // check above fails, the identity text is built differently; if this one fails too,
            // the digest differs.
            EXPECT_EQ(digest(row.at("identity").get<std::string>()), row.at("key").get<std::string>());
        }
    }

    TEST(StrictReader, RefusesWhatTheRecordsDoNotAllow)
    {
        // Builds a valid annotation with room for extra fields at the end of the review and at the
        // end of the whole object. A non-empty extra must start with its own comma.
        auto annotation = [](std::string const& review_extra, std::string const& top_extra) {
            return R"({"schema":1,"source":{"kind":"moonraker","printerId":"p","recordingId":"r","version":"v","title":"t"},)"
                   R"("review":{"verdict":"clean","duration":12,"defects":[],"note":"","printerModel":"","material":"","camera":"")"
                + review_extra + "},\"revision\":3,\"updatedMs\":5" + top_extra + "}";
        };
        // Takes the same two steps as the store's reader, but without its later schema, review and
        // source checks.
        auto read = [](std::string const& text) -> Read<Annotation> {
            auto json = TRY(parse_strict(text));
            return Annotation::from_json(json);
        };

        // An unknown field at the top level is tolerated, while the table below expects one inside
        // the review to be refused.
        auto good = read(annotation("", ",\"extra\":{\"x\":1}"));
        ASSERT_TRUE(good) << good.error();
        // The integer 12 is read as a floating-point number, which is why the written form below
        // has 12.0.
        EXPECT_EQ(good->review.duration, 12.0);
        EXPECT_FALSE(good->source.sha256);
        // The null hash is written back; an absent camera position is left out.
        EXPECT_EQ(good->to_json().dump(),
            R"({"schema":1,"source":{"kind":"moonraker","printerId":"p","recordingId":"r","version":"v","title":"t","sha256":null},)"
            R"("review":{"verdict":"clean","duration":12.0,"defects":[],"note":"","printerModel":"","material":"","camera":""},)"
            R"("revision":3,"updatedMs":5})");

        // The message only has to contain the given text. An empty text matches any message, so
        // the row with trailing characters checks the refusal alone.
        struct Bad {
            std::string text;
            char const* contains;
        } const bad[] = {
            { annotation(",\"extra\":1", ""), "unknown field `extra`" },
            { annotation(",\"note\":\"again\"", ""), "duplicate field `note`" },
            { annotation("", ",\"revision\":4"), "duplicate field `revision`" },
            { annotation("", "") + " x", "" },
            { R"({"schema":1})", "missing field `source`" },
            { annotation(",\"cameraPosition\":{\"xPercent\":1}", ""), "missing field `yPercent`" },
        };
        for (auto const& b : bad) {
            auto result = read(b.text);
            ASSERT_FALSE(result) << b.text;
            EXPECT_NE(result.error().find(b.contains), std::string::npos) << result.error();
        }

        // Replaces the value of the first field with this name, up to the next comma or closing
        // brace. For "revision" and "-1", `"revision":3,` becomes `"revision":-1,`. It works only
        // while the old value holds neither of those two characters.
        auto with_number = [&](std::string const& key, std::string const& value) {
            auto text = annotation("", "");
            auto at = text.find("\"" + key + "\":");
            auto end = text.find_first_of(",}", at);
            return read(text.substr(0, at) + "\"" + key + "\":" + value + text.substr(end));
        };
        // A revision must be written as a plain unsigned integer: 3.0 is refused although it is
        // whole, and 18446744073709551616 is one more than 64 bits can hold.
        for (auto value : { "-1", "3.0", "3.5", "18446744073709551616", "\"3\"" })
            EXPECT_FALSE(with_number("revision", value)) << value;
        // 4294967296 is 2 to the power of 32, one past the 32-bit range. The value below it is
        // accepted here because the reader checks only the form; `Store::latest` is what insists
        // on schema 1.
        EXPECT_FALSE(with_number("schema", "4294967296"));
        EXPECT_TRUE(with_number("schema", "4294967295"));
        EXPECT_FALSE(with_number("duration", "\"12\""));
        // The largest double is about 1.8e308, so this number would overflow to infinity and is
        // refused.
        EXPECT_FALSE(with_number("duration", "1e400"));
        EXPECT_FALSE(with_number("note", "null"));
    }

    TEST(Review, WrittenFormKeepsOrderAndPresence)
    {
        auto review = valid_review();
        // The second defect has no point, and its written form leaves the field out instead of
        // writing null.
        review.defects.push_back(Defect { 30, 31.5, "blob", {} });
        EXPECT_EQ(review.to_json().dump(),
            R"({"verdict":"defect","duration":100.0,"defects":[{"start":10.0,"end":20.0,"kind":"stringing","point":{"time":15.0,"x":0.5,"y":0.5}},)"
            R"({"start":30.0,"end":31.5,"kind":"blob"}],"note":"","printerModel":"","material":"","camera":""})");
        // A profile writes an absent camera position as null, unlike a review, which drops the
        // field.
        auto json = Json::parse(R"({"printerModel":"m","camera":"c","cameraPosition":null})");
        auto profile = printer_profile::PrinterProfile::from_json(json);
        ASSERT_TRUE(profile);
        EXPECT_EQ(profile->to_json().dump(), R"({"printerModel":"m","camera":"c","cameraPosition":null})");
        EXPECT_FALSE(printer_profile::PrinterProfile::from_json(
            Json::parse(R"({"printerModel":"m","camera":"c","x":1})")));
        // A null position is read as absent and then left out, so reading and writing a review
        // does not always give back the same text.
        auto third = Json::parse(
            R"({"verdict":"clean","duration":0.1,"defects":[],"note":"","printerModel":"","material":"","camera":"","cameraPosition":null})");
        EXPECT_EQ(Review::from_json(third)->to_json().contains("cameraPosition"), false);
    }

    TEST(Contribution, SortedDocument)
    {
        Annotation annotation;
        annotation.source = moonraker_source();
        annotation.review = valid_review();
        annotation.revision = 3;
        // The annotation is valid here, so the missing permission is the only reason for the
        // refusal.
        EXPECT_EQ(error_of(contribution(annotation, false)),
            "Explicit permission to share this recording is required");
        auto document = contribution(annotation, true);
        ASSERT_TRUE(document);
        // Keys are in alphabetical order at every level, unlike the order `to_json` keeps: "end"
        // comes before "start" in the defect. The title, the printer and the recording id do not
        // appear; the recording is named only by its key.
        EXPECT_EQ(document->dump(),
            R"({"annotation":{"camera":"","defects":[{"end":20.0,"kind":"stringing","point":{"time":15.0,"x":0.5,"y":0.5},"start":10.0}],)"
            R"("duration":100.0,"material":"","note":"","printerModel":"","verdict":"defect"},)"
            R"("consent":{"affirmed":true,"scope":"selected recording and annotation for MiraVell model training","version":"1"},)"
            R"("instructions":"Attach the matching video. Verify its hash and time mapping before dataset admission. Split train/eval by recording and printer, not neighboring frames.",)"
            R"("mediaSha256":null,"pointBasis":"video_frame_fraction_top_left","recordingKey":")"
                + moonraker_source().key().value()
                + R"(","requiresMediaVerification":true,"revision":3,"schema":"miravell.contribution.v1","sourceKind":"moonraker","status":"pending_review","timebase":"video_seconds"})");

        // The hash of a file source is passed on with its upper case digits unchanged.
        annotation.source = Source { "file", "", "a.mp4", "", "A", std::string(64, 'F') };
        EXPECT_EQ(contribution(annotation, true)->at("mediaSha256"), std::string(64, 'F'));
        // The review is validated again on export, so an annotation changed after loading cannot
        // leave with an invalid defect.
        annotation.review.defects[0].kind = "bad";
        EXPECT_EQ(error_of(contribution(annotation, true)), "Invalid defect interval");
    }

}
}
