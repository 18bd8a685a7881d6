// A resolved UDP endpoint (IPv4 or IPv6) and its text form.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <optional>
#include <string>
#include <string_view>

namespace kelvora::vpn::tunnel {

struct SocketAddress {
    sockaddr_storage storage {};
    socklen_t length { 0 };

    sockaddr const* get() const { return reinterpret_cast<sockaddr const*>(&storage); }
    // "a.b.c.d:port" or "[v6]:port".
    std::string to_string() const;

    static SocketAddress from(sockaddr const* address, socklen_t length);
    // "a.b.c.d:port" or "[v6]:port" only; host names give nothing.
    static std::optional<SocketAddress> parse_literal(std::string_view text);
};

}
