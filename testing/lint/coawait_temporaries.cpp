// Reports statements that create a lambda or a braced temporary inside a
// full-expression that contains `co_await`. GCC 12 destroys such temporaries
// twice (see framework/core/task.hpp); they must be named locals of their own
// statement. Usage: coawait_temporaries <source dir or file>...; a folder is
// searched for .cpp, .h and .hpp files, a missing one is skipped. Exits 1 on
// findings.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Blanks comments and string/char literals, keeping newlines so offsets map
// to the same lines.
std::string code_only(std::string const& text)
{
    std::string out = text;
    std::size_t i = 0;
    auto blank = [&](std::size_t from, std::size_t to) {
        for (auto k = from; k < to && k < out.size(); ++k)
            if (out[k] != '\n')
                out[k] = ' ';
    };
    while (i < text.size()) {
        if (text.compare(i, 2, "//") == 0) {
            auto end = text.find('\n', i);
            end = end == std::string::npos ? text.size() : end;
            blank(i, end);
            i = end;
        } else if (text.compare(i, 2, "/*") == 0) {
            auto end = text.find("*/", i + 2);
            end = end == std::string::npos ? text.size() : end + 2;
            blank(i, end);
            i = end;
        } else if (text[i] == 'R' && i + 1 < text.size() && text[i + 1] == '"'
            && (i == 0 || !(std::isalnum(static_cast<unsigned char>(text[i - 1])) || text[i - 1] == '_'))) {
            auto open = text.find('(', i + 2);
            if (open == std::string::npos)
                break;
            auto closing = ")" + text.substr(i + 2, open - i - 2) + "\"";
            auto end = text.find(closing, open);
            end = end == std::string::npos ? text.size() : end + closing.size();
            blank(i, end);
            i = end;
        } else if (text[i] == '"'
            || (text[i] == '\'' && !(i > 0 && std::isxdigit(static_cast<unsigned char>(text[i - 1]))))) {
            char quote = text[i];
            auto k = i + 1;
            while (k < text.size() && text[k] != quote && text[k] != '\n')
                k += text[k] == '\\' ? 2 : 1;
            blank(i, k + 1);
            i = k + 1;
        } else {
            ++i;
        }
    }
    return out;
}

bool ident_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

char previous_significant(std::string const& code, std::size_t at, std::size_t floor, std::string* word)
{
    while (at > floor && std::isspace(static_cast<unsigned char>(code[at - 1])))
        --at;
    if (at == floor)
        return '\0';
    char c = code[at - 1];
    if (word && ident_char(c)) {
        auto end = at;
        while (at > floor && ident_char(code[at - 1]))
            --at;
        *word = code.substr(at, end - at);
    }
    return c;
}

char next_significant(std::string const& code, std::size_t from, std::size_t limit)
{
    while (from < limit && std::isspace(static_cast<unsigned char>(code[from])))
        ++from;
    return from < limit ? code[from] : '\0';
}

// The offset of the `{` that the `}` at `close` closes.
std::size_t matching_open(std::string const& code, std::size_t close)
{
    int depth = 0;
    for (auto i = close + 1; i > 0; --i) {
        if (code[i - 1] == '}')
            ++depth;
        else if (code[i - 1] == '{' && --depth == 0)
            return i - 1;
    }
    return 0;
}

