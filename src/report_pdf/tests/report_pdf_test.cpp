#include "src/report_pdf/report_pdf.hpp"

#include "src/report_pdf/tests/pdf_tools.hpp"

#include "testing/peers/save_dialog.hpp"

#include "testing/support/kill_rounds.hpp"
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <random>
#include <regex>
#include <sys/resource.h>
#include <unistd.h>

namespace kelvora::report_pdf {
namespace {

    namespace fs = std::filesystem;
    using testing::base64;
    using testing::run_tool;

    // Turns success into an empty string, so a table can compare passing and failing reports in
    // the same way.
    std::string error_of(framework::Result<void> const& result)
    {
        return result ? std::string() : result.error();
    }

    class ReportTest : public ::testing::Test {
    protected:
        void SetUp() override
        {
            // Process id and test name together keep tests apart when several processes run at
            // once.
            m_dir = fs::temp_directory_path()
                / ("report-pdf-" + std::to_string(::getpid()) + "-"
                    + ::testing::UnitTest::GetInstance()->current_test_info()->name());
            // A process killed earlier may have left a folder under the same name, as process ids
            // come round again.
            fs::remove_all(m_dir);
            fs::create_directories(m_dir);
        }
        void TearDown() override { fs::remove_all(m_dir); }

        // The smallest report that validate accepts: A4 in millimetres with blank pages and no
        // pictures. Asking for 0 or 11 pages gives one it refuses.
        static ReportDoc a4(std::size_t pages = 1)
        {
            ReportDoc doc;
            doc.page_width_mm = 210;
            doc.page_height_mm = 297;
            doc.pages.resize(pages);
            return doc;
        }
        // A second call with the same name overwrites the first file.
        fs::path write_pdf(std::string const& bytes, char const* name = "report.pdf")
        {
            auto path = m_dir / name;
            testing::write_file(path, bytes);
            return path;
        }

        fs::path m_dir;
    };

    TEST_F(ReportTest, DrawsInOrderWithTheEmbeddedFont)
    {
        auto doc = a4();
        // Gray 0.2 becomes level 51 of 255, the value looked for in the pixels below.
        doc.images.push_back(ReportImage { ImageFormat::Png, base64(testing::gray_png(40, 20, 0.2)) });
        doc.images.push_back(ReportImage { ImageFormat::Jpeg, base64(testing::gray_jpeg(64, 64, 200)) });
        auto& page = doc.pages[0];
        // Each entry is x, y, width, height and picture index. The 40×20 PNG is stretched over x
        // 20 to 70 and y 20 to 30, and the square JPEG covers x 120 to 140 and y 40 to 60.
        page.images = { { 20, 20, 50, 10, 0 }, { 120, 40, 20, 20, 1 } };
        // 2 mm thick around y 25, so it covers y 24 to 26 and crosses the PNG from side to side.
        page.rules = { { 10, 25, 100, 25, 2, 0.5f } };
        // The row of M stands on y 27 and is tall enough to cross the rule, which lets the pixels
        // show the drawing order. The last line is white on white.
        page.texts = { { 30, 27, 20, "MMMMMMMM", 0 }, { 20, 100, 12, "Отчёт Report 42", 0 },
            { 20, 120, 12, "invisible", 1 } };

        auto bytes = render_report_pdf(doc);
        ASSERT_TRUE(bytes) << bytes.error();
        auto pdf = write_pdf(*bytes);
        // qpdf exits with 0 when it finds neither errors nor warnings.
        EXPECT_EQ(run_tool("qpdf --check '" + pdf.string() + "'").status, 0);
        auto info = testing::squeeze(run_tool("pdfinfo '" + pdf.string() + "'").output);
        // 210 mm / 25.4 × 72 = 595.276 points, and 297 mm gives 841.89.
        EXPECT_NE(info.find("Page size: 595.276 x 841.89 pts (A4)"), std::string::npos) << info;
        EXPECT_NE(info.find("Pages: 1\n"), std::string::npos) << info;

        auto fonts = run_tool("pdffonts '" + pdf.string() + "'").output;
        // One font, Roboto Mono Regular, embedded; cairo writes Latin glyphs and
        // the others (Cyrillic) as two subsets of it.
        auto rows = testing::squeeze(fonts.substr(fonts.find('\n', fonts.find("----")) + 1));
        // Counts the table rows while checking each one. What follows the last newline is not a
        // row and ends the loop.
        std::size_t subsets = 0;
        for (std::size_t at = 0, end; (end = rows.find('\n', at)) != std::string::npos;
             at = end + 1, ++subsets) {
            auto row = rows.substr(at, end - at);
            // The plus sign ends the tag that PDF puts before the name of a subset font.
            EXPECT_NE(row.find("+RobotoMono-Regular "), std::string::npos) << fonts;
            // The two neighbouring columns say embedded and subset. Squeezed spaces make them
            // searchable whatever the column widths.
            EXPECT_NE(row.find(" yes yes "), std::string::npos) << fonts;
        }
        EXPECT_GE(subsets, 1u);
        EXPECT_LE(subsets, 2u);

        auto text = run_tool("pdftotext '" + pdf.string() + "' -").output;
        // Text can be found again when the PDF maps its glyphs back to characters, so this covers
        // more than the drawn shapes.
        EXPECT_NE(text.find("Отчёт Report 42"), std::string::npos) << text;
        EXPECT_NE(text.find("MMMMMMMM"), std::string::npos) << text;

        // At 100 dpi a pixel is about 0.25 mm wide, so the sample points keep some distance from
        // the edges.
        auto pixels = testing::rasterise(pdf, 100);
        EXPECT_NEAR(pixels.at_mm(22, 21), 51, 2); // the picture, gray 0.2
        EXPECT_NEAR(pixels.at_mm(22, 25), 128, 2); // the rule over it, gray 0.5 = level 128
        EXPECT_NEAR(pixels.at_mm(90, 25), 128, 2);
        EXPECT_NEAR(pixels.at_mm(68, 28.5), 51, 2); // stretched to exactly 50 × 10 mm
        // Just right of the picture's edge at x 70, and on the next line just below its edge at y
        // 30. Had the 40×20 proportions been kept, the picture would reach down to y 45 and the
        // second point would not be paper.
        EXPECT_EQ(pixels.at_mm(72, 21), 255);
        EXPECT_EQ(pixels.at_mm(22, 31), 255);
        EXPECT_NEAR(pixels.at_mm(130, 50), 200, 3); // the JPEG picture
        // The band lies inside the rule, whose own level is 128, so anything below 40 has to be
        // text drawn on top of it.
        EXPECT_LT(pixels.darkest_mm(31, 24.4, 60, 25.6), 40); // the text over the rule
        // Baselines count from the top edge of the page.
        EXPECT_LT(pixels.darkest_mm(20, 96, 60, 100), 40);
        // A baseline of 100 counted from the bottom would land at 297 - 100 = 197, so this band
        // must be bare paper.
        EXPECT_EQ(pixels.darkest_mm(20, 193, 60, 200), 255);
    }

