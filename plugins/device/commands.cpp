/*
 * Finds the computer's name and the address of en0 by running system tools and parsing what they
 * print. run_tool does the process work: it finds the program, spawns it with its output on a
 * pipe, collects the text and reports whether it exited with zero. pc_name and mac_address turn
 * its result into a value or an error text, and fingerprint hashes the two values together. No
 * state is kept between calls, so each query runs its tools again.
 */
#include "plugins/device/commands.hpp"

#include "libs/common/owner_only_write/owner_only_write.hpp"

#include <boost/algorithm/string/trim.hpp>
#include <openssl/evp.h>

#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>

extern char** environ;

namespace kelvora::device::commands {

namespace {

    // Invalid UTF-8 sequences become U+FFFD, one per maximal bad prefix.
    std::string lossy_utf8(std::string_view bytes)
    {
        std::string out;
        std::size_t i = 0;
        auto const byte = [&](std::size_t at) { return static_cast<unsigned char>(bytes[at]); };
        while (i < bytes.size()) {
            unsigned char lead = byte(i);
            // The high bits of the lead byte give the sequence length. 0 marks a byte that cannot
            // start one, such as the continuation byte 0x80.
            std::size_t length = lead < 0x80 ? 1
                : (lead >> 5) == 0x6         ? 2
                : (lead >> 4) == 0xE         ? 3
                : (lead >> 3) == 0x1E        ? 4
                                             : 0;
            bool good = length != 0 && i + length <= bytes.size();
            for (std::size_t k = 1; good && k < length; ++k)
                good = (byte(i + k) & 0xC0) == 0x80;
            if (good && length > 1) {
                // The mask keeps the payload bits of the lead byte: 0x1F for length 2, 0x0F for 3,
                // 0x07 for 4. For C3 A9 the lead gives 3, and (3 << 6) | 0x29 is 0xE9.
                std::uint32_t code = lead & (0x7F >> length);
                for (std::size_t k = 1; k < length; ++k)
                    code = (code << 6) | (byte(i + k) & 0x3F);
                // Indexed by length: a smaller code was encoded with more bytes than it needs, as
                // C0 80 is for 0, and is rejected like surrogates and codes above 0x10FFFF.
                static constexpr std::uint32_t least[] = { 0, 0, 0x80, 0x800, 0x10000 };
                good = code >= least[length] && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF);
            }
            if (good) {
                out.append(bytes.substr(i, length));
                i += length;
            } else {
                out += "\xEF\xBF\xBD";
                // Only one byte is skipped, so the next is tried as a new lead: E2 82 41 gives two
                // replacement characters and then "A".
                ++i;
            }
        }
        return out;
    }

}

framework::Result<ToolOutput> run_tool(std::vector<std::string> const& folders, std::string const& program,
    std::vector<std::string> const& arguments)
{
    std::string path;
    for (auto const& folder : folders) {
        auto candidate = folder + "/" + program;
        // The first folder with an executable match wins, so the order of folders decides between
        // two tools of the same name.
        if (::access(candidate.c_str(), X_OK) == 0) {
            path = candidate;
            break;
        }
    }
    if (path.empty())
        return std::unexpected(kelvora::os_error_text(ENOENT));

    int pipe_ends[2];
    if (::pipe2(pipe_ends, O_CLOEXEC) != 0)
        return std::unexpected(kelvora::os_error_text(errno));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Both pipe ends are close-on-exec, but the duplicate made here is not, so the child keeps
    // just its standard output.
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

    std::vector<char*> argv;
    argv.push_back(path.data());
    // argv needs mutable pointers, hence the copy. It must stay alive and unchanged until
    // posix_spawn returns.
    std::vector<std::string> owned(arguments);
    for (auto& argument : owned)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    pid_t child = 0;
    int spawned = ::posix_spawn(&child, path.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_ends[1]);
    // posix_spawn returns the error number itself, so errno is not consulted.
    if (spawned != 0) {
        ::close(pipe_ends[0]);
        return std::unexpected(kelvora::os_error_text(spawned));
    }
    std::string out;
    std::array<char, 4096> buffer;
    // Reads to the end before waiting, since a child blocked on a full pipe would never exit. The
    // end is seen because the parent has closed its own write end.
    for (;;) {
        auto n = ::read(pipe_ends[0], buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        out.append(buffer.data(), static_cast<std::size_t>(n));
    }
    ::close(pipe_ends[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) { }
    // A child ended by a signal counts as not exited with zero.
    return ToolOutput { WIFEXITED(status) && WEXITSTATUS(status) == 0, lossy_utf8(out) };
}

framework::Result<std::string> pc_name(std::vector<std::string> const& folders)
{
    auto ran = run_tool(folders, "scutil", { "--get", "ComputerName" });
    if (!ran)
        return std::unexpected("Failed to run scutil: " + ran.error());
    if (!ran->exited_zero)
        return std::unexpected("scutil returned non-zero exit code");
    return boost::algorithm::trim_copy(ran->out);
}

framework::Result<std::string> ether_of(std::string_view output)
{
    while (!output.empty()) {
        auto end = output.find('\n');
        auto line = output.substr(0, end);
        output = end == std::string_view::npos ? std::string_view() : output.substr(end + 1);
        auto trimmed = boost::algorithm::trim_copy(std::string(line));
        // The first matching line wins, and everything after the prefix is kept, not just the
        // address. Trimming first removes the leading tab and a trailing carriage return.
        if (trimmed.starts_with("ether "))
            return boost::algorithm::trim_copy(trimmed.substr(6));
    }
    return std::unexpected("Could not find ether line in ifconfig output");
}

framework::Result<std::string> mac_address(std::vector<std::string> const& folders)
{
    auto ran = run_tool(folders, "ifconfig", { "en0" });
    if (!ran)
        return std::unexpected("Failed to run ifconfig: " + ran.error());
    if (!ran->exited_zero)
        return std::unexpected("ifconfig returned non-zero exit code");
    return ether_of(ran->out);
}

std::string sha256_hex(std::string_view text)
{
    unsigned char digest[32];
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr);
    std::string hex;
    char pair[3];
    for (unsigned i = 0; i < length; ++i) {
        // Two digits per byte keep leading zeros, so 0x0a becomes "0a" and 32 bytes give 64
        // characters.
        std::snprintf(pair, sizeof pair, "%02x", digest[i]);
        hex += pair;
    }
    return hex;
}

framework::Result<std::string> fingerprint(std::vector<std::string> const& folders)
{
    auto name = TRY(pc_name(folders));
    auto mac = TRY(mac_address(folders));
    // Joined without a separator, name first. A change to the order or to the trimming of either
    // part changes the fingerprint of the same machine.
    return sha256_hex(name + mac);
}

}
