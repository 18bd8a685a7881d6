/*
 * Runs pairs of pattern and text through `glob_match` and compares each result with the expected
 * one; matching only part of a text must count as no match.
 */
#include "framework/acl/glob.hpp"

#include <gtest/gtest.h>

using framework::acl::glob_match;

TEST(Glob, MatchesWholeText)
{
    struct Case {
        char const* pattern;
        char const* text;
        bool matches;
    };
    // The slash after the host in a pattern stops a longer host name: the text has a dot there, no
    // star has been met yet, and the match ends at once.
    Case const cases[] = {
        { "main", "main", true },
        { "main", "main2", false },
        { "main", "mai", false },
        { "main", "", false },
        { "*", "", true },
        { "win-*", "win-42", true },
        { "win-?", "win-42", false },
        { "win-??", "win-42", true },
        { "https://kelvora.tech/**", "https://kelvora.tech/", true },
        { "https://kelvora.tech/**", "https://kelvora.tech/a/b?c#d", true },
        { "https://kelvora.tech/**", "https://kelvora.tech.evil.example/", false },
        { "https://kelvora.tech/**", "https://evil.example/https://kelvora.tech/", false },
        { "a*b*c", "a-b-b-c", true },
        { "a*b*c", "a-b-b-", false },
    };
    for (auto const& c : cases)
        EXPECT_EQ(glob_match(c.pattern, c.text), c.matches) << c.pattern << " vs " << c.text;
}
