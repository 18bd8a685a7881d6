/*
 * Checks label sheets from both ends. The first test renders a sheet and lets outside tools judge
 * the result: qpdf for structure, pdftotext for the text, and pdftoppm with zbarimg to scan the QR
 * code as a reader would. The table test changes one thing at a time in a valid sheet and compares
 * the message. The last test covers what saving adds, the offered file name and the written bytes,
 * and the JSON shapes that are accepted. The tools must be installed for the first test to pass.
 */
#include "src/label_pdf/label_pdf.hpp"

#include "src/report_pdf/tests/pdf_tools.hpp"

#include "testing/peers/save_dialog.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <unistd.h>

namespace kelvora::label_pdf {
namespace {

    namespace fs = std::filesystem;
    using testing::run_tool;

    // Success becomes an empty string, so the table can state success and failure in one column.
    std::string error_of(framework::Result<std::string> const& result)
    {
        return result ? std::string() : result.error();
    }

    // One rectangle per run of dark modules in each row, as the interface draws QR codes.
    std::vector<MmRect> qr_rects(std::string const& text, float x0, float y0, float module)
    {
        // The ASCII output uses two characters per module, hence col * 2 below, and -m 0 leaves
        // out the margin. The text goes into a shell command in single quotes, so it must not
        // contain one itself.
        auto art = run_tool("qrencode -t ASCII -m 0 '" + text + "'").output;
        std::vector<MmRect> rects;
        std::istringstream lines(art);
        std::string line;
        for (int row = 0; std::getline(lines, line); ++row) {
            // The row "####  ##" has modules 0, 1 and 3 dark and gives two rectangles. With x0 =
            // 20 and a module of 0.8 they start at 20 and 22.4 and are 1.6 and 0.8 wide. The inner
            // loop leaves col on the first light module after the run.
            for (std::size_t col = 0; col * 2 < line.size();) {
                if (line[col * 2] != '#') {
                    ++col;
                    continue;
                }
                auto start = col;
                while (col * 2 < line.size() && line[col * 2] == '#')
                    ++col;
                rects.push_back({ x0 + start * module, y0 + row * module, (col - start) * module, module });
            }
        }
        return rects;
    }

    // A sheet that passes all checks: A4 in millimetres, with one short text on each page and no
    // shapes.
    LabelSheetDoc sheet(std::size_t pages = 1)
    {
        LabelSheetDoc doc;
        doc.page_width_mm = 210;
        doc.page_height_mm = 297;
        for (std::size_t i = 0; i < pages; ++i)
            doc.pages.push_back({ {}, { { 10, 10, 10, "a" } } });
        return doc;
    }

    // The folder is cleared before use as well as after, because an aborted run with the same
    // process id may have left files behind.
    class LabelTest : public ::testing::Test {
    protected:
        void SetUp() override
        {
            m_dir = fs::temp_directory_path() / ("label-pdf-" + std::to_string(::getpid()));
            fs::remove_all(m_dir);
            fs::create_directories(m_dir);
        }
        void TearDown() override { fs::remove_all(m_dir); }
        fs::path m_dir;
    };