    // The largest page and the highest page count together, with nothing to draw: blank pages must
    // still be written.
    TEST_F(ReportTest, BlankPageAndSizes)
    {
        ReportDoc doc;
        doc.page_width_mm = 1000;
        doc.page_height_mm = 1000;
        doc.pages.resize(10);
        auto bytes = render_report_pdf(doc);
        ASSERT_TRUE(bytes) << bytes.error();
        auto pdf = write_pdf(*bytes);
        EXPECT_EQ(run_tool("qpdf --check '" + pdf.string() + "'").status, 0);
        EXPECT_NE(testing::squeeze(run_tool("pdfinfo '" + pdf.string() + "'").output).find("Pages: 10\n"),
            std::string::npos);
    }

    // One change to a blank A4 report and the message validate must then give.
    struct LimitCase {
        char const* name;
        std::function<void(ReportDoc&)> change;
        char const* expected; // "" when the report may be drawn
    };

    TEST_F(ReportTest, ChecksInOrderWithTheirMessages)
    {
        auto text = [](float x, float baseline, float size, std::string s, float gray = 0) {
            return ReportText { x, baseline, size, std::move(s), gray };
        };
        // Each letter takes two bytes in UTF-8. That 200 of them pass shows that the limit counts
        // characters; with bytes it would stop at 100.
        std::string cyrillic200;
        for (int i = 0; i < 200; ++i)
            cyrillic200 += "ж";
        // Many cases come in pairs, a value on the limit that passes and one just past it that
        // fails, such as 200 and 201 letters.
        LimitCase const cases[] = {
            { "1000 mm",
                [](ReportDoc& d) {
                    d.page_width_mm = 1000;
                    d.page_height_mm = 1000;
                },
                "" },
            { "zero width", [](ReportDoc& d) { d.page_width_mm = 0; },
                "The report has an invalid page size" },
            { "negative width", [](ReportDoc& d) { d.page_width_mm = -1; },
                "The report has an invalid page size" },
            { "width above 1000", [](ReportDoc& d) { d.page_width_mm = 1000.1f; },
                "The report has an invalid page size" },
            { "no pages", [](ReportDoc& d) { d.pages.clear(); }, "A report has 1 to 10 pages, got 0" },
            { "11 pages", [](ReportDoc& d) { d.pages.resize(11); }, "A report has 1 to 10 pages, got 11" },
            { "5 images", [](ReportDoc& d) { d.images.resize(5); }, "A report carries at most 4 images" },
            { "long base64",
                [](ReportDoc& d) {
                    // One character more than the limit of 11184812.
                    d.images.push_back({ ImageFormat::Png, std::string(11184813, 'A') });
                    // This text is wrong as well, in position and size. Getting the picture's
                    // message shows that pictures are checked before page contents.
                    d.pages[0].texts.push_back({ -1, 0, 0, "", 0 });
                },
                "A report image is too large" },
            { "601 texts", [&](ReportDoc& d) { d.pages[0].texts.assign(601, text(1, 1, 10, "a")); },
                "Report page 1 carries too many items" },
            { "201 rules",
                [](ReportDoc& d) {
                    d.pages[0].rules.assign(201, ReportRule { 1, 1, 2, 2, 1, 0 });
                },
                "Report page 1 carries too many items" },
            { "5 placements",
                [](ReportDoc& d) {
                    // The report has no pictures, so each of these placements is wrong on its own
                    // too; the item count is checked first and gives the message.
                    d.pages[0].images.assign(5, ImagePlacement { 1, 1, 1, 1, 0 });
                },
                "Report page 1 carries too many items" },
            { "text at the far edges",
                [&](ReportDoc& d) {
                    // Both limits are inclusive: the far corner with the smallest size and the
                    // near corner with the largest.
                    d.pages[0].texts = { text(210, 297, 4, "a"), text(0, 0, 40, "a") };
                },
                "" },
            { "text left of the page", [&](ReportDoc& d) { d.pages[0].texts = { text(-0.1f, 10, 10, "a") }; },
                "Report page 1 has a text line that cannot be drawn" },
            { "text size 3.9", [&](ReportDoc& d) { d.pages[0].texts = { text(1, 1, 3.9f, "a") }; },
                "Report page 1 has a text line that cannot be drawn" },
            { "text size 40.1", [&](ReportDoc& d) { d.pages[0].texts = { text(1, 1, 40.1f, "a") }; },
                "Report page 1 has a text line that cannot be drawn" },
            { "200 cyrillic letters",
                [&](ReportDoc& d) { d.pages[0].texts = { text(1, 1, 10, cyrillic200) }; }, "" },
            { "201 cyrillic letters",
                [&](ReportDoc& d) { d.pages[0].texts = { text(1, 1, 10, cyrillic200 + "ж") }; },
                "Report page 1 has a text line that cannot be drawn" },
            { "text gray 1.01", [&](ReportDoc& d) { d.pages[0].texts = { text(1, 1, 10, "a", 1.01f) }; },
                "Report page 1 has a text line that cannot be drawn" },
            { "rule from -0.5",
                [](ReportDoc& d) {
                    // Every limit of a rule at once: half a millimetre outside on all four sides,
                    // the full 5 mm of thickness and gray 1.
                    d.pages[0].rules = { { -0.5f, -0.5f, 210.5f, 297.5f, 5, 1 } };
                },
                "" },
            { "rule width 0",
                [](ReportDoc& d) {
                    d.pages[0].rules = { { 1, 1, 2, 2, 0, 0 } };
                },
                "Report page 1 has a rule that cannot be drawn" },
            { "rule width 5.01",
                [](ReportDoc& d) {
                    d.pages[0].rules = { { 1, 1, 2, 2, 5.01f, 0 } };
                },
                "Report page 1 has a rule that cannot be drawn" },
            { "rule nan",
                [](ReportDoc& d) {
                    // NaN compares false with everything, so a check written as "refuse if below
                    // or above" would let it through.
                    d.pages[0].rules = { { NAN, 1, 2, 2, 1, 0 } };
                },
                "Report page 1 has a rule that cannot be drawn" },
            { "placement ref out",
                [](ReportDoc& d) {
                    // Index 0 is already out of range, because the blank report carries no
                    // pictures.
                    d.pages[0].images = { { 1, 1, 1, 1, 0 } };
                },
                "Report page 1 has an image that cannot be placed" },
            { "second page",
                [](ReportDoc& d) {
                    d.pages.resize(2);
                    // The first page stays blank and passes, so the message has to name page 2.
                    d.pages[1].rules = { { 1, 1, 2, 2, 6, 0 } };
                },
                "Report page 2 has a rule that cannot be drawn" },
        };
        for (auto const& c : cases) {
            // A fresh report each time, so no case inherits the change of the one before.
            auto doc = a4();
            c.change(doc);
            EXPECT_EQ(error_of(validate(doc)), c.expected) << c.name;
        }
        auto doc = a4();
        // Placements need a picture to refer to, or the ref check would fail them before the edge
        // could matter.
        doc.images.push_back({ ImageFormat::Png, base64(testing::gray_png(2, 2, 0)) });
        // The right edge is at 159.5 + 51 = 210.5, exactly half a millimetre past the page. With
        // 51.1 below it is at 210.6 and is refused.
        doc.pages[0].images = { { 159.5f, 1, 51, 1, 0 } };
        EXPECT_EQ(error_of(validate(doc)), "");
        doc.pages[0].images = { { 159.5f, 1, 51.1f, 1, 0 } };
        EXPECT_EQ(error_of(validate(doc)), "Report page 1 has an image that cannot be placed");
    }

