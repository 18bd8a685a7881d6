/*
 * Splits the kernel's zero-separated argument block into strings.
 */
#include "framework/plugins/support/command_line.hpp"

#include <fstream>
#include <iterator>

namespace framework::support {

std::vector<std::string> command_line()
{
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    std::string raw((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<std::string> arguments;
    size_t start = 0;
    while (start < raw.size()) {
        // For `app\0--x\0` the ends are 3 and 7, giving `app` and `--x`; start then reaches 8 and
        // the loop stops. Empty arguments between two zeros are kept.
        auto end = raw.find('\0', start);
        if (end == std::string::npos)
            end = raw.size();
        arguments.push_back(raw.substr(start, end - start));
        start = end + 1;
    }
    return arguments;
}

}
