// The mutation loop: inputs come from the seed folder and grow by keeping
// every mutant that reaches new edges (or new hit counts) of the code under test.
//
// Usage: fuzz_<target> --corpus DIR --findings DIR [--seconds N]
//        [--max-execs N] [--seed N] [--max-len N]
//        fuzz_<target> FILE...   (runs the given inputs once each)
#include "fuzz/driver.hpp"

#include "fuzz/coverage.hpp"

#include <sanitizer/common_interface_defs.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <sstream>

namespace fs = std::filesystem;

namespace {

using kelvora::fuzz::Finding;
using kelvora::fuzz::Target;

// Sanitizers end the process with 1; oracle findings end it with this.
constexpr int kFindingsExit = 4;

// Where the running input goes when a crash or sanitizer report ends the process.
char g_crash_path[4096] {};
// Borrowed from run() and set only while the target is executing, so a death at another moment
// saves nothing.
std::string const* g_current = nullptr;

// Runs while the process is dying, possibly with a damaged heap, so it uses only raw system calls
// and a path prepared beforehand.
void save_on_death()
{
    if (!g_current || !g_crash_path[0])
        return;
    int fd = ::open(g_crash_path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return;
    auto const* data = g_current->data();
    std::size_t left = g_current->size();
    // write() may take only part of the data; the loop carries on from there and gives up on an
    // error or when nothing was written.
    while (left > 0) {
        auto written = ::write(fd, data, left);
        if (written <= 0)
            break;
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    ::close(fd);
    static char const note[] = "\nfuzz: the input that ended the run is saved at ";
    [[maybe_unused]] auto a = ::write(2, note, sizeof note - 1);
    [[maybe_unused]] auto b = ::write(2, g_crash_path, std::strlen(g_crash_path));
    [[maybe_unused]] auto c = ::write(2, "\n", 1);
}

std::string read_file(fs::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Names a saved input by its content: each byte is mixed in by XOR and a multiplication modulo
// 2^64, then the result is printed as 16 hex digits. The same input gives the same name, so saving
// it again overwrites one file. The buffer has room for the digits and the NUL.
std::string hex_hash(std::string_view bytes)
{
    std::uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : bytes)
        hash = (hash ^ c) * 1099511628211ull;
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

// Makes a finding's kind usable as a file name: "exception escaped" becomes "exception-escaped",
// and a slash cannot lead into another folder. The cast is needed because isalnum is undefined for
// negative char values.
std::string slug(std::string_view kind)
{
    std::string out;
    for (char c : kind)
        out += std::isalnum(static_cast<unsigned char>(c)) ? c : '-';
    return out;
}

// Hit counts in buckets (1, 2, 3, 4-7, 8-15, 16-31, 32-127, 128+), one bit each.
std::uint8_t bucket(std::uint8_t hits)
{
    if (hits == 0)
        return 0;
    // Counts of 1, 2 and 3 give the bits 1, 2 and 4. Larger counts share a bit, so 5 and 6 hits
    // both give 8 and a small change in a loop's length does not look like new behaviour.
    if (hits < 4)
        return static_cast<std::uint8_t>(1 << (hits - 1));
    if (hits < 8)
        return 8;
    if (hits < 16)
        return 16;
    if (hits < 32)
        return 32;
    return hits < 128 ? 64 : 128;
}

// Holds the random stream, the corpus and the coverage seen so far, all of which carry over from
// one run to the next. The corpus must hold at least one entry before mutate() is called, because
// splicing picks from it; run() does not need it.
class Fuzzer {
public:
    Fuzzer(Target target, std::uint64_t seed, std::size_t max_len)
        : m_target(std::move(target))
        , m_random(seed)
        , m_max_len(max_len)
    {
    }

    // Runs one input; answers whether it reached new coverage.
    std::optional<Finding> run(std::string const& input, bool& new_coverage)
    {
        // Cleared first, so that the map afterwards shows this input's edges alone.
        kelvora::fuzz::coverage::reset();
        g_current = &input;
        std::optional<Finding> finding;
        // An exception that leaves the target becomes a finding of its own kind and does not end
        // the fuzzing run.
        try {
            finding = m_target.check(input);
        } catch (std::exception const& error) {
            finding = Finding { "exception escaped", error.what() };
        } catch (...) {
            finding = Finding { "exception escaped", "not a std::exception" };
        }
        g_current = nullptr;
        new_coverage = false;
        auto hits = kelvora::fuzz::coverage::hits();
        for (std::size_t i = 0; i < hits.size(); ++i) {
            auto bits = bucket(hits[i]);
            // Tests for a bucket bit this cell has not had before. With 1 already seen, 5 hits
            // give 8, which is new and makes the cell 9; 6 hits later give 8 again and are not
            // new. The bits are recorded even when the input is also a finding.
            if (bits & ~m_seen[i]) {
                m_seen[i] |= bits;
                new_coverage = true;
            }
        }
        return finding;
    }

    std::string mutate(std::string input)
    {
        // Applies 1, 2, 4 or 8 changes in a row, so small steps and larger jumps both occur.
        int rounds = 1 << pick(4);
        for (int i = 0; i < rounds; ++i)
            mutate_once(input);
        // Single changes may overshoot the maximum length; the cut is made once, after the last of
        // them.
        if (input.size() > m_max_len)
            input.resize(m_max_len);
        return input;
    }

    // Answers a number from 0 to below - 1, and 0 for an empty range, where below - 1 would wrap
    // around. The main loop uses it as well, so that all choices come from the one seeded
    // generator.
    std::size_t pick(std::size_t below)
    {
        return below ? std::uniform_int_distribution<std::size_t>(0, below - 1)(m_random) : 0;
    }
    std::vector<std::string> corpus;

private:
    void mutate_once(std::string& input)
    {
        static constexpr std::uint8_t kInteresting[] = { 0, 1, 0x7f, 0x80, 0xff, '0', '9', 'A', 'z', '%', '/',
            '\\', '@', ':', '.', '[', ']', '\t', '\n', '\r', ' ' };
        static constexpr std::uint32_t kInterestingWords[] = { 0, 1, 0x7f, 0x80, 0xff, 0x100, 0x7fff, 0x8000,
            0xffff, 0x10000, 0x7fffffff, 0x80000000, 0xffffffff };
        // An insertion may also go after the last byte, so it gets one position more; an overwrite
        // needs a position that holds a byte.
        auto at = [&](bool end_ok) { return pick(input.size() + (end_ok ? 1 : 0)); };
        // An empty input has no byte to change, so it only gets cases 0 to 2, which insert.
        // Otherwise the range is 0 to 11, where 11 is the default case.
        switch (pick(input.empty() ? 3 : 12)) {
        case 0: // insert a random byte
            input.insert(at(true), 1, static_cast<char>(pick(256)));
            break;
        case 1: // insert a dictionary token
            if (!m_target.dictionary.empty())
                input.insert(at(true), m_target.dictionary[pick(m_target.dictionary.size())]);
            break;
        case 2: // splice: a piece of another input
            if (auto const& other = corpus[pick(corpus.size())]; !other.empty()) {
                auto from = pick(other.size());
                // Takes between one byte and everything from `from` to the end of the other input.
                input.insert(at(true), other.substr(from, 1 + pick(other.size() - from)));
            }
            break;
        case 3: // flip one bit
            input[at(false)] ^= static_cast<char>(1 << pick(8));
            break;
        case 4: // an interesting byte
            input[at(false)] = static_cast<char>(kInteresting[pick(std::size(kInteresting))]);
            break;
        case 5: // a random byte
            input[at(false)] = static_cast<char>(pick(256));
            break;
        case 6: // add or take a little
            // Adds between -16 and 16, so length fields and counters move to values nearby.
            input[at(false)] += static_cast<char>(static_cast<int>(pick(33)) - 16);
            break;
        case 7: { // delete a range
            auto from = at(false);
            // Removes at most 16 bytes and never reaches past the end. This can leave the input
            // empty, in which case the next change is an insertion.
            input.erase(from, 1 + pick(std::min<std::size_t>(16, input.size() - from)));
            break;
        }
        case 8: { // repeat a range
            auto from = at(false);
            // Copied out before the insertion, since inserting shifts the bytes it came from.
            auto piece = input.substr(from, 1 + pick(std::min<std::size_t>(16, input.size() - from)));
            input.insert(at(true), piece);
            break;
        }
        case 9: { // overwrite with a dictionary token
            if (m_target.dictionary.empty())
                break;
            auto const& token = m_target.dictionary[pick(m_target.dictionary.size())];
            auto from = at(false);
            // Replaces only as many bytes as remain but writes the whole token, so the input can
            // grow: a 5-byte token at offset 8 of 10 bytes replaces 2 and leaves 13.
            input.replace(from, std::min(token.size(), input.size() - from), token);
            break;
        }
        case 10: { // an interesting 16- or 32-bit word, either byte order
            auto word = kInterestingWords[pick(std::size(kInterestingWords))];
            std::size_t width = pick(2) ? 4 : 2;
            bool big = pick(2);
            auto from = at(false);
            // Stops at the end of the input, so unlike the token case this never changes the
            // length.
            for (std::size_t i = 0; i < width && from + i < input.size(); ++i) {
                // Picks which byte of the word comes next. For 0x8000 at width 2, big-endian
                // shifts by 8 and then 0 and writes 80 00, while little-endian writes 00 80. At
                // width 2 the upper half of a larger word is dropped.
                auto shift = 8 * (big ? width - 1 - i : i);
                input[from + i] = static_cast<char>(word >> shift);
            }
            break;
        }
        default: { // overwrite with a piece of another input
            auto const& other = corpus[pick(corpus.size())];
            if (other.empty())
                break;
            auto from = pick(other.size());
            // At most 32 bytes, unlike the splice in case 2, which can bring in the whole rest of
            // an input.
            auto piece = other.substr(from, 1 + pick(std::min<std::size_t>(32, other.size() - from)));
            auto to = at(false);
            input.replace(to, std::min(piece.size(), input.size() - to), piece);
            break;
        }
        }
    }

    Target m_target;
    std::mt19937_64 m_random;
    std::size_t m_max_len;
    // One byte of bucket bits per cell of the coverage map, sized from the map itself so that the
    // indexes in run() match.
    std::vector<std::uint8_t> m_seen = std::vector<std::uint8_t>(kelvora::fuzz::coverage::hits().size());
};

struct Options {
    fs::path corpus;
    fs::path findings;
    double seconds { 120 };
    // Zero means no limit on the number of runs, so only the time ends the loop.
    std::uint64_t max_execs { 0 };
    std::uint64_t seed { 0 };
    std::size_t max_len { 4096 };
    // When any file is listed here, the program runs those files once and does no mutation.
    std::vector<fs::path> replay;
};

std::optional<Options> read_options(int argc, char** argv)
{
    Options options;
    // A random seed by default, which --seed overrides; the main program prints it either way.
    options.seed = std::random_device {}();
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        // Takes the next argument and moves the loop's index past it, so that the value is not
        // read as an option or file itself.
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= argc)
                return std::nullopt;
            return std::string(argv[++i]);
        };
        // An option without its value fails its own test, matches none of the others, and ends in
        // the last branch, so the usage text is shown.
        std::optional<std::string> given;
        if (arg == "--corpus" && (given = value()))
            options.corpus = *given;
        else if (arg == "--findings" && (given = value()))
            options.findings = *given;
        else if (arg == "--seconds" && (given = value()))
            options.seconds = std::strtod(given->c_str(), nullptr);
        else if (arg == "--max-execs" && (given = value()))
            options.max_execs = std::strtoull(given->c_str(), nullptr, 10);
        else if (arg == "--seed" && (given = value()))
            options.seed = std::strtoull(given->c_str(), nullptr, 10);
        else if (arg == "--max-len" && (given = value()))
            options.max_len = std::strtoull(given->c_str(), nullptr, 10);
        else if (!arg.starts_with("--"))
            options.replay.emplace_back(arg);
        else
            return std::nullopt;
    }
    // Mutation needs both folders, while replaying files needs neither.
    if (options.replay.empty() && (options.corpus.empty() || options.findings.empty()))
        return std::nullopt;
    return options;
}

int replay(Target const& target, std::vector<fs::path> const& files)
{
    // Seed and maximum length have no effect here, because only run() is called and inputs are
    // used at full length.
    Fuzzer fuzzer(target, 0, SIZE_MAX);
    int failed = 0;
    for (auto const& file : files) {
        bool unused = false;
        auto input = read_file(file);
        if (auto finding = fuzzer.run(input, unused)) {
            std::cout << file.string() << ": " << finding->kind << ": " << finding->detail << "\n";
            ++failed;
        } else {
            std::cout << file.string() << ": no finding\n";
        }
    }
    return failed ? kFindingsExit : 0;
}

// Collects the findings that share a name: `count` covers each occurrence, while `saved` lists no
// more than five files.
struct Kind {
    std::uint64_t count { 0 };
    std::string first_detail;
    std::vector<fs::path> saved;
};

}