    // Follows the order of checks in decode_image: base64, header, pixel count, decoder. Each
    // picture passes the earlier checks and stops at the one its message names.
    TEST_F(ReportTest, PicturesAreCheckedBeforeTheyAreUsed)
    {
        auto png = testing::gray_png(4, 4, 0.5);
        auto decode = [](ImageFormat format, std::string text) -> std::string {
            auto image = decode_image(ReportImage { format, std::move(text) });
            return image ? std::string() : image.error();
        };
        EXPECT_EQ(decode(ImageFormat::Png, base64(png)), "");
        // Even one trailing newline is refused. rfind from position 0 can match at the very start
        // and nowhere else, so a result of 0 means the message begins this way.
        EXPECT_EQ(
            decode(ImageFormat::Png, base64(png) + "\n").rfind("A report image is not valid base64: ", 0),
            0u);
        // 31 bytes are ten groups of three and one byte over, so the base64 ends in "==". Cutting
        // at the first "=" leaves 42 characters without padding.
        auto unpadded = base64(png.substr(0, 31));
        EXPECT_EQ(decode(ImageFormat::Png, unpadded.substr(0, unpadded.find('=')))
                      .rfind("A report image is not valid base64: ", 0),
            0u);
        EXPECT_EQ(decode(ImageFormat::Png, base64("not a picture"))
                      .rfind("A report image has an unreadable header: ", 0),
            0u);
        // 4001 × 4000 is 16,004,000 pixels, while the data holds a single one: the refusal rests
        // on the header alone.
        EXPECT_EQ(decode(ImageFormat::Png, base64(testing::png_declaring(4001, 4000, 1, 1))),
            "A report image has too many pixels: 4001×4000");
        // The header is readable and the size small, so a wrong label shows up in the decoder and
        // not before.
        EXPECT_EQ(
            decode(ImageFormat::Jpeg, base64(png)).rfind("A report image could not be decoded: ", 0), 0u);
        EXPECT_EQ(decode(ImageFormat::Png, base64(testing::gray_jpeg(8, 8, 9)))
                      .rfind("A report image could not be decoded: ", 0),
            0u);
        EXPECT_EQ(decode(ImageFormat::Jpeg, base64(testing::gray_jpeg(8, 8, 9))), "");

        // A picture that no page places still fails the render.
        auto doc = a4();
        // No page refers to this picture.
        doc.images.push_back({ ImageFormat::Jpeg, base64(png) });
        auto rendered = render_report_pdf(doc);
        ASSERT_FALSE(rendered);
        EXPECT_EQ(rendered.error().rfind("A report image could not be decoded: ", 0), 0u);
    }

