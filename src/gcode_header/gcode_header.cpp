/*
 * Extracts print settings and estimates from the comment lines of a G-code file. `inspect` loads
 * the file, or just its two ends, into `Parsed`; `split` numbers the lines and collects comments,
 * `find_block` locates the config block, and the lookups hand raw values to small parsers.
 * Settings are taken only from that block, summaries from any comment. An unusable value leaves
 * its field empty, while a path or read problem fails the whole call. The collected comments are
 * views into the loaded text, so that text must stay unchanged until the last lookup.
 */
#include "src/gcode_header/gcode_header.hpp"
#include "framework/core/result.hpp"

#include "libs/common/owner_only_write/owner_only_write.hpp"
#include "libs/common/text/text.hpp"
#include "libs/common/unique_fd/unique_fd.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <vector>

namespace kelvora::gcode_header {

namespace {

    // `text` points into `Parsed::head` or `Parsed::tail` and owns nothing.
    struct Comment {
        std::size_t line;
        std::string_view text;
    };

    // Lines of the head and the tail, and the comments among them.
    struct Parsed {
        std::string head;
        std::string tail;
        // Also the number of the first tail line, and so the place where unread text may lie
        // between two neighbouring line numbers.
        std::size_t head_lines { 0 };
        std::size_t lines { 0 };
        std::vector<Comment> comments;
        // Half-open range of line numbers, without the marker lines themselves. Unset when neither
        // marker was seen.
        std::optional<std::pair<std::size_t, std::size_t>> block;
    };

    // Appends to `parsed` and goes on from its current line count, so a second call numbers the
    // tail after the head. `text` must be a view of the string stored in `parsed`, because the
    // comments keep pointing into it.
    void split(std::string_view text, Parsed& parsed)
    {
        std::size_t at = 0;
        while (at < text.size()) {
            auto newline = text.find('\n', at);
            auto end = newline == std::string_view::npos ? text.size() : newline;
            auto line = text.substr(at, end - at);
            if (newline != std::string_view::npos && line.ends_with('\r'))
                line.remove_suffix(1);
            auto trimmed = text::trim(line);
            // Only lines that start with `;` after trimming count; a comment behind a command, as
            // in `G1 X5 ; note`, is ignored.
            if (trimmed.starts_with(';'))
                parsed.comments.push_back({ parsed.lines, text::trim(trimmed.substr(1)) });
            ++parsed.lines;
            // A final newline does not produce an extra empty line, since the loop stops at the
            // end of the text.
            at = newline == std::string_view::npos ? text.size() : newline + 1;
        }
    }

    // Needs `head_lines` and the comments of both parts, so it runs after both splits.
    void find_block(Parsed& parsed)
    {
        std::optional<std::size_t> start, end;
        // Later markers overwrite earlier ones, so the last start and the last end win, even if
        // they do not belong together.
        for (auto const& comment : parsed.comments) {
            if (comment.text == "CONFIG_BLOCK_START")
                start = comment.line;
            else if (comment.text == "CONFIG_BLOCK_END")
                end = comment.line;
        }
        auto head = parsed.head_lines;
        if (start) {
            // An end at or before the start is ignored and the block runs to the last line: start
            // 10 with end 4 gives 11 up to `lines`.
            auto stop = end && *end > *start ? *end : parsed.lines;
            // A block opened in the head must not run on into the tail, as the text between them
            // was not read. With 100 head lines, start 90 and end 500, the block is 91 to 100. For
            // a file read whole, both limits are the same and nothing changes.
            if (*start < head)
                stop = std::min(stop, head);
            parsed.block = { *start + 1, stop };
        } else if (end) {
            // An end without a start means the start may lie in the unread middle, so the block
            // begins at the first tail line. If that end is in the head, the range holds no line
            // and settings are not found.
            parsed.block = { head, *end };
        }
    }

