// A small network lab for tests and benchmarks: two fresh network
// namespaces joined by a veth pair (10.213.0.1 and 10.213.0.2), programs
// run inside them, wireguard-go peers, and TCP transfers between them.
// Everything stays inside the namespaces and is removed on destruction.
// Needs root.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace kelvora::vpn::netns_testing {

constexpr char const* kVethA = "10.213.0.1";
constexpr char const* kVethB = "10.213.0.2";

struct KeyPair {
    std::string private_key; // Base64
    std::string public_key; // Base64
};
KeyPair make_keypair();

struct RunResult {
    int status { -1 };
    std::string output;
};
// Runs argv (no shell) with a time bound; stdout and stderr together.
RunResult run(std::vector<std::string> const& argv, std::chrono::seconds limit = std::chrono::seconds(30));

// Why the lab cannot run here, if it cannot (not root, no TUN device).
std::optional<std::string> lab_unavailable();

class NetnsPair {
public:
    NetnsPair();
    ~NetnsPair();
    NetnsPair(NetnsPair const&) = delete;
    NetnsPair& operator=(NetnsPair const&) = delete;

    std::string const& a() const { return m_a; }
    std::string const& b() const { return m_b; }
    // A name unique to this lab, for interfaces and sockets.
    std::string unique(std::string const& stem) const;
    RunResult exec(std::string const& ns, std::vector<std::string> argv,
        std::chrono::seconds limit = std::chrono::seconds(30)) const;
    // Whether `target` answers a ping from `ns`: pings until the first reply,
    // for as long as a tunnel on a loaded machine may take to come up.
    bool reaches(std::string const& ns, std::string const& target) const;
    // Whether `target` answers either of two quick pings from `ns`.
    bool answers_at_once(std::string const& ns, std::string const& target) const;

private:
    std::string m_tag;
    std::string m_a, m_b;
};

// Moves the calling thread into a namespace until destroyed.
class EnterNetns {
public:
    explicit EnterNetns(std::string const& ns);
    ~EnterNetns();
    EnterNetns(EnterNetns const&) = delete;
    EnterNetns& operator=(EnterNetns const&) = delete;

private:
    int m_original { -1 };
};

struct WgPeerSettings {
    std::string ns;
    std::string interface;
    std::string private_key;
    std::uint16_t listen_port { 0 };
    std::string address; // "10.214.0.1/24"
    std::uint16_t mtu { 1420 };
    std::string peer_public_key;
    std::string peer_allowed_ips;
    std::optional<std::string> peer_endpoint;
};

// A wireguard-go interface configured with `wg`; stopped on destruction.
class WireguardGo {
public:
    WireguardGo(NetnsPair const& lab, WgPeerSettings settings);
    ~WireguardGo();
    WireguardGo(WireguardGo const&) = delete;
    WireguardGo& operator=(WireguardGo const&) = delete;

    void stop();
    // `wg show <if> <what>` for the one peer: its fields after the key.
    std::vector<std::string> show(std::string const& what) const;

private:
    NetnsPair const& m_lab;
    WgPeerSettings m_settings;
    pid_t m_pid { -1 };
};

struct TransferResult {
    std::uint64_t bytes { 0 };
    bool checksum_matches { false };
    double seconds { 0 };
    std::string error;
};
// Sends `bytes` of pseudo-random data over TCP from a client in
// `client_ns` to a server in `server_ns` listening on `server_address`,
// comparing SHA-256 digests of what was sent and what arrived.
TransferResult tcp_transfer(std::string const& server_ns, std::string const& server_address,
    std::string const& client_ns, std::uint64_t bytes, std::chrono::seconds limit = std::chrono::seconds(60));

}