    // Damaged pictures from the page fail with a message, never a crash.
    TEST_F(ReportTest, HostilePictureBytes)
    {
        std::string const originals[] = { testing::gray_png(64, 48, 0.3), testing::gray_jpeg(64, 48, 90) };
        // A fixed seed gives the same sequence of damage on every run, so a failing round can be
        // repeated.
        std::mt19937 random(11);
        // Even rounds damage the PNG and odd ones the JPEG. Every third round also cuts the file,
        // and as 2 and 3 share no factor, both kinds get cut.
        for (int round = 0; round < 400; ++round) {
            auto bytes = originals[round % 2];
            // The new length runs from 0 to one less than the old. Zero is possible, hence the
            // empty test in the loop below, without which the remainder would divide by zero.
            if (round % 3 == 0)
                bytes.resize(random() % bytes.size());
            for (int flips = 1 + random() % 8; flips > 0 && !bytes.empty(); --flips)
                bytes[random() % bytes.size()] = static_cast<char>(random());
            // Both labels are tried, so each decoder also meets damaged bytes of the other kind.
            for (auto format : { ImageFormat::Png, ImageFormat::Jpeg }) {
                auto image = decode_image(ReportImage { format, base64(bytes) });
                // Damage may happen to leave a picture that still decodes, so success is accepted;
                // a failure must carry one of the messages of decode_image.
                if (!image) {
                    EXPECT_EQ(image.error().rfind("A report image ", 0), 0u) << image.error();
                }
            }
        }
        // 1e300 is far beyond the range of a float. Reading still succeeds, and validate refuses
        // the page size before it comes to the empty page list.
        auto huge
            = framework::Json::parse(R"({"pageWidthMm":1e300,"pageHeightMm":-1e300,"images":[],"pages":[]})");
        auto doc = ReportDoc::from_json(huge);
        ASSERT_TRUE(doc);
        EXPECT_EQ(error_of(validate(*doc)), "The report has an invalid page size");
    }

