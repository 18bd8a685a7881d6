/*
 * Turns the text list of allowed routes into kernel routes by way of the `ip` program.
 * split_routes cuts the list into pieces, and add_routes takes such pieces one at a time:
 * is_ipv4_route checks the form, then run_ip_route_add spawns `ip` and waits for it. A route that
 * fails either step is logged and left out, and the loop goes on with the next. No state is kept
 * between calls.
 */
#include "plugins/vpn/platform/linux/routes.hpp"

#include "plugins/vpn/platform/linux/warning.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

extern char** environ;

namespace kelvora::vpn::platform::linux {

namespace {

    std::string_view trim(std::string_view s)
    {
        auto const blanks = " \t\r\n\v\f";
        auto first = s.find_first_not_of(blanks);
        if (first == std::string_view::npos)
            return {};
        return s.substr(first, s.find_last_not_of(blanks) - first + 1);
    }

    // A fixed system path, so the search path cannot pick the program.
    char const* ip_program()
    {
        for (char const* path : { "/usr/sbin/ip", "/sbin/ip" })
            if (::access(path, X_OK) == 0)
                return path;
        return nullptr;
    }

    // Runs `ip route add <route> dev <device>`; its exit status, or the error
    // that kept it from running.
    std::string run_ip_route_add(std::string const& route, std::string const& device)
    {
        // An empty result means the route was added; other texts say why not.
        char const* program = ip_program();
        if (!program)
            return "no ip program in /usr/sbin or /sbin";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        // Each argument is an element of its own and no shell reads them, so a route cannot turn
        // into further arguments or commands.
        std::array<char const*, 7> argv { "ip", "route", "add", route.c_str(), "dev", device.c_str(),
            nullptr };
        pid_t pid = 0;
        int error
            = posix_spawn(&pid, program, &actions, nullptr, const_cast<char* const*>(argv.data()), environ);
        posix_spawn_file_actions_destroy(&actions);
        // posix_spawn returns the error number itself, so errno is not used here.
        if (error != 0)
            return fmt::format("could not run {}: {}", program, std::strerror(error));
        int status = 0;
        // A signal can interrupt the wait; without the retry the child would be left unreaped and
        // its result lost.
        while (::waitpid(pid, &status, 0) < 0)
            if (errno != EINTR)
                return fmt::format("could not wait for {}: {}", program, std::strerror(errno));
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
            return {};
        if (WIFEXITED(status))
            return fmt::format("ip exited with status {}", WEXITSTATUS(status));
        return "ip ended abnormally";
    }

}

std::vector<std::string> split_routes(std::string_view allowed_ips)
{
    std::vector<std::string> out;
    while (true) {
        auto comma = allowed_ips.find(',');
        // Without a comma the length is npos, which takes the whole rest as the last piece.
        auto piece = trim(allowed_ips.substr(0, comma));
        if (!piece.empty())
            out.emplace_back(piece);
        if (comma == std::string_view::npos)
            return out;
        allowed_ips.remove_prefix(comma + 1);
    }
}

bool is_ipv4_route(std::string_view route)
{
    auto slash = route.find('/');
    std::string address(route.substr(0, slash));
    in_addr parsed {};
    // inet_pton wants four decimal parts, so "10.0.0", "default" and option-like text such as "-6"
    // end here.
    if (inet_pton(AF_INET, address.c_str(), &parsed) != 1)
        return false;
    if (slash == std::string_view::npos)
        return true;
    auto prefix = route.substr(slash + 1);
    // Two characters at most keep the value below 100, so it cannot overflow, and refuse "032" as
    // well as "16;reboot".
    if (prefix.empty() || prefix.size() > 2)
        return false;
    unsigned value = 0;
    for (char c : prefix) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + unsigned(c - '0');
    }
    return value <= 32;
}

std::vector<std::string> add_routes(std::vector<std::string> const& routes, std::string const& device)
{
    std::vector<std::string> added;
    for (auto const& route : routes) {
        if (!is_ipv4_route(route)) {
            warning(fmt::format("route '{}' skipped: not an IPv4 address or CIDR", route));
            continue;
        }
        auto failure = run_ip_route_add(route, device);
        // A duplicate in the list ends here too: `ip` refuses a route that already exists, so the
        // result names it once.
        if (!failure.empty()) {
            warning(fmt::format("route '{}' not added: {}", route, failure));
            continue;
        }
        added.push_back(route);
    }
    return added;
}

}