    TEST_F(LabelTest, QrCodeDecodesAndShapesMerge)
    {
        std::string const code = "https://hub.kelvora.tech/s/7K3M-QX2A";
        LabelSheetDoc doc = sheet();
        auto& page = doc.pages[0];
        page.rects = qr_rects(code, 20, 20, 0.8f);
        // If qrencode is missing or fails there are few or no rectangles, and the test stops here
        // with a clear cause.
        ASSERT_GT(page.rects.size(), 50u);
        // Two overlapping shapes: one black area without a seam.
        page.rects.push_back({ 100, 100, 5, 5 });
        // Spans 104.5 to 109.5 and so overlaps the first square by half a millimetre.
        page.rects.push_back({ 104.5f, 100, 5, 5 });
        // The second text sits on the black squares and is drawn in black too, so it must not
        // disturb the pixels sampled below.
        page.texts = { { 20, 70, 12, "Катушка PLA 7K3M-QX2A" }, { 101, 103, 8, "hidden" } };
        auto bytes = render_label_pdf(doc);
        ASSERT_TRUE(bytes) << bytes.error();
        auto pdf = m_dir / "labels.pdf";
        testing::write_file(pdf, *bytes);
        EXPECT_EQ(run_tool("qpdf --check '" + pdf.string() + "'").status, 0);
        EXPECT_NE(run_tool("pdftotext '" + pdf.string() + "' -").output.find("Катушка PLA 7K3M-QX2A"),
            std::string::npos);

        // With -gray and -singlefile the tool adds .pgm to the prefix it is given, which is the
        // name the scanner reads next.
        run_tool(
            "pdftoppm -gray -singlefile -r 300 '" + pdf.string() + "' '" + (m_dir / "labels").string() + "'");
        auto scan = run_tool("zbarimg -q --raw '" + (m_dir / "labels.pgm").string() + "'");
        // In raw mode zbarimg prints the decoded data and a line end, hence the added newline.
        EXPECT_EQ(scan.output, code + "\n");

        auto pixels = testing::rasterise(pdf, 300);
        // Samples across both squares, 0.3 mm inside the outer edges. The step of 0.05 mm is finer
        // than a pixel at 300 dpi, about 0.085 mm, so a thin light seam at the overlap would be
        // hit.
        for (double x = 100.3; x < 109.2; x += 0.05)
            ASSERT_LT(pixels.at_mm(x, 101), 30) << x;
        // The rectangles are filled as one path, drawn once per page.
        auto content = run_tool("qpdf --qdf --object-streams=disable '" + pdf.string() + "' -").output;
        std::size_t fills = 0;
        // The stream holds its own copy of the text, so content can be reused as the line buffer.
        // With the streams unpacked, a fill is the operator f at the end of a line.
        for (std::istringstream in(content); std::getline(in, content);)
            fills += content == "f" || content.ends_with(" f");
        EXPECT_EQ(fills, 1u);
    }

    // Each change is applied to a fresh one-page sheet. An empty expected text means that
    // rendering must succeed.
    struct Case {
        char const* name;
        std::function<void(LabelSheetDoc&)> change;
        char const* expected;
    };

