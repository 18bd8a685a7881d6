/*
 * Checks how embedded assets are found, decompressed and given a content security policy, and
 * where the application's directories lie. The asset tests build a small table of
 * brotli-compressed pages and scripts, serve request paths from it, and compare the key that was
 * chosen, the decompressed body and the headers. The directory test changes environment variables
 * and asks one resolver again after each change.
 */
#include "framework/core/asset_server.hpp"

#include "framework/core/app_handle.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>

using namespace framework;

namespace {

std::vector<std::uint8_t> compress(std::string_view text)
{
    std::size_t size = BrotliEncoderMaxCompressedSize(text.size()) + 16;
    std::vector<std::uint8_t> out(size);
    BrotliEncoderCompress(5, 22, BROTLI_MODE_TEXT, text.size(),
        reinterpret_cast<std::uint8_t const*>(text.data()), &size, out.data());
    // `size` went in as the room available and came back as the number of bytes written, so the
    // unused tail is cut off here.
    out.resize(size);
    return out;
}

std::string text(Bytes const& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Members are initialised in the order they are declared: `big` must come before `large`, and the
// compressed texts before `entries`, which is built from them. `broken` holds bytes that never
// went through the encoder.
struct Table {
    std::string big = std::string(100'000, 'x') + "end";
    std::vector<std::uint8_t> about = compress("about page"), docs = compress("docs page"),
                              index = compress("<html>"), script = compress("console.log(1)"),
                              large = compress(big), broken = { 1, 2, 3, 4 };
    std::array<AssetEntry, 6> entries { {
        { "/about.html", about },
        { "/assets/bad-abcdefgh.js", broken },
        { "/assets/big-abcdefgh.js", large },
        { "/assets/main-abcdefgh.js", script },
        { "/docs/index.html", docs },
        { "/index.html", index },
    } };
    std::array<std::string_view, 2> scripts { "'sha256-A'", "'sha256-B'" };
    std::array<std::string_view, 1> inline_hashes { "'sha256-boot'" };
    std::array<PageHashes, 1> pages { { { "/index.html", inline_hashes } } };
    Context context;

    Table()
    {
        context.config.csp = "default-src 'self'; img-src 'self' data:";
        context.assets = Assets(AssetTable { entries, scripts, pages });
    }
};

}

TEST(AssetServer, LookupOrderFallsBackToTheEntryPage)
{
    Table table;
    struct Case {
        std::string path, key, body;
    };
    // A path without an entry of its own is tried as a page: `/about` is found as `/about.html`,
    // and `/docs` as `/docs/index.html`. A trailing slash is ignored and a missing leading one
    // supplied. What matches nothing, such as a client-side route, gets the entry page, and so
    // does the asset that cannot be decompressed. The big asset unpacks to 100,003 bytes, far more
    // than its compressed size.
    Case cases[] = {
        { "/", "/index.html", "<html>" },
        { "", "/index.html", "<html>" },
        { "/index.html", "/index.html", "<html>" },
        { "/printer/abc/files", "/index.html", "<html>" },
        { "/about", "/about.html", "about page" },
        { "/about/", "/about.html", "about page" },
        { "/docs", "/docs/index.html", "docs page" },
        { "assets/main-abcdefgh.js", "/assets/main-abcdefgh.js", "console.log(1)" },
        { "/assets/bad-abcdefgh.js", "/index.html", "<html>" },
        { "/assets/big-abcdefgh.js", "/assets/big-abcdefgh.js", table.big },
    };
    for (auto const& c : cases) {
        auto served = serve_asset(table.context, c.path);
        ASSERT_TRUE(served) << c.path;
        EXPECT_EQ(served->key, c.key) << c.path;
        EXPECT_EQ(text(served->body), c.body) << c.path;
    }
}

TEST(AssetServer, PagesCarryThePolicyWithScriptHashes)
{
    Table table;
    auto index = serve_asset(table.context, "/");
    EXPECT_EQ(index->mime_type, "text/html");
    // The configured policy has no `script-src`, so one is appended: 'self', the hashes shared by
    // the pages, then those listed for this page alone. `/about.html` has none of its own and ends
    // after 'sha256-B'; a script carries no policy.
    EXPECT_EQ(index->csp,
        "default-src 'self'; img-src 'self' data:; script-src 'self' 'sha256-A' 'sha256-B' 'sha256-boot'");
    auto about = serve_asset(table.context, "/about");
    EXPECT_EQ(
        about->csp, "default-src 'self'; img-src 'self' data:; script-src 'self' 'sha256-A' 'sha256-B'");
    auto script = serve_asset(table.context, "/assets/main-abcdefgh.js");
    EXPECT_EQ(script->mime_type, "text/javascript");
    EXPECT_FALSE(script->csp);
}

TEST(AssetServer, EmptyTableServesNothing)
{
    // With no entry page in the table there is nothing to fall back to, even for "/".
    EXPECT_FALSE(serve_asset(Context {}, "/"));
    EXPECT_FALSE(brotli_decompress({}));
}

TEST(PathResolver, FollowsXdgAndHome)
{
    PathResolver path("tech.kelvora.hub");
    setenv("HOME", "/home/u", 1);
    unsetenv("XDG_DATA_HOME");
    setenv("XDG_CACHE_HOME", "/c", 1);
    EXPECT_EQ(path.app_data_dir().value(), "/home/u/.local/share/tech.kelvora.hub");
    EXPECT_EQ(path.app_log_dir().value(), "/home/u/.local/share/tech.kelvora.hub/logs");
    EXPECT_EQ(path.app_cache_dir().value(), "/c/tech.kelvora.hub");
    // The resolver already exists when this variable is set, so it must read the environment on
    // each call, not keep what it saw when built.
    setenv("XDG_DATA_HOME", "/d", 1);
    EXPECT_EQ(path.app_data_dir().value(), "/d/tech.kelvora.hub");
    unsetenv("XDG_DATA_HOME");
    unsetenv("HOME");
    // With neither XDG_DATA_HOME nor HOME set there is no base directory, and the answer is an
    // error.
    EXPECT_FALSE(path.app_data_dir());
}
