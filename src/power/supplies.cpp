/*
 * Decides whether the machine is on battery by walking a directory of supply folders and comparing
 * their attribute files as trimmed text. The attributes go through read_trimmed, whose nullopt
 * equals no string: an unreadable `type` skips the supply, and an unreadable `online` counts as
 * mains.
 */
#include "src/power/supplies.hpp"

#include "libs/common/text/utf8.hpp"

#include <fstream>
#include <iterator>
#include <system_error>

namespace kelvora::power::supplies {

namespace {

    bool is_blank(char c)
    {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    }

}

std::optional<std::string> read_trimmed(std::filesystem::path const& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad() || !text::is_valid_utf8(text))
        return std::nullopt;
    size_t begin = 0;
    size_t end = text.size();
    // A blank-only text moves `begin` up to `end`, so the second loop does not run and the result
    // is an empty string, not nullopt.
    while (begin < end && is_blank(text[begin]))
        ++begin;
    while (end > begin && is_blank(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

bool on_battery_in(std::filesystem::path const& directory)
{
    // The error_code form makes a missing directory an ordinary "not on battery" instead of an
    // exception.
    std::error_code error;
    std::filesystem::directory_iterator entries(directory, error);
    if (error)
        return false;
    bool mains_seen_offline = false;
    for (auto it = entries; it != std::filesystem::directory_iterator(); it.increment(error)) {
        if (error)
            break;
        auto const& entry = it->path();
        if (read_trimmed(entry / "type") != "Mains")
            continue;
        if (read_trimmed(entry / "online") == "0") {
            mains_seen_offline = true;
            continue;
        }
        // One mains supply not known to be offline settles the answer, whatever was seen before
        // it.
        return false;
    }
    return mains_seen_offline;
}

}