    TEST_F(LabelTest, ChecksWithTheirMessages)
    {
        Case const cases[] = {
            { "rects only",
                [](LabelSheetDoc& d) {
                    d.pages[0] = { { { 1, 1, 1, 1 } }, {} };
                },
                "" },
            { "20 pages", [](LabelSheetDoc& d) { d.pages.resize(20, d.pages[0]); }, "" },
            { "21 pages", [](LabelSheetDoc& d) { d.pages.resize(21, d.pages[0]); },
                "A label sheet has 1 to 20 pages, got 21" },
            { "no pages", [](LabelSheetDoc& d) { d.pages.clear(); },
                "A label sheet has 1 to 20 pages, got 0" },
            { "bad size", [](LabelSheetDoc& d) { d.page_height_mm = 1001; },
                "The label sheet has an invalid page size" },
            { "empty page", [](LabelSheetDoc& d) { d.pages.push_back({}); },
                "Label page 2 has neither shapes nor text" },
            { "40001 rects",
                [](LabelSheetDoc& d) {
                    // The rectangle is valid in itself, so the count alone can cause the refusal,
                    // one above the limit.
                    d.pages[0].rects.assign(40001, { 1, 1, 1, 1 });
                },
                "Label page 1 carries too many items" },
            { "1001 texts",
                [](LabelSheetDoc& d) {
                    d.pages[0].texts.assign(1001, { 1, 1, 1, "a" });
                },
                "Label page 1 carries too many items" },
            { "half a millimetre over",
                [](LabelSheetDoc& d) {
                    // 200 + 10.5 = 210.5 and 290 + 7.5 = 297.5, exactly the page size plus the
                    // slack. All these values are exact as floats, so the comparison at the limit
                    // is not blurred by rounding.
                    d.pages[0].rects = { { 200, 290, 10.5f, 7.5f } };
                },
                "" },
            { "left of the page",
                [](LabelSheetDoc& d) {
                    // A hundredth of a millimetre is enough, since the slack does not apply on
                    // this side.
                    d.pages[0].rects = { { -0.01f, 1, 1, 1 } };
                },
                "Label page 1 has a shape outside the page" },
            { "zero width",
                [](LabelSheetDoc& d) {
                    d.pages[0].rects = { { 1, 1, 0, 1 } };
                },
                "Label page 1 has a shape outside the page" },
            { "size 1 and 72",
                [](LabelSheetDoc& d) {
                    // Both ends of the size range are allowed; the two cases after this step just
                    // outside them.
                    d.pages[0].texts = { { 1, 1, 1, "a" }, { 1, 1, 72, "a" } };
                },
                "" },
            { "size 0.9",
                [](LabelSheetDoc& d) {
                    d.pages[0].texts = { { 1, 1, 0.9f, "a" } };
                },
                "Label page 1 has a text line that cannot be drawn" },
            { "size 72.5",
                [](LabelSheetDoc& d) {
                    d.pages[0].texts = { { 1, 1, 72.5f, "a" } };
                },
                "Label page 1 has a text line that cannot be drawn" },
            { "120 characters",
                [](LabelSheetDoc& d) {
                    d.pages[0].texts = { { 1, 1, 5, std::string(120, 'a') } };
                },
                "" },
            { "121 characters",
                [](LabelSheetDoc& d) {
                    d.pages[0].texts = { { 1, 1, 5, std::string(121, 'a') } };
                },
                "Label page 1 has a text line that cannot be drawn" },
        };
        for (auto const& c : cases) {
            auto doc = sheet();
            c.change(doc);
            auto rendered = render_label_pdf(doc);
            EXPECT_EQ(error_of(rendered), c.expected) << c.name;
        }
    }

    TEST_F(LabelTest, SavingWithItsOwnNames)
    {
        testing::FakeSaveDialog dialog;
        // Reports success without opening anything, so no viewer starts during the test.
        auto open = [](fs::path const&) -> framework::Result<void> { return {}; };
        // An answer without a path stands for a cancelled dialog. Saving then still counts as a
        // success, and the test can look at the names that were offered.
        dialog.answer = std::optional<fs::path>();
        ASSERT_TRUE(testing::run_on_runtime(save_label_sheet(dialog, open, sheet(), "x.pdf")));
        ASSERT_TRUE(testing::run_on_runtime(save_label_sheet(dialog, open, sheet(), ".pdf")));
        EXPECT_EQ(dialog.asked, (std::vector<std::string> { "x.pdf", "spool-labels.pdf" }));
        dialog.answer = m_dir / "labels.pdf";
        auto saved = testing::run_on_runtime(save_label_sheet(dialog, open, sheet(), "spools.pdf"));
        // The first condition is that saving worked, the second that a path came back, which a
        // cancelled dialog would not give.
        ASSERT_TRUE(saved && *saved);
        // The sheet is rendered a second time for comparison, so both sides go through
        // timeless_pdf first.
        EXPECT_EQ(testing::timeless_pdf(testing::read_file(m_dir / "labels.pdf")),
            testing::timeless_pdf(*render_label_pdf(sheet())));
        // Mixes the two accepted forms: the page and the rectangle are arrays read by position,
        // the text is an object with names. The extra key "z" is ignored.
        auto doc = framework::Json::parse(
            R"({"pageWidthMm":50,"pageHeightMm":30,"pages":[[[[1,1,2,2]],[{"x":1,"baseline":5,"sizePt":6,"text":"t","z":0}]]]})");
        auto read = LabelSheetDoc::from_json(doc);
        ASSERT_TRUE(read) << read.error();
        EXPECT_EQ(read->pages[0].rects[0].w, 2.0f);
    }

}
}
