/*
 * Builds throwaway network setups by driving the system's own tools (`ip`, `ping`, `wg`,
 * `wireguard-go`) as child processes and reading their exit status and output. Bounded commands go
 * through `run`, which spawns, collects output and reaps; `must` turns a failed setup step into an
 * exception, while probes and cleanup look at the status or ignore it. A NetnsPair has to exist
 * first and outlive every WireguardGo that refers to it, since peers configure themselves through
 * its `exec`. Sockets are opened in this process instead, by moving a single thread into a
 * namespace with EnterNetns, which is how `tcp_transfer` puts its server and client on opposite
 * sides.
 */
#include "testing/netns/netns_lab.hpp"

#include "plugins/vpn/wireguard/crypto.hpp"

#include "testing/peers/child.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace kelvora::vpn::netns_testing {

namespace {

    std::string base64(wireguard::Key const& key)
    {
        // Base64 turns every 3 bytes, or a final part of them, into 4 characters, so a 32-byte key
        // gives 44; EVP_EncodeBlock also writes a terminating NUL, which its return value leaves
        // out.
        unsigned char out[64] = {};
        int n = EVP_EncodeBlock(out, key.data(), static_cast<int>(key.size()));
        return std::string(reinterpret_cast<char*>(out), std::size_t(n));
    }

    void must(RunResult const& result, std::vector<std::string> const& argv)
    {
        // Status is also -1 when the child was ended by a signal, so a step killed at its time
        // limit is reported here like one that exited with an error.
        if (result.status != 0) {
            std::string joined;
            for (auto const& a : argv)
                joined += a + " ";
            throw std::runtime_error(
                fmt::format("'{}' failed ({}): {}", joined, result.status, result.output));
        }
    }

    // Starts argv[0], looked up on PATH, and returns its pid without waiting; the caller must reap
    // it. A negative out_fd discards the output. argv must not be empty, because its first element
    // names the program.
    pid_t spawn(std::vector<std::string> const& argv, int out_fd)
    {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        if (out_fd >= 0) {
            // The duplicates made by dup2 do not carry close-on-exec, so they survive into the
            // program while the pipe's own descriptors, opened with O_CLOEXEC, vanish at exec.
            posix_spawn_file_actions_adddup2(&actions, out_fd, STDOUT_FILENO);
            posix_spawn_file_actions_adddup2(&actions, out_fd, STDERR_FILENO);
        } else {
            posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
            posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        }
        // The pointers borrow the strings in argv, which stays alive through the spawn call, and
        // the array must end with a null pointer.
        std::vector<char*> args;
        for (auto const& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        pid_t pid = -1;
        int error = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (error != 0)
            throw std::runtime_error(fmt::format("cannot run {}: {}", argv[0], std::strerror(error)));
        return pid;
    }

    // Tells apart labs created in one process; the pid in the tag tells apart processes running at
    // the same time.
    std::atomic<int> g_lab_counter { 0 };

    // Incremental SHA-256, so a transfer can be hashed chunk by chunk without being held in
    // memory. `final` ends the computation, so call it once, after the last `update`; it returns
    // 32 raw bytes, not hex.
    struct Digest {
        EVP_MD_CTX* ctx { EVP_MD_CTX_new() };
        Digest() { EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr); }
        ~Digest() { EVP_MD_CTX_free(ctx); }
        void update(void const* data, std::size_t size) { EVP_DigestUpdate(ctx, data, size); }
        std::string final()
        {
            unsigned char out[32];
            unsigned int n = 0;
            EVP_DigestFinal_ex(ctx, out, &n);
            return std::string(reinterpret_cast<char*>(out), n);
        }
    };

    // Waits for input until an absolute deadline, so that repeated calls in a loop share one time
    // budget instead of restarting it. It is also true on end of file or hang-up, which is why
    // callers must still treat a read of 0 as the end. Less than a whole millisecond left counts
    // as expired.
    bool wait_readable(int fd, std::chrono::steady_clock::time_point deadline)
    {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd p { fd, POLLIN, 0 };
        return ::poll(&p, 1, static_cast<int>(left.count())) > 0;
    }

}

KeyPair make_keypair()
{
    // The public half is computed from the same private bytes, and both are encoded because `wg`
    // takes keys as Base64 text.
    wireguard::Key priv;
    wireguard::random_bytes(priv);
    return { base64(priv), base64(wireguard::x25519_public(priv)) };
}

