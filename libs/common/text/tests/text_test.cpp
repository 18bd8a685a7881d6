/*
 * Runs the text helpers, the Base64 decoder and the UTF-8 validator over literal inputs, with hex
 * escapes for bytes that are not valid UTF-8. The tables of bad inputs break a different rule in
 * most entries.
 */
#include "libs/common/text/base64.hpp"
#include "libs/common/text/text.hpp"
#include "libs/common/text/utf8.hpp"

#include <gtest/gtest.h>

using kelvora::text::lossy;
using kelvora::text::trim;

TEST(Text, LossyReplacesEachBrokenSequenceOnce)
{
    // A hex escape swallows the hex digits after it, so "a\xFF" and "b" must stay separate
    // literals.
    struct Case {
        std::string_view in, out;
    } cases[] = {
        { "plain \xD0\x9F\xD1\x80\xD0\xB8", "plain \xD0\x9F\xD1\x80\xD0\xB8" },
        { "a\xFF"
          "b",
            "a\xEF\xBF\xBD"
            "b" },
        { "\xE2\x82", "\xEF\xBF\xBD" }, // cut three-byte sequence
        { "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD" }, // overlong
        { "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD" }, // surrogate
        { "\xF0\x9F\x98\x80!", "\xF0\x9F\x98\x80!" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(lossy(c.in), c.out);
}

TEST(Text, TrimsUnicodeWhiteSpaceOnly)
{
    EXPECT_EQ(trim(" \t part.gcode \n"), "part.gcode");
    EXPECT_EQ(trim("\xC2\xA0\xE3\x80\x80x\xE2\x80\x83"), "x"); // NBSP, ideographic space, em space
    EXPECT_EQ(trim("\xE2\x80\x8Bx"), "\xE2\x80\x8Bx"); // zero-width space is not white space
    EXPECT_EQ(trim("   "), "");
}

namespace kelvora::text {
namespace {

    TEST(Base64, StandardIsCanonical)
    {
        EXPECT_EQ(decode_base64("aGVsbG8=", Base64::Standard).value(), "hello");
        EXPECT_EQ(decode_base64("aGk+Pz8/", Base64::Standard).value(), "hi>???");
        EXPECT_EQ(decode_base64("", Base64::Standard).value(), "");
        // "aGVsbG9=" has the right length and alphabet, but "9" is 61 (binary 111101) and its two
        // unused low bits are 01; the "8" of the accepted text is 60 and leaves 00.
        for (auto bad : { "aGVsbG8", "aGVsbG8=\n",
                 "aGVsbG9=", "aGVs=G8=", "aGVsbG8==", "aG-sbG8=", " aGVsbG8=", "data:aGk=" })
            EXPECT_FALSE(decode_base64(bad, Base64::Standard)) << bad;
    }

    TEST(Base64, UrlSafeWithoutPadding)
    {
        EXPECT_EQ(decode_base64("aGk-Pz8_", Base64::UrlSafeUnpadded).value(), "hi>???");
        EXPECT_EQ(decode_base64("aGVsbG8", Base64::UrlSafeUnpadded).value(), "hello");
        // The single "a" fails on length, "aGVsbG9" on its unused bits, the other two on symbols
        // outside this alphabet.
        for (auto bad : { "aGVsbG8=", "aGk+Pz8/", "aGVsbG9", "a" })
            EXPECT_FALSE(decode_base64(bad, Base64::UrlSafeUnpadded)) << bad;
    }

    TEST(Utf8, Validity)
    {
        EXPECT_TRUE(is_valid_utf8("жук €"));
        for (auto bad : { "\xff", "\xc0\xaf", "\xed\xa0\x80", "\xe2\x82" })
            EXPECT_FALSE(is_valid_utf8(bad));
    }

}
}
