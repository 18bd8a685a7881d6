// Test support: a folder's files as they lie on disk, and what changed
// between two such readings, by path, so that a failed check names the
// files and not their bytes.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace kelvora::testing {

// Every regular file below `root`, by its path there.
inline std::map<std::string, std::string> files_below(std::filesystem::path const& root)
{
    std::map<std::string, std::string> files;
    for (auto const& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file())
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        files[std::filesystem::relative(entry.path(), root).string()]
            = std::string(std::istreambuf_iterator<char>(in), {});
    }
    return files;
}

// "<path> added", "<path> rewritten" (any byte differs) and "<path> gone".
inline std::vector<std::string> changes(
    std::map<std::string, std::string> const& before, std::map<std::string, std::string> const& after)
{
    std::vector<std::string> changed;
    for (auto const& [path, bytes] : after) {
        auto found = before.find(path);
        if (found == before.end())
            changed.push_back(path + " added");
        else if (found->second != bytes)
            changed.push_back(path + " rewritten");
    }
    for (auto const& [path, bytes] : before) {
        if (!after.contains(path))
            changed.push_back(path + " gone");
    }
    return changed;
}

}
