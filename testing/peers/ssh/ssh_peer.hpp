// A real sshd on 127.0.0.1 behind websockify (the printer's secure proxy
// stand-in) that admits a WebSocket only with the right bearer token, for
// C++ tests; with `Tls::on`, websockify speaks only TLS with a certificate
// for 127.0.0.1 from the test CA of tls.ts (`ca_file()`). Keys,
// configuration and processes live in a temporary folder and end with the
// object. Needs root (sshd), Node (the CA), and the Debian packages
// openssh-server, openssh-client and websockify.
#pragma once

#include "testing/peers/child.hpp"
#include "testing/peers/node_peer.hpp"

#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace kelvora::testing {

// A program started with an argument vector (no shell), ended by its own id.
class Process {
public:
    explicit Process(std::vector<std::string> argv, std::vector<std::string> extra_env = {})
    {
        std::vector<char*> args;
        for (auto& arg : argv)
            args.push_back(arg.data());
        args.push_back(nullptr);
        std::vector<std::string> env_text(extra_env);
        for (char** e = environ; *e; ++e)
            env_text.emplace_back(*e);
        std::vector<char*> env;
        for (auto& entry : env_text)
            env.push_back(entry.data());
        env.push_back(nullptr);
        if (posix_spawnp(&m_pid, args[0], nullptr, nullptr, args.data(), env.data()) != 0)
            throw std::runtime_error("cannot start " + argv[0]);
    }
    Process(Process const&) = delete;
    Process& operator=(Process const&) = delete;
    ~Process() { end_child(m_pid); }

private:
    pid_t m_pid { -1 };
};

// Exit status of a program run to its end.
inline int run_program(std::vector<std::string> argv)
{
    std::vector<char*> args;
    for (auto& arg : argv)
        args.push_back(arg.data());
    args.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A port on 127.0.0.1 that was free a moment ago.
inline std::uint16_t free_port()
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

inline bool port_open(std::uint16_t port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    bool open = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return open;
}

// Whether something listens on 127.0.0.1:port, asked without connecting (a
// connection would count as traffic): a bind that may reuse the port of
// closed connections still fails while a listener holds it.
inline bool port_listening(std::uint16_t port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    bool taken = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0;
    close(fd);
    return taken;
}

class SshPeer {
public:
    enum class Tls { off, on };

    explicit SshPeer(std::string token, Tls tls = Tls::off)
        : dir(std::filesystem::temp_directory_path() / ("ssh-peer-" + std::to_string(getpid())))
        , ssh_port(free_port())
        , proxy_port(free_port())
        , m_tls(tls)
    {
        std::filesystem::create_directories(dir);
        std::filesystem::create_directories("/run/sshd");
        for (auto const* name : { "host", "client" })
            run_program({ "ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", (dir / name).string() });
        std::filesystem::copy_file(dir / "client.pub", dir / "authorized_keys");
        std::ofstream(dir / "sshd_config")
            << "Port " << ssh_port << "\nListenAddress 127.0.0.1\nHostKey " << (dir / "host").string()
            << "\nAuthorizedKeysFile " << (dir / "authorized_keys").string()
            << "\nPidFile none\nStrictModes no\nUsePAM no\nPermitRootLogin prohibit-password\n"
               "PasswordAuthentication no\nSubsystem sftp internal-sftp\n";
        m_sshd = std::make_unique<Process>(
            std::vector<std::string> { "/usr/sbin/sshd", "-D", "-e", "-f", (dir / "sshd_config").string() });
        std::vector<std::string> proxy { "websockify", "--auth-plugin", "bearer_auth.BearerAuth",
            "--auth-source", token };
        if (tls == Tls::on) {
            if (run_script("make-tls.ts", { dir.string() }) != 0)
                throw std::runtime_error("cannot make the test CA");
            proxy.insert(proxy.end(),
                { "--ssl-only", "--cert", (dir / "server.pem").string(), "--key",
                    (dir / "server.key").string() });
        }
        proxy.insert(proxy.end(),
            { "127.0.0.1:" + std::to_string(proxy_port), "127.0.0.1:" + std::to_string(ssh_port) });
        m_proxy = std::make_unique<Process>(
            std::move(proxy), std::vector<std::string> { "PYTHONPATH=" + peers_dir() + "/ssh" });
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!(port_open(ssh_port) && port_open(proxy_port)) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ~SshPeer()
    {
        m_proxy.reset();
        m_sshd.reset();
        std::filesystem::remove_all(dir);
    }

    std::string base_url() const
    {
        return (m_tls == Tls::on ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(proxy_port);
    }
    std::string ca_file() const { return (dir / "ca.pem").string(); }
    // ssh/scp options that reach sshd through `port` with the client key.
    std::vector<std::string> client_options(std::uint16_t port, char const* port_flag = "-p") const
    {
        return { port_flag, std::to_string(port), "-i", (dir / "client").string(), "-o",
            "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null", "-o", "BatchMode=yes", "-o",
            "LogLevel=ERROR", "-o", "ConnectTimeout=10" };
    }

    std::filesystem::path dir;
    std::uint16_t ssh_port;
    std::uint16_t proxy_port;

private:
    Tls m_tls;
    std::unique_ptr<Process> m_sshd;
    std::unique_ptr<Process> m_proxy;
};

}