// The statement around the `co_await` at `at`: back to the `;`, `{` or `}`
// that opens it, forward to the `;` that ends it or the `{` of the block it
// heads.
std::pair<std::size_t, std::size_t> statement_around(std::string const& code, std::size_t at)
{
    std::size_t begin = at;
    int depth = 0;
    while (begin > 0) {
        char c = code[begin - 1];
        if (c == ')' || c == ']') {
            ++depth;
        } else if (c == '(' || c == '[') {
            --depth;
        } else if (c == ';' && depth <= 0) {
            // A `;` to the left of the parentheses around the co_await ends
            // the statement before; one inside a group to its left does not.
            break;
        } else if (c == '}') {
            // A lambda body or braced list handed on as an argument is part of
            // the statement; any other closing brace ends the one before it.
            char after = next_significant(code, begin, at);
            if (after != ',' && after != ')' && after != '(' && after != '.')
                break;
            begin = matching_open(code, begin - 1);
            continue;
        } else if (c == '{') {
            char before = previous_significant(code, begin - 1, 0, nullptr);
            if (before != ',' && before != '(' && before != '=')
                break;
        }
        --begin;
    }
    std::size_t end = at;
    depth = 0;
    int braces = 0;
    while (end < code.size()) {
        char c = code[end];
        if (c == '(' || c == '[')
            ++depth;
        else if (c == ')' || c == ']')
            --depth;
        else if (c == '{') {
            if (depth < 0
                || (depth == 0 && braces == 0 && previous_significant(code, end, begin, nullptr) == ')'))
                break;
            ++braces;
        } else if (c == '}') {
            if (--braces < 0)
                break;
        } else if (c == ';' && braces == 0 && depth <= 0)
            break;
        ++end;
    }
    return { begin, end };
}

// A lambda introducer, or a brace that opens a braced temporary inside the
// statement's parentheses.
std::string temporary_in(std::string const& code, std::size_t begin, std::size_t end)
{
    int depth = 0;
    for (auto i = begin; i < end; ++i) {
        char c = code[i];
        if (c == '(') {
            ++depth;
        } else if (c == ')') {
            --depth;
        } else if (c == '[') {
            std::string word;
            char before = previous_significant(code, i, begin, &word);
            bool subscript = before == ')' || before == ']'
                || (ident_char(before) && word != "return" && word != "co_return" && word != "co_await");
            bool attribute = (i + 1 < end && code[i + 1] == '[') || before == '[';
            if (!subscript && !attribute)
                return "lambda";
        } else if (c == '{' && depth > 0) {
            return "braced temporary";
        }
    }
    return {};
}

int line_of(std::string const& text, std::size_t at)
{
    return 1 + static_cast<int>(std::count(text.begin(), text.begin() + static_cast<long>(at), '\n'));
}

bool is_source(std::filesystem::path const& path)
{
    auto ext = path.extension().string();
    return ext == ".cpp" || ext == ".h" || ext == ".hpp";
}

int report(std::filesystem::path const& file)
{
    std::ifstream in(file);
    std::stringstream buffer;
    buffer << in.rdbuf();
    auto text = buffer.str();
    auto code = code_only(text);
    int findings = 0;
    std::size_t last_reported = std::string::npos;
    for (auto at = code.find("co_await"); at != std::string::npos; at = code.find("co_await", at + 8)) {
        if ((at > 0 && ident_char(code[at - 1])) || (at + 8 < code.size() && ident_char(code[at + 8])))
            continue;
        auto [begin, end] = statement_around(code, at);
        if (begin == last_reported)
            continue;
        auto kind = temporary_in(code, begin, end);
        if (kind.empty())
            continue;
        last_reported = begin;
        ++findings;
        std::printf(
            "%s:%d: %s in a statement with co_await\n", file.c_str(), line_of(text, at), kind.c_str());
    }
    return findings;
}

}

int main(int argc, char** argv)
{
    int findings = 0;
    std::vector<std::filesystem::path> files;
    for (int a = 1; a < argc; ++a) {
        std::filesystem::path root = argv[a];
        if (std::filesystem::is_regular_file(root))
            files.push_back(root);
        else if (std::filesystem::is_directory(root))
            for (auto const& entry : std::filesystem::recursive_directory_iterator(root))
                if (entry.is_regular_file() && is_source(entry.path()))
                    files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    for (auto const& file : files)
        findings += report(file);
    if (findings)
        std::printf(
            "%d statement(s): build the temporary as a named local in a statement of its own\n", findings);
    return findings ? 1 : 0;
}