    // Answers the first comment whose trimmed part before the first `=` equals `key` exactly, case
    // included; later duplicates are ignored. The value may itself contain `=` and may be empty,
    // which differs from none. With `in_block` and no block, nothing matches.
    std::optional<std::string_view> lookup(Parsed const& parsed, std::string_view key, bool in_block)
    {
        for (auto const& comment : parsed.comments) {
            if (in_block
                && (!parsed.block || comment.line < parsed.block->first
                    || comment.line >= parsed.block->second))
                continue;
            auto equals = comment.text.find('=');
            if (equals == std::string_view::npos || text::trim(comment.text.substr(0, equals)) != key)
                continue;
            return text::trim(comment.text.substr(equals + 1));
        }
        return std::nullopt;
    }

    std::optional<std::string_view> setting(Parsed const& parsed, std::string_view key)
    {
        return lookup(parsed, key, true);
    }
    std::optional<std::string_view> summary(Parsed const& parsed, std::string_view key)
    {
        return lookup(parsed, key, false);
    }

    // Lists may hold one value per extruder or filament: `0.4,0.6` gives `0.4` and `PLA;PETG`
    // gives `PLA`. Without a separator the whole value is used.
    std::string_view first_item(std::string_view value)
    {
        return text::trim(value.substr(0, value.find_first_of(",;")));
    }

    // A decimal floating-point literal, whole.
    std::optional<double> parse_double(std::string_view value)
    {
        // `from_chars` rejects a leading plus, so one is dropped here. The sign checks keep `+-1`
        // from being read as -1.
        if (value.starts_with('+') && !value.substr(1).starts_with('-') && !value.substr(1).starts_with('+'))
            value.remove_prefix(1);
        double number = 0;
        auto [end, error]
            = std::from_chars(value.data(), value.data() + value.size(), number, std::chars_format::general);
        // Trailing text is refused, so `0.4mm` gives none. `inf` and `nan` do pass, which is why
        // callers test for finite values.
        if (value.empty() || error != std::errc() || end != value.data() + value.size())
            return std::nullopt;
        return number;
    }

    std::optional<double> positive(std::string_view value)
    {
        auto number = parse_double(value);
        if (!number || !std::isfinite(*number) || *number <= 0)
            return std::nullopt;
        return number;
    }

    std::optional<std::uint64_t> parse_u64(std::string_view digits)
    {
        std::uint64_t value = 0;
        auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (digits.empty() || error != std::errc() || end != digits.data() + digits.size())
            return std::nullopt;
        return value;
    }

    // Takes the first usable count in file order. A zero, malformed or overflowing count does not
    // end the search; a later comment can still supply one.
    std::optional<std::uint64_t> layer_count(Parsed const& parsed)
    {
        for (auto const& comment : parsed.comments) {
            for (std::string_view prefix : { "total layer number:", "total layers count =" }) {
                if (!comment.text.starts_with(prefix))
                    continue;
                auto rest = text::trim(comment.text.substr(prefix.size()));
                if (rest.starts_with('+'))
                    rest.remove_prefix(1);
                // An empty rest passes this test, but `parse_u64` refuses it.
                if (rest.find_first_not_of("0123456789") != std::string_view::npos)
                    continue;
                if (auto count = parse_u64(rest); count && *count > 0)
                    return count;
            }
        }
        return std::nullopt;
    }

    std::optional<std::string> text_value(std::optional<std::string_view> value)
    {
        if (!value || value->empty())
            return std::nullopt;
        return std::string(*value);
    }

    // Accepts exactly `#` and six hex digits and answers them in upper case: `#ff8800;#00ff00`
    // gives `#FF8800`. A form with eight digits gives none.
    std::optional<std::string> colour(std::optional<std::string_view> value)
    {
        if (!value)
            return std::nullopt;
        auto item = first_item(*value);
        if (item.size() != 7 || item[0] != '#'
            || item.substr(1).find_first_not_of("0123456789abcdefABCDEF") != std::string_view::npos)
            return std::nullopt;
        std::string upper(item);
        for (auto& c : upper)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return upper;
    }

    std::string cannot_read(std::string const& shown, int error)
    {
        return "Cannot read " + shown + ": " + os_error_text(error);
    }

