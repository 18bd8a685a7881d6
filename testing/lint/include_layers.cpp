// Checks that every project include runs down the tree's layers, never up,
// and that no two folders include each other. Usage:
//   include_layers <top of the tree> [<folder or file>...]
// Folders are searched for .cpp, .hpp and .hpp.in files (the tree by
// default, without testing/lint, which holds planted cases); each finding is printed as `file:line: why` and
// the exit code is 1 when there is one.
//
// The layers, from the ground up; a file may include its own layer and the
// ones below it. Tests (a `tests/` folder anywhere) and the tools that only
// tests and benchmarks build (`testing/`, `bench/`, `fuzz/`, `e2e/`) sit
// on top of everything; product code never includes them.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Layer {
    char const* name;
    std::vector<char const*> folders;
};

// Where a folder appears more than once, the longest prefix decides.
std::vector<Layer> const kLayers {
    { "framework", { "framework/" } },
    { "common", { "libs/common/" } },
    { "configuration", { "config/" } },
    { "libraries", { "libs/" } },
    { "features", { "src/" } },
    { "plugins", { "plugins/" } },
    { "app", { "app/" } },
    { "tests", { "testing/", "bench/", "fuzz/", "e2e/" } },
};
constexpr std::size_t kTestLayer = 7;

struct Place {
    std::size_t layer;
    std::string folder; // the area a file belongs to, e.g. src/printer_http
};

std::optional<Place> place_of(std::string const& path)
{
    std::optional<std::size_t> layer;
    std::size_t matched = 0;
    for (std::size_t i = 0; i < kLayers.size(); ++i)
        for (std::string_view prefix : kLayers[i].folders)
            if (path.starts_with(prefix) && prefix.size() > matched) {
                layer = i;
                matched = prefix.size();
            }
    if (!layer)
        return std::nullopt;
    // The area is the first folder below the layer's own (two for plugins/vpn).
    auto rest = path.substr(matched);
    auto slash = rest.find('/');
    auto area = slash == std::string::npos ? path.substr(0, matched - 1)
                                           : path.substr(0, matched) + rest.substr(0, slash);
    if (area == "plugins/vpn" && slash != std::string::npos) {
        auto next = rest.find('/', slash + 1);
        if (next != std::string::npos)
            area = path.substr(0, matched) + rest.substr(0, next);
    }
    bool test = path.find("/tests/") != std::string::npos;
    return Place { test ? kTestLayer : *layer, area };
}

struct Include {
    std::string target;
    int line;
    bool angled;
};

std::vector<Include> includes_of(fs::path const& file)
{
    std::ifstream in(file);
    std::vector<Include> found;
    std::string text;
    for (int line = 1; std::getline(in, text); ++line) {
        auto start = text.find_first_not_of(" \t");
        if (start == std::string::npos || text.compare(start, 1, "#") != 0)
            continue;
        auto word = text.find_first_not_of(" \t", start + 1);
        if (word == std::string::npos || text.compare(word, 7, "include") != 0)
            continue;
        auto open = text.find_first_of("\"<", word + 7);
        if (open == std::string::npos)
            continue;
        bool angled = text[open] == '<';
        auto close = text.find(angled ? '>' : '"', open + 1);
        if (close != std::string::npos)
            found.push_back({ text.substr(open + 1, close - open - 1), line, angled });
    }
    return found;
}

bool is_source(fs::path const& path)
{
    auto name = path.filename().string();
    return name.ends_with(".cpp") || name.ends_with(".hpp") || name.ends_with(".hpp.in");
}

}

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: include_layers <top of the tree> [<folder or file>...]\n");
        return 2;
    }
    fs::path top = argv[1];
    std::vector<fs::path> roots;
    for (int i = 2; i < argc; ++i)
        roots.emplace_back(argv[i]);
    if (roots.empty())
        for (auto const* folder :
            { "framework", "libs", "config", "src", "plugins", "app", "testing", "bench", "fuzz", "e2e" })
            roots.emplace_back(top / folder);

    std::vector<fs::path> files;
    for (auto const& root : roots) {
        if (fs::is_regular_file(root))
            files.push_back(root);
        else if (fs::is_directory(root))
            for (auto walk = fs::recursive_directory_iterator(root);
                 walk != fs::recursive_directory_iterator(); ++walk) {
                auto relative = fs::relative(walk->path(), top).generic_string();
                // The checks' own planted cases are not code of the tree.
                if (walk->is_directory()
                    && (relative == "testing/lint" || walk->path().filename() == "node_modules"))
                    walk.disable_recursion_pending();
                else if (walk->is_regular_file() && is_source(walk->path()))
                    files.push_back(walk->path());
            }
    }
    std::sort(files.begin(), files.end());

    int findings = 0;
    // Which folders include which, with the first place each pair was seen.
    std::map<std::pair<std::string, std::string>, std::string> arrows;
    for (auto const& file : files) {
        auto relative = fs::relative(file, top).generic_string();
        auto from = place_of(relative);
        if (!from)
            continue;
        for (auto const& include : includes_of(file)) {
            auto where = relative + ":" + std::to_string(include.line);
            auto to = place_of(include.target);
            if (include.angled) {
                if (to) {
                    std::printf(
                        "%s: <%s> is ours: write it in quotes\n", where.c_str(), include.target.c_str());
                    ++findings;
                }
                continue;
            }
            // Generated files have their template beside the path they are made at.
            bool exists = fs::is_regular_file(top / include.target)
                || fs::is_regular_file(top / (include.target + ".in"));
            if (!to || !exists) {
                std::printf("%s: \"%s\" is not a path from the top of the tree\n", where.c_str(),
                    include.target.c_str());
                ++findings;
                continue;
            }
            if (to->layer > from->layer) {
                std::printf("%s: %s (%s) includes \"%s\" of the higher layer %s\n", where.c_str(),
                    from->folder.c_str(), kLayers[from->layer].name, include.target.c_str(),
                    kLayers[to->layer].name);
                ++findings;
            }
            // Across layers an upward include is reported above; within one, two folders may not lean on each
            // other.
            if (from->folder != to->folder && from->layer == to->layer && from->layer != kTestLayer)
                arrows.emplace(std::make_pair(from->folder, to->folder), where);
        }
    }
    for (auto const& [pair, where] : arrows) {
        auto back = arrows.find({ pair.second, pair.first });
        if (back != arrows.end() && pair.first < pair.second) {
            std::printf("%s: %s and %s include each other (also %s)\n", where.c_str(), pair.first.c_str(),
                pair.second.c_str(), back->second.c_str());
            ++findings;
        }
    }
    std::printf("%d finding%s in %zu files\n", findings, findings == 1 ? "" : "s", files.size());
    return findings == 0 ? 0 : 1;
}
