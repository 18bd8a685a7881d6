/*
 * Walks pattern and text with two indices and returns to the latest `*` on a mismatch, so it needs
 * neither recursion nor allocation.
 */
#include "framework/acl/glob.hpp"

namespace framework::acl {

bool glob_match(std::string_view pattern, std::string_view text)
{
    // Greedy match with one backtrack point: the last `*` seen.
    std::size_t p = 0, t = 0;
    std::size_t star = std::string_view::npos, resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            // Let the star take one more character: `a*b*c` on `a-b-b-c` gives its second star
            // `-b-`.
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

}