    // Reads up to `count` bytes at `offset`; short only at the end of the file.
    std::expected<std::string, int> read_at(int fd, std::uint64_t offset, std::uint64_t count)
    {
        std::string bytes(count, '\0');
        std::size_t got = 0;
        while (got < count) {
            // `pread` may deliver less than asked, so the loop continues behind what it has. Zero
            // means the end of the file, which can come early if the file shrank after its size
            // was taken.
            auto n = ::pread(fd, bytes.data() + got, count - got, static_cast<off_t>(offset + got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return std::unexpected(errno);
            if (n == 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        // Cuts off the zero filling that no read replaced.
        bytes.resize(got);
        return bytes;
    }

}

nlohmann::json GcodeHeader::to_json() const
{
    // Turns an empty field into JSON null, so the key is present either way.
    auto optional
        = [](auto const& value) { return value ? nlohmann::json(*value) : nlohmann::json(nullptr); };
    return nlohmann::json {
        { "file_name", file_name },
        { "size", size },
        { "printer_model", optional(printer_model) },
        { "nozzle_mm", optional(nozzle_mm) },
        { "layer_height_mm", optional(layer_height_mm) },
        { "filament_type", optional(filament_type) },
        { "filament_colour", optional(filament_colour) },
        { "est_grams", optional(est_grams) },
        { "est_print_secs", optional(est_print_secs) },
        { "layer_count", optional(layer_count) },
    };
}

// `1.5, 2.25` gives 3.75. Only the sum has to be positive, not each piece.
std::optional<double> grams(std::string_view value)
{
    double sum = 0;
    std::size_t at = 0;
    for (;;) {
        auto comma = value.find(',', at);
        // After a trailing comma the loop comes round once more with an empty piece, so `1.5,`
        // gives none, as does `1,,2`.
        auto piece = parse_double(text::trim(
            value.substr(at, comma == std::string_view::npos ? std::string_view::npos : comma - at)));
        if (!piece)
            return std::nullopt;
        sum += *piece;
        if (comma == std::string_view::npos)
            break;
        at = comma + 1;
    }
    if (!std::isfinite(sum) || sum <= 0)
        return std::nullopt;
    return sum;
}

// `1h 2m 3s` gives 3600 + 120 + 3 = 3723. Units may come in any order and repeat; their values are
// added up.
std::optional<std::uint64_t> duration_secs(std::string_view value)
{
    auto tokens = text::split_whitespace(value);
    if (tokens.empty())
        return std::nullopt;
    std::uint64_t total = 0;
    for (auto token : tokens) {
        // One digit and a unit letter are the minimum, so a bare `h` is refused.
        if (token.size() < 2)
            return std::nullopt;
        std::uint64_t unit = 0;
        switch (token.back()) {
        case 'd':
            unit = 86400;
            break;
        case 'h':
            unit = 3600;
            break;
        case 'm':
            unit = 60;
            break;
        case 's':
            unit = 1;
            break;
        default:
            return std::nullopt;
        }
        auto digits = token.substr(0, token.size() - 1);
        if (digits.find_first_not_of("0123456789") != std::string_view::npos)
            return std::nullopt;
        auto number = parse_u64(digits);
        std::uint64_t product = 0;
        if (!number || __builtin_mul_overflow(*number, unit, &product)
            || __builtin_add_overflow(total, product, &total))
            return std::nullopt;
    }
    return total;
}

framework::Result<GcodeHeader> inspect(std::string const& path)
{
    auto shown = text::lossy(path);
    auto name = text::last_component(path);
    if (!name)
        return std::unexpected("Invalid file path: " + shown);
    struct stat info { };
    // Checked before opening, because opening a FIFO for reading can wait until a writer appears.
    if (::stat(path.c_str(), &info) != 0)
        return std::unexpected(cannot_read(shown, errno));
    if (!S_ISREG(info.st_mode))
        return std::unexpected("Cannot read " + shown + ": not a regular file");
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0)
        return std::unexpected(cannot_read(shown, errno));
    // The path may name another file by now, so type and size are taken again from the descriptor
    // that is actually read.
    if (::fstat(fd.get(), &info) != 0)
        return std::unexpected(cannot_read(shown, errno));
    if (!S_ISREG(info.st_mode))
        return std::unexpected("Cannot read " + shown + ": not a regular file");

    GcodeHeader header;
    header.file_name = text::lossy(*name);
    header.size = static_cast<std::uint64_t>(info.st_size);

    Parsed parsed;
    // Up to 65536 + 2097152 = 2162688 bytes the two windows would cover everything, so the file is
    // read in one piece and the tail stays empty.
    if (header.size <= kWholeLimit) {
        // The one extra byte reveals a file that has grown past the limit since `fstat`.
        auto whole = read_at(fd.get(), 0, kWholeLimit + 1);
        if (!whole)
            return std::unexpected(cannot_read(shown, whole.error()));
        // A file that grew meanwhile keeps only whole lines of the limit.
        if (whole->size() > kWholeLimit) {
            auto last = std::string_view(*whole).substr(0, kWholeLimit).rfind('\n');
            whole->resize(last == std::string::npos ? 0 : last + 1);
        }
        parsed.head = text::lossy(*whole);
    } else {
        auto head = read_at(fd.get(), 0, kHeadWindow);
        if (!head)
            return std::unexpected(cannot_read(shown, head.error()));
        // The size is above the sum of both windows here, so the subtraction cannot wrap and the
        // windows do not overlap. For 3000000 bytes the tail starts at 902848.
        auto tail = read_at(fd.get(), header.size - kTailWindow, kTailWindow);
        if (!tail)
            return std::unexpected(cannot_read(shown, tail.error()));
        // The window can end inside a line, and a cut value such as `0.` for `0.2` could pass as
        // real. Everything after the last newline goes, or the whole head if there is none.
        auto last = head->rfind('\n');
        head->resize(last == std::string::npos ? 0 : last + 1);
        // Likewise the tail can begin inside a line, so it starts after its first newline. That
        // also drops a first line that happened to be complete.
        auto first = tail->find('\n');
        tail->erase(0, first == std::string::npos ? tail->size() : first + 1);
        parsed.head = text::lossy(*head);
        parsed.tail = text::lossy(*tail);
    }
    // Both strings must be final before this point, since the comments will point into them. The
    // head goes first, and its line count is saved before the tail adds to it.
    split(parsed.head, parsed);
    parsed.head_lines = parsed.lines;
    split(parsed.tail, parsed);
    find_block(parsed);

    header.printer_model = text_value(setting(parsed, "printer_model"));
    if (auto nozzle = setting(parsed, "nozzle_diameter"))
        header.nozzle_mm = positive(first_item(*nozzle));
    // Unlike the nozzle, this is taken as a single number, so a list such as `0.2,0.2` leaves the
    // field empty.
    if (auto layer = setting(parsed, "layer_height"))
        header.layer_height_mm = positive(*layer);
    if (auto type = setting(parsed, "filament_type"))
        header.filament_type = text_value(first_item(*type));
    header.filament_colour = colour(setting(parsed, "filament_colour"));
    if (auto total = summary(parsed, "total filament used [g]"))
        header.est_grams = grams(*total);
    // The second key is used when the total is absent and also when it was there but not usable.
    if (!header.est_grams)
        if (auto used = summary(parsed, "filament used [g]"))
            header.est_grams = grams(*used);
    if (auto time = summary(parsed, "estimated printing time (normal mode)"))
        header.est_print_secs = duration_secs(*time);
    header.layer_count = layer_count(parsed);
    return header;
}

framework::Task<framework::Result<nlohmann::json>> inspect_gcode_file(std::string path)
{
    // The closure owns the path, so the work on the pool does not depend on the caller's string.
    auto work = framework::blocking_checked(
        "Inspect task failed: ", [path = std::move(path)]() -> framework::Result<nlohmann::json> {
            auto header = TRY(inspect(path));
            return header.to_json();
        });
    co_return co_await std::move(work);
}

}