    // Pictures made to trip the size check: what the decoder would decode is
    // what counts. Each is refused with its message or drawn, and the
    // whole table runs in a child process whose memory may grow by 100 MiB at
    // most, and whose address space cannot hold the frames the pictures hide.
    TEST_F(ReportTest, HostilePicturesAreRefusedBeforeTheyAreDecoded)
    {
        // JPEG stores its numbers high byte first.
        auto be16 = [](std::uint32_t value) {
            return std::string { static_cast<char>(value >> 8 & 0xff), static_cast<char>(value & 0xff) };
        };
        // A JPEG whose frame header says width × height.
        auto framed = [&](std::string jpeg, std::uint32_t width, std::uint32_t height) {
            // The frame marker is followed by two bytes of length and one of precision, so the
            // height starts at offset 5 and the width at 7. Four bytes replace four, which keeps
            // all other offsets valid.
            auto frame = jpeg.find("\xff\xc0");
            jpeg.replace(frame + 5, 4, be16(height) + be16(width));
            return jpeg;
        };
        // x * 16 + y gives each of the 256 pixels its own level, so the scan has real data to cut
        // into.
        auto small
            = testing::jpeg_of(16, 16, [](int x, int y) { return static_cast<unsigned char>(x * 16 + y); });
        // A stuffed byte pair right after SOI: a reader that takes FF 00 for a
        // segment skips the real frame (32767 × 32767) and finds a 1 × 1 one the
        // decoder never reaches.
        auto inner = framed(small, 32767, 32767).substr(2);
        // Pieces with zero bytes need an explicit length, or the string would end at the first
        // zero. The 2 added to the segment length is the length field itself, which JPEG counts
        // in.
        auto stuffed = std::string("\xff\xd8\xff\x00", 4) + be16(static_cast<std::uint32_t>(inner.size() + 2))
            + inner + std::string("\xff\xc0\x00\x0b\x08\x00\x01\x00\x01\x01\x01\x11\x00\xff\xd9", 15);
        // A progressive JPEG whose last scan comes again and again.
        auto progressive = testing::jpeg_of(
            64, 48, [](int x, int y) { return static_cast<unsigned char>(x ^ y); }, true);
        // Inside scan data a 0xff is followed by a zero byte or a restart marker, so searching
        // from the end finds the real start of the last scan.
        auto last_scan = progressive.rfind("\xff\xda");
        auto rescanned = progressive.substr(0, last_scan);
        // Each copy leaves out the two-byte end marker, which would stop the decoder after the
        // first one; it is added once after the loop. 600 copies are well past the limit of 500
        // scans.
        for (int i = 0; i < 600; ++i)
            rescanned += progressive.substr(last_scan, progressive.size() - 2 - last_scan);
        rescanned += "\xff\xd9";
        // Header and data agree here, so the cut versions below fail because of the cut and
        // nothing else.
        auto whole_png = testing::png_declaring(64, 48, 64, 48);

        struct Case {
            char const* name;
            ImageFormat format;
            std::string bytes;
            std::string answer; // the whole message, its start when it ends in ": ", or "" when drawn
        };
        // The PNG declared as 1 × 1 is drawn at that size, however much data follows. 24961 × 641
        // is 16,000,001, one pixel over the limit. Twenty bytes of PNG are the signature, the
        // chunk's length and type, and the width, so the height is missing; twenty bytes off the
        // end take the 12-byte closing chunk and eight bytes of the data chunk. A JPEG cut inside
        // its scan is still drawn, as libjpeg fills in the rest.
        std::vector<Case> const cases {
            { "stuffed byte pair hiding a 32767 × 32767 frame", ImageFormat::Jpeg, stuffed,
                "A report image has too many pixels: 32767×32767" },
            { "progressive JPEG", ImageFormat::Jpeg, progressive, "" },
            { "progressive JPEG of 606 scans", ImageFormat::Jpeg, rescanned,
                "A report image could not be decoded: the JPEG has more than 500 scans" },
            { "PNG whose IHDR says 1 × 1 over 2000 × 2000 pixels", ImageFormat::Png,
                testing::png_declaring(1, 1, 2000, 2000), "" },
            { "PNG of 16,000,001 pixels", ImageFormat::Png, testing::png_declaring(24961, 641, 1, 1),
                "A report image has too many pixels: 24961×641" },
            { "JPEG of 16,000,001 pixels", ImageFormat::Jpeg, framed(small, 24961, 641),
                "A report image has too many pixels: 24961×641" },
            { "PNG cut inside IHDR", ImageFormat::Png, whole_png.substr(0, 20),
                "A report image has an unreadable header: " },
            { "PNG cut inside IDAT", ImageFormat::Png, whole_png.substr(0, whole_png.size() - 20),
                "A report image could not be decoded: " },
            { "JPEG cut before its frame", ImageFormat::Jpeg, small.substr(0, small.find("\xff\xc0") + 4),
                "A report image has an unreadable header: " },
            { "JPEG cut inside its scan", ImageFormat::Jpeg, small.substr(0, small.size() - 40), "" },
        };

        // This style starts the test program anew for the child instead of continuing in a plain
        // fork, so the child does not inherit the memory earlier tests have used.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        auto run_table = [&cases] {
            // A line of /proc/self/status in bytes ("VmHWM:", "VmSize:").
            auto status_bytes = [](std::string_view key) {
                // The kernel gives these values in kB, and the shift by 10 turns them into bytes.
                // stoull skips the blanks before the number and stops at the unit.
                std::ifstream status("/proc/self/status");
                for (std::string line; std::getline(status, line);)
                    if (line.starts_with(key))
                        return std::stoull(line.substr(key.size())) << 10;
                return 0ull;
            };
            // The peak of resident memory so far, taken after the pictures were built, so that
            // building them does not count as growth.
            auto before = status_bytes("VmHWM:");
#ifndef __SANITIZE_ADDRESS__
            // The sanitizer reserves address space of its own: there the peak alone tells.
            rlimit limit {};
            ::getrlimit(RLIMIT_AS, &limit);
            // What is mapped now plus 100 MiB. A 32767 × 32767 surface would need about 4 GiB, so
            // trying to create one fails under this limit.
            limit.rlim_cur = status_bytes("VmSize:") + (std::size_t(100) << 20);
            ::setrlimit(RLIMIT_AS, &limit);
#endif
            // Problems are collected rather than stopping at the first, so one run reports the
            // whole table.
            std::string problems;
            for (auto const& c : cases) {
                auto image = decode_image(ReportImage { c.format, base64(c.bytes) });
                auto answer = image ? std::string() : image.error();
                // Where the rest of the message is the library's own wording, just the start is
                // compared.
                bool prefix = c.answer.ends_with(": ");
                if (prefix ? !answer.starts_with(c.answer) : answer != c.answer)
                    problems += std::string(c.name) + ": answered \"" + answer + "\"\n";
            }
            // The peak does not fall when memory is freed, so even a large block held briefly
            // shows here.
            if (auto grown = status_bytes("VmHWM:") - before; grown > (std::size_t(100) << 20))
                problems += "memory grew by " + std::to_string(grown >> 20) + " MiB\n";
            // Assertions made in the child do not reach the parent, so the result travels as text
            // on stderr and as the exit code.
            std::fputs(problems.c_str(), stderr);
            // Ends the child at once, without running destructors or exit handlers.
            std::_Exit(problems.empty() ? 0 : 1);
        };
        EXPECT_EXIT(run_table(), ::testing::ExitedWithCode(0), "");
    }

