/*
 * Pins down which base64 and UTF-8 inputs are accepted, refused or repaired, by calling the
 * functions on literals.
 */
#include <text/base64.hpp>
#include <text/utf8.hpp>

#include <gtest/gtest.h>

namespace kelvora::text {
namespace {

TEST(Base64, StandardIsCanonical)
{
    EXPECT_EQ(decode_base64("aGVsbG8=", Base64::Standard).value(), "hello");
    EXPECT_EQ(decode_base64("aGk+Pz8/", Base64::Standard).value(), "hi>???");
    EXPECT_EQ(decode_base64("", Base64::Standard).value(), "");
    // "aGVsbG9=" fails on spare bits: '8' is 111100, but '9' is 111101, and the last two must be
    // zero.
    for (auto bad : { "aGVsbG8", "aGVsbG8=\n", "aGVsbG9=", "aGVs=G8=", "aGVsbG8==", "aG-sbG8=", " aGVsbG8=", "data:aGk=" })
        EXPECT_FALSE(decode_base64(bad, Base64::Standard)) << bad;
}

TEST(Base64, UrlSafeWithoutPadding)
{
    EXPECT_EQ(decode_base64("aGk-Pz8_", Base64::UrlSafeUnpadded).value(), "hi>???");
    EXPECT_EQ(decode_base64("aGVsbG8", Base64::UrlSafeUnpadded).value(), "hello");
    for (auto bad : { "aGVsbG8=", "aGk+Pz8/", "aGVsbG9", "a" })
        EXPECT_FALSE(decode_base64(bad, Base64::UrlSafeUnpadded)) << bad;
}

TEST(Utf8, ValidityAndLossyForm)
{
    EXPECT_TRUE(is_valid_utf8("жук €"));
    // In turn: an impossible byte, an overlong '/', the surrogate U+D800, and a euro sign missing
    // its third byte.
    for (auto bad : { "\xff", "\xc0\xaf", "\xed\xa0\x80", "\xe2\x82" })
        EXPECT_FALSE(is_valid_utf8(bad));
    EXPECT_EQ(lossy_utf8("a\xffz"), "a\xef\xbf\xbdz");
}

}
}