std::string kelvora::fuzz::printable(std::string_view bytes)
{
    std::string out;
    for (char c : bytes) {
        auto byte = static_cast<unsigned char>(c);
        // The backslash is escaped as well, so an escape in the output cannot be confused with the
        // same characters in the input: a newline becomes \x0a and a backslash \x5c. The buffer
        // holds those four characters and a NUL.
        if (byte >= 0x20 && byte < 0x7f && byte != '\\') {
            out += c;
        } else {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            out += escaped;
        }
    }
    return out;
}

int main(int argc, char** argv)
{
    auto target = kelvora::fuzz::fuzz_target();
    auto options = read_options(argc, argv);
    if (!options) {
        std::cerr << "usage: " << argv[0]
                  << " --corpus DIR --findings DIR [--seconds N] [--max-execs N] [--seed N]"
                  << " [--max-len N] | FILE...\n";
        return 2;
    }
    if (!options->replay.empty())
        return replay(target, options->replay);

    auto findings_dir = options->findings / target.name;
    fs::create_directories(findings_dir);
    auto crash_path = (findings_dir / "crash-latest").string();
    // The array starts out zeroed and the last byte is never written, so the path always ends in a
    // NUL. It is filled in now because the callback must not allocate.
    std::strncpy(g_crash_path, crash_path.c_str(), sizeof g_crash_path - 1);
    __sanitizer_set_death_callback(save_on_death);
    // UBSan is its own library with its own death callback.
    if (auto* ubsan = ::dlopen("libubsan.so.1", RTLD_LAZY | RTLD_NOLOAD)) {
        using SetCallback = void (*)(void (*)());
        if (auto set = reinterpret_cast<SetCallback>(::dlsym(ubsan, "__sanitizer_set_death_callback")))
            set(save_on_death);
    }

    // endl flushes the line, so the seed is already visible if an input later brings the process
    // down.
    std::cout << target.name << ": seed " << options->seed << " (--seed " << options->seed
              << " repeats the run)" << std::endl;
    Fuzzer fuzzer(target, options->seed, options->max_len);
    std::map<std::string, Kind> kinds;
    std::uint64_t execs = 0;
    auto note = [&](std::string const& input, Finding const& finding) {
        auto& kind = kinds[finding.kind];
        // The first occurrence always saves its input too, which is why the report at the end can
        // use saved.front() unchecked.
        if (kind.count++ == 0)
            kind.first_detail = finding.detail;
        if (kind.saved.size() < 5) {
            auto path = findings_dir / (slug(finding.kind) + "-" + hex_hash(input));
            std::ofstream(path, std::ios::binary) << input;
            kind.saved.push_back(path);
        }
    };

    if (fs::is_directory(options->corpus)) {
        std::vector<fs::path> seeds;
        for (auto const& entry : fs::directory_iterator(options->corpus))
            if (entry.is_regular_file())
                seeds.push_back(entry.path());
        // Directory order is unspecified. Sorting gives each seed file a fixed index, without
        // which the same --seed could pick different inputs.
        std::ranges::sort(seeds);
        for (auto const& path : seeds)
            fuzzer.corpus.push_back(read_file(path));
    }
    // Without seed files the run starts from a single empty input, which gives mutate() the corpus
    // entry it needs.
    if (fuzzer.corpus.empty())
        fuzzer.corpus.emplace_back();
    // Runs the seeds unchanged first, so that their coverage is recorded and a mutant is kept only
    // for what it adds. They count as executions, but neither the time limit nor --max-execs cuts
    // this pass short.
    for (auto const& input : std::vector(fuzzer.corpus)) {
        bool unused = false;
        ++execs;
        if (auto finding = fuzzer.run(input, unused))
            note(input, *finding);
    }

    auto start = std::chrono::steady_clock::now();
    auto deadline = start
        + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(options->seconds));
    while (options->max_execs == 0 || execs < options->max_execs) {
        // Reads the clock only when the count is a multiple of 64, which keeps its cost out of
        // most runs.
        if ((execs & 63) == 0 && std::chrono::steady_clock::now() >= deadline)
            break;
        auto input = fuzzer.mutate(fuzzer.corpus[fuzzer.pick(fuzzer.corpus.size())]);
        bool new_coverage = false;
        ++execs;
        // An input with a finding is saved but not added to the corpus, even when it reached new
        // edges, so later mutants do not build on one that already fails.
        if (auto finding = fuzzer.run(input, new_coverage))
            note(input, *finding);
        else if (new_coverage)
            fuzzer.corpus.push_back(std::move(input));
    }
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    std::uint64_t total = 0;
    for (auto const& [name, kind] : kinds)
        total += kind.count;
    std::printf("%s: %llu execs in %.1f s (%.0f execs/s), corpus %zu, findings %llu\n", target.name.c_str(),
        static_cast<unsigned long long>(execs), elapsed,
        elapsed > 0 ? static_cast<double>(execs) / elapsed : 0.0, fuzzer.corpus.size(),
        static_cast<unsigned long long>(total));
    for (auto const& [name, kind] : kinds) {
        std::printf("  %s: %llu, e.g. %s\n    %s\n", name.c_str(),
            static_cast<unsigned long long>(kind.count), kind.saved.front().c_str(),
            kind.first_detail.c_str());
    }
    // Any finding, including one from a seed file, gives the same exit code as in a replay,
    // distinct from the 2 for wrong usage.
    return total ? kFindingsExit : 0;
}