    TEST_F(ReportTest, ReadsTheRecordForms)
    {
        auto read = [](char const* text) { return ReportDoc::from_json(framework::Json::parse(text)); };
        // Four forms in one report: an unknown key at the top and in a placement, a format given
        // as an object with a null value, and a text given as an array.
        auto doc = read(
            R"({"pageWidthMm":210,"pageHeightMm":297.5,"extra":1,"images":[{"format":{"jpeg":null},"base64":""}],
        "pages":[{"texts":[[1,2,10,"a",0.5]],"rules":[],"images":[{"x":1,"y":1,"w":2,"h":2,"ref":0,"note":"x"}]}]})");
        ASSERT_TRUE(doc) << doc.error();
        EXPECT_EQ(doc->page_height_mm, 297.5f);
        EXPECT_EQ(doc->images[0].format, ImageFormat::Jpeg);
        EXPECT_EQ(doc->pages[0].texts[0].text, "a");
        // In order: a ref written as a fraction, a negative ref, an unknown format name, a report
        // without pages, and an array one value short.
        for (auto bad :
            { R"({"pageWidthMm":1,"pageHeightMm":1,"images":[],"pages":[{"texts":[],"rules":[],"images":[{"x":1,"y":1,"w":2,"h":2,"ref":1.0}]}]})",
                R"({"pageWidthMm":1,"pageHeightMm":1,"images":[],"pages":[{"texts":[],"rules":[],"images":[{"x":1,"y":1,"w":2,"h":2,"ref":-1}]}]})",
                R"({"pageWidthMm":1,"pageHeightMm":1,"images":[{"format":"jpg","base64":""}],"pages":[]})",
                R"({"pageWidthMm":1,"pageHeightMm":1,"images":[]})",
                R"({"pageWidthMm":1,"pageHeightMm":1,"images":[],"pages":[{"texts":[[1,2,10,"a"]],"rules":[],"images":[]}]})" })
            EXPECT_FALSE(read(bad)) << bad;
    }

    TEST_F(ReportTest, SavingAsksAfterRenderingAndOpensTheFile)
    {
        testing::FakeSaveDialog dialog;
        std::vector<fs::path> opened;
        // Records the path and then fails, which shows that a document already saved counts as
        // saved even when no viewer opens it.
        auto open = [&opened](fs::path const& path) -> framework::Result<void> {
            opened.push_back(path);
            return std::unexpected("no viewer");
        };
        auto target = m_dir / "chosen.pdf";
        // Far longer than a blank report, so any part of the old file left behind would show in
        // the comparison below.
        testing::write_file(target, std::string(100000, 'x'));
        dialog.answer = target;
        auto saved = testing::run_on_runtime(save_print_report(dialog, open, a4(), "dir/Report-12.PDF"));
        ASSERT_TRUE(saved && *saved) << (saved ? "cancelled" : saved.error());
        EXPECT_EQ(**saved, target.string());
        // The folder part of the suggestion is dropped, and the upper-case extension is accepted
        // as it is.
        EXPECT_EQ(dialog.asked, std::vector<std::string> { "Report-12.PDF" });
        EXPECT_EQ(opened, std::vector<fs::path> { target });
        EXPECT_EQ(testing::timeless_pdf(testing::read_file(target)),
            testing::timeless_pdf(*render_report_pdf(a4())));
        EXPECT_EQ(std::distance(fs::directory_iterator(m_dir), fs::directory_iterator()),
            1); // no temporary file left beside it

        dialog.asked.clear();
        // None of these is a usable PDF name, so the dialog is offered the default each time.
        for (auto name : { ".pdf", "x.txt", "" }) {
            // An empty answer stands for a cancelled dialog, which is a success without a path and
            // not an error.
            dialog.answer = std::optional<fs::path>();
            auto cancelled = testing::run_on_runtime(save_print_report(dialog, open, a4(), name));
            ASSERT_TRUE(cancelled);
            EXPECT_FALSE(*cancelled);
        }
        EXPECT_EQ(dialog.asked,
            (std::vector<std::string> { "print-report.pdf", "print-report.pdf", "print-report.pdf" }));

        dialog.asked.clear();
        // The report is refused while rendering, so the user is never asked where to save it.
        auto too_long = testing::run_on_runtime(save_print_report(dialog, open, a4(11), "r.pdf"));
        EXPECT_EQ(too_long.error(), "A report has 1 to 10 pages, got 11");
        EXPECT_TRUE(dialog.asked.empty());

        // The folder does not exist, and saving reports that instead of creating it.
        dialog.answer = m_dir / "missing" / "r.pdf";
        EXPECT_EQ(testing::run_on_runtime(save_print_report(dialog, open, a4(), "r.pdf")).error(),
            "The report PDF could not be saved: No such file or directory (os error 2)");
    }

    // Kill -9 in the middle of saves over an existing PDF: the file is the old or
    // the new document, whole, every time.
    TEST_F(ReportTest, KillDuringASaveOverAnExistingPdfLeavesAWholeDocument)
    {
        // The two documents differ in length as well as content, so a shortened or mixed file
        // equals neither.
        std::string const first = "%PDF-1.7 first\n" + std::string(std::size_t(2) << 20, 'a');
        std::string const second = "%PDF-1.7 second\n" + std::string(std::size_t(1) << 20, 'b');
        // Even numbers write the first document and odd ones the second. Number 0 is the file in
        // place before the first round.
        auto payload = [&](long n) -> std::string const& { return n % 2 ? second : first; };
        auto target = write_pdf(payload(0));
        kelvora::testing::KillRounds rounds(std::random_device {}());
        long last = 0;
        for (int round = 0; round < 20; ++round) {
            auto completed = rounds.round(
                last + 1, [&](long n) { (void)pdf_common::write_whole_file(target, payload(n)); });
            ASSERT_TRUE(completed) << "round " << round << ": " << completed.error();
            auto text = testing::read_file(target);
            // The kill may come after write completed + 1 has replaced the file but before it is
            // counted, so that document is accepted too.
            ASSERT_TRUE(text == payload(*completed) || text == payload(*completed + 1))
                << "round " << round << ": " << text.size() << " bytes";
            // Neighbouring numbers have different documents, so the content tells which write came
            // last. The next round goes on from there, and its first write changes the file.
            last = text == payload(*completed) ? *completed : *completed + 1;
        }
    }

    TEST_F(ReportTest, PrintingKeepsTheNewestFiles)
    {
        auto folder = m_dir / "cache";
        // A folder under the name of an old report. It also creates the cache folder that the
        // files below are written into.
        fs::create_directories(folder / "print-report-1000000000000.pdf");
        for (auto name :
            { "print-report-0.pdf", "print-report-1700000000001.pdf", "print-report-1700000000002.pdf",
                "print-report-1700000000003.pdf", "print-report-1700000000004.pdf",
                "print-report-1700000000005.pdf", "gcode-staging", "other.pdf" })
            testing::write_file(folder / name, "old");
        std::vector<fs::path> opened;
        auto open = [&opened](fs::path const& path) -> framework::Result<void> {
            opened.push_back(path);
            return {};
        };
        auto printed = testing::run_on_runtime(print_print_report(folder, open, a4()));
        ASSERT_TRUE(printed) << printed.error();
        std::vector<std::string> names;
        for (auto const& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        std::ranges::sort(names);
        // Nine entries before and nine after: one old report went and the new one came.
        ASSERT_EQ(names.size(), 9u);
        // Seven old names, five kept: print-report-0 went, the folder could not
        // go and stays; other names are never touched.
        EXPECT_EQ(names[0], "gcode-staging");
        EXPECT_EQ(names[1], "other.pdf");
        EXPECT_EQ(names[2], "print-report-1000000000000.pdf");
        EXPECT_EQ(names[3], "print-report-1700000000001.pdf");
        // The new report sorts last, at index 8. Its name is not known beforehand, so it is
        // checked through the opened path.
        EXPECT_EQ(names[7], "print-report-1700000000005.pdf");
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(opened[0].parent_path(), folder);
        EXPECT_EQ(testing::timeless_pdf(testing::read_file(opened[0])),
            testing::timeless_pdf(*render_report_pdf(a4())));

        // Each print is a new file under a name no one can plant beforehand.
        ASSERT_TRUE(testing::run_on_runtime(print_print_report(folder, open, a4())));
        ASSERT_EQ(opened.size(), 2u);
        EXPECT_NE(opened[0], opened[1]);
        // The name is 13 digits and 16 hexadecimal digits. symlink_status does not follow links,
        // so a link in place of the file would fail here.
        for (auto const& path : opened) {
            EXPECT_TRUE(std::regex_match(
                path.filename().string(), std::regex("print-report-[0-9]{13}-[0-9a-f]{16}\\.pdf")))
                << path;
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path))) << path;
        }

        // Unlike saving, printing fails when nothing opens the file, since the user prints from
        // the viewer.
        auto no_viewer
            = [](fs::path const&) -> framework::Result<void> { return std::unexpected("no launcher"); };
        EXPECT_EQ(testing::run_on_runtime(print_print_report(folder, no_viewer, a4())).error(),
            "The report could not be opened for printing: no launcher");
        // The report is refused before the folder is touched, so the folder must not appear.
        auto missing = m_dir / "never";
        EXPECT_EQ(testing::run_on_runtime(print_print_report(missing, open, a4(11))).error(),
            "A report has 1 to 10 pages, got 11");
        EXPECT_FALSE(fs::exists(missing));
        // The folder arrives as a result that may itself be an error, which is reported once the
        // render has succeeded.
        EXPECT_EQ(testing::run_on_runtime(print_print_report(std::unexpected("no home"), open, a4())).error(),
            "No cache folder for the report: no home");
    }

}
}
