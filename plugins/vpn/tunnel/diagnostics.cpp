#include "plugins/vpn/tunnel/diagnostics.hpp"

#include <string>
#include <unistd.h>

namespace kelvora::vpn::tunnel {

void diagnostic_line(std::string_view line)
{
    // One write per line keeps lines from different threads whole.
    std::string text(line);
    text.push_back('\n');
    std::size_t done = 0;
    while (done < text.size()) {
        auto n = ::write(STDERR_FILENO, text.data() + done, text.size() - done);
        if (n <= 0)
            return;
        done += static_cast<std::size_t>(n);
    }
}

}