RunResult run(std::vector<std::string> const& argv, std::chrono::seconds limit)
{
    int pipe_fds[2];
    // Close-on-exec keeps other programs spawned meanwhile from inheriting the write end, which
    // would hold the pipe open and delay end of file here.
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe");
    // The parent gives up its own write end right after the spawn; otherwise the read loop would
    // never see end of file and would sit until the deadline.
    pid_t pid = spawn(argv, pipe_fds[1]);
    ::close(pipe_fds[1]);
    RunResult result;
    auto deadline = std::chrono::steady_clock::now() + limit;
    char buffer[4096];
    // Draining while the child runs also keeps it from blocking on a full pipe. The loop ends at
    // end of file, on a read error or at the deadline.
    while (wait_readable(pipe_fds[0], deadline)) {
        auto n = ::read(pipe_fds[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        result.output.append(buffer, std::size_t(n));
    }
    ::close(pipe_fds[0]);
    // Past the deadline the child is killed, so the wait below can reap it. The pid cannot have
    // been reused at this point, since it has not been waited for yet.
    if (std::chrono::steady_clock::now() >= deadline)
        ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // An exit code is passed on as it is; death by a signal, including the kill above, becomes -1.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// An empty optional means the lab can run; otherwise the text is a reason fit for a skip message.
// Root is checked first.
std::optional<std::string> lab_unavailable()
{
    if (::geteuid() != 0)
        return "needs root for network namespaces";
    if (::access("/dev/net/tun", F_OK) != 0)
        return "/dev/net/tun is missing";
    return std::nullopt;
}

// With pid 4242 and counter 0 the tag is "4242x0" and the first namespace "kvwg-4242x0-a". The tag
// has to be initialized before the names built from it, which the declaration order of the members
// ensures.
NetnsPair::NetnsPair()
    : m_tag(fmt::format("{}x{}", ::getpid(), g_lab_counter++))
    , m_a("kvwg-" + m_tag + "-a")
    , m_b("kvwg-" + m_tag + "-b")
{
    auto veth_a = unique("va"), veth_b = unique("vb");
    // Order matters: both namespaces must exist before the veth pair, whose first end is created
    // inside one and whose peer goes straight into the other, so neither end appears in the host's
    // namespace. Addresses and link states need the interfaces in place.
    std::vector<std::vector<std::string>> steps {
        { "ip", "netns", "add", m_a },
        { "ip", "netns", "add", m_b },
        { "ip", "-n", m_a, "link", "add", veth_a, "type", "veth", "peer", "name", veth_b, "netns", m_b },
        { "ip", "-n", m_a, "addr", "add", std::string(kVethA) + "/24", "dev", veth_a },
        { "ip", "-n", m_b, "addr", "add", std::string(kVethB) + "/24", "dev", veth_b },
        { "ip", "-n", m_a, "link", "set", veth_a, "up" },
        { "ip", "-n", m_b, "link", "set", veth_b, "up" },
        { "ip", "-n", m_a, "link", "set", "lo", "up" },
        { "ip", "-n", m_b, "link", "set", "lo", "up" },
    };
    // A constructor that throws gets no destructor call, so the namespaces are deleted here. `run`
    // does not throw on a nonzero status, so deleting one that was never created does no harm.
    try {
        for (auto const& step : steps)
            must(run(step), step);
    } catch (...) {
        run({ "ip", "netns", "del", m_a });
        run({ "ip", "netns", "del", m_b });
        throw;
    }
}

NetnsPair::~NetnsPair()
{
    // The veth pair goes away with the namespaces, so it needs no step of its own. Failures are
    // ignored.
    run({ "ip", "netns", "del", m_a });
    run({ "ip", "netns", "del", m_b });
}

std::string NetnsPair::unique(std::string const& stem) const
{
    // Interface names have at most 15 characters.
    return (stem + m_tag).substr(0, 15);
}

RunResult NetnsPair::exec(
    std::string const& ns, std::vector<std::string> argv, std::chrono::seconds limit) const
{
    // For example, {"ping", "x"} becomes {"ip", "netns", "exec", ns, "ping", "x"}; the returned
    // status is then that of the inner command.
    argv.insert(argv.begin(), { "ip", "netns", "exec", ns });
    return run(argv, limit);
}

bool NetnsPair::reaches(std::string const& ns, std::string const& target) const
{
    // With `-w`, ping keeps sending until the one reply asked for by `-c 1` arrives or 60 seconds
    // pass. The outer limit of 90 seconds is longer, so ping ends by itself and gives its own
    // verdict instead of being killed.
    return exec(ns, { "ping", "-c", "1", "-i", "0.3", "-w", "60", target }, std::chrono::seconds(90)).status
        == 0;
}

bool NetnsPair::answers_at_once(std::string const& ns, std::string const& target) const
{
    // Ping exits with 0 if at least one reply came. Without `-w` it stops after its two probes, so
    // an unreachable target fails within seconds, which suits checks that expect no answer.
    return exec(ns, { "ping", "-c", "2", "-i", "0.2", "-W", "1", target }).status == 0;
}

// setns changes the calling thread alone, so the object must be destroyed on the thread that
// created it. A socket keeps the namespace it was created in, even after the thread has moved
// back.
EnterNetns::EnterNetns(std::string const& ns)
{
    // `thread-self` rather than `self`, because the latter shows the main thread's namespace,
    // which may differ from this thread's.
    m_original = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    int target = ::open(("/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
    if (m_original < 0 || target < 0 || ::setns(target, CLONE_NEWNET) != 0) {
        if (target >= 0)
            ::close(target);
        throw std::runtime_error("cannot enter network namespace " + ns);
    }
    ::close(target);
}

EnterNetns::~EnterNetns()
{
    ::setns(m_original, CLONE_NEWNET);
    ::close(m_original);
}

WireguardGo::WireguardGo(NetnsPair const& lab, WgPeerSettings settings)
    : m_lab(lab)
    , m_settings(std::move(settings))
{
    auto const& s = m_settings;
    auto socket_path = "/var/run/wireguard/" + s.interface + ".sock";
    // `-f` keeps wireguard-go in the foreground, so m_pid stays the process to end later instead
    // of a launcher that has already exited.
    m_pid = spawn({ "ip", "netns", "exec", s.ns, "wireguard-go", "-f", s.interface }, -1);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The control socket appears once the daemon can be configured, and `wg` needs it. Network
    // namespaces do not separate the file system, so interface names must differ between peers
    // even in different namespaces.
    while (::access(socket_path.c_str(), F_OK) != 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            // The destructor will not run when the constructor throws, so the child is ended
            // before leaving.
            stop();
            throw std::runtime_error("wireguard-go did not start");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }

    // `wg set` reads a private key from a file, not from its arguments. The file is readable by
    // its owner only and is removed once the steps have run, whether they succeed or fail.
    auto key_path = fmt::format("/tmp/{}.key", s.interface);
    {
        int fd = ::open(key_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0)
            throw std::runtime_error("cannot write key file");
        (void)!::write(fd, s.private_key.data(), s.private_key.size());
        ::close(fd);
    }
    std::vector<std::string> set { "wg", "set", s.interface, "private-key", key_path, "listen-port",
        std::to_string(s.listen_port), "peer", s.peer_public_key, "allowed-ips", s.peer_allowed_ips };
    // Peer options apply to the peer named before them, so the endpoint may be appended at the
    // end. Without one, this side cannot start a handshake and learns the address from the other's
    // packets.
    if (s.peer_endpoint) {
        set.push_back("endpoint");
        set.push_back(*s.peer_endpoint);
    }
    std::vector<std::vector<std::string>> steps {
        set,
        { "ip", "addr", "add", s.address, "dev", s.interface },
        { "ip", "link", "set", s.interface, "mtu", std::to_string(s.mtu), "up" },
    };
    try {
        for (auto const& step : steps)
            must(m_lab.exec(s.ns, step), step);
    } catch (...) {
        std::filesystem::remove(key_path);
        stop();
        throw;
    }
    std::filesystem::remove(key_path);
}

WireguardGo::~WireguardGo() { stop(); }

void WireguardGo::stop()
{
    // Makes repeated calls harmless, such as an explicit stop followed by the destructor.
    if (m_pid <= 0)
        return;
    kelvora::testing::end_child(m_pid, std::chrono::seconds(2));
    m_pid = -1;
}

std::vector<std::string> WireguardGo::show(std::string const& what) const
{
    auto result = m_lab.exec(m_settings.ns, { "wg", "show", m_settings.interface, what });
    std::vector<std::string> fields;
    // Looks at the first line only, which is enough for a single peer. "KEY\t1480\t2960" yields
    // {"1480", "2960"}; empty output, or a line without tabs, yields an empty list.
    std::istringstream line(result.output.substr(0, result.output.find('\n')));
    std::string field;
    bool first = true;
    while (std::getline(line, field, '\t')) {
        if (!first)
            fields.push_back(field);
        first = false;
    }
    return fields;
}

TransferResult tcp_transfer(std::string const& server_ns, std::string const& server_address,
    std::string const& client_ns, std::uint64_t bytes, std::chrono::seconds limit)
{
    // The server thread writes the digest, the count and its error text, and this thread reads
    // them only after the join, so they need no lock. The port passes earlier, through the
    // promise.
    TransferResult result;
    auto deadline = std::chrono::steady_clock::now() + limit;
    std::promise<std::uint16_t> port_promise;
    auto port_future = port_promise.get_future();
    std::string received_digest;
    std::uint64_t received = 0;
    std::string server_error;

    std::thread server([&] {
        try {
            EnterNetns inside(server_ns);
            int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            // The port stays 0, so the kernel picks a free one at bind and getsockname reads it
            // back.
            sockaddr_in address {};
            address.sin_family = AF_INET;
            inet_pton(AF_INET, server_address.c_str(), &address.sin_addr);
            socklen_t length = sizeof address;
            if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
                || ::listen(listener, 1) != 0
                || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
                ::close(listener);
                throw std::runtime_error(fmt::format("server socket: {}", std::strerror(errno)));
            }
            // Published only after listen has succeeded, so the client's connect cannot come too
            // early.
            port_promise.set_value(ntohs(address.sin_port));
            if (!wait_readable(listener, deadline)) {
                ::close(listener);
                throw std::runtime_error("no connection");
            }
            int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            ::close(listener);
            Digest digest;
            std::vector<char> buffer(1 << 16);
            while (wait_readable(connection, deadline)) {
                auto n = ::read(connection, buffer.data(), buffer.size());
                if (n <= 0)
                    break;
                digest.update(buffer.data(), std::size_t(n));
                received += std::uint64_t(n);
            }
            ::close(connection);
            received_digest = digest.final();
        } catch (std::exception const& e) {
            server_error = e.what();
            // Port 0 releases the client from its wait when setup failed. If the real port was
            // already published, the second set_value throws, and that is swallowed because the
            // client no longer waits.
            try {
                port_promise.set_value(0);
            } catch (...) {
            }
        }
    });

    auto port = port_future.get();
    Digest sent_digest;
    auto started = std::chrono::steady_clock::now();
    if (port != 0) {
        EnterNetns inside(client_ns);
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        inet_pton(AF_INET, server_address.c_str(), &address.sin_addr);
        // Bounds a blocking connect or send, so a tunnel that drops everything cannot hold the
        // client in one call where the loop's deadline check is not reached.
        timeval timeout { static_cast<time_t>(limit.count()), 0 };
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            result.error = fmt::format("connect: {}", std::strerror(errno));
        } else {
            std::vector<std::uint64_t> chunk(8192);
            // The xorshift steps below would yield zeros forever from a zero state, so the seed
            // must be nonzero; being fixed, it gives the same data on each run.
            std::uint64_t state = 0x9e3779b97f4a7c15ULL;
            std::uint64_t left = bytes;
            while (left > 0 && std::chrono::steady_clock::now() < deadline) {
                for (auto& word : chunk) {
                    state ^= state << 13;
                    state ^= state >> 7;
                    state ^= state << 17;
                    word = state;
                }
                // A chunk holds 8192 words of 8 bytes, 65536 in all. For 100000 bytes the first
                // round sends 65536 and the second the remaining 34464.
                auto size = std::min<std::uint64_t>(left, chunk.size() * sizeof(std::uint64_t));
                auto const* data = reinterpret_cast<char const*>(chunk.data());
                std::uint64_t done = 0;
                while (done < size) {
                    // MSG_NOSIGNAL turns a connection closed by the peer into an error return
                    // instead of a SIGPIPE that would end the process. Short sends are continued
                    // by the inner loop.
                    auto n = ::send(fd, data + done, size - done, MSG_NOSIGNAL);
                    if (n <= 0) {
                        result.error = fmt::format("send: {}", std::strerror(errno));
                        left = 0;
                        break;
                    }
                    done += std::uint64_t(n);
                }
                // Hashes just what the kernel accepted. After a send error `left` is already 0,
                // and the check below keeps the unsigned subtraction from wrapping around.
                sent_digest.update(data, done);
                if (left)
                    left -= size;
            }
            ::shutdown(fd, SHUT_WR);
        }
        ::close(fd);
    }
    // Shutting down the sending side gave the server its end of file, so the join waits until it
    // has drained the data; the time measured therefore covers connecting, sending and receiving.
    server.join();
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    result.bytes = received;
    // A transfer cut off by the deadline fails the count even if no error text was set. If the
    // server never got going, its digest is an empty string, which differs even from the 32-byte
    // digest of no data, so a request for 0 bytes does not pass by accident.
    result.checksum_matches = received == bytes && received_digest == sent_digest.final();
    if (result.error.empty())
        result.error = server_error;
    return result;
}

}
