/*
 * Converts between socket address structures and their text without any name lookup. The
 * `ss_family` member decides how the storage is read, and ports are kept in network byte order
 * inside it and swapped on the way in and out. `parse_literal` fills a structure only as far as
 * its checks succeed and returns nothing otherwise.
 */
#include "plugins/vpn/tunnel/socket_address.hpp"

#include <arpa/inet.h>
#include <charconv>
#include <cstring>

namespace kelvora::vpn::tunnel {

namespace {

    // The whole text must be a decimal number that fits sixteen bits: "51820x", "+1", "65536" and
    // an empty text are refused, while "0" passes.
    std::optional<std::uint16_t> parse_port(std::string_view text)
    {
        std::uint16_t port = 0;
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
        if (text.empty() || ec != std::errc() || end != text.data() + text.size())
            return std::nullopt;
        return port;
    }

}

std::string SocketAddress::to_string() const
{
    char text[INET6_ADDRSTRLEN] = {};
    if (storage.ss_family == AF_INET) {
        auto const* v4 = reinterpret_cast<sockaddr_in const*>(&storage);
        inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
        return std::string(text) + ":" + std::to_string(ntohs(v4->sin_port));
    }
    if (storage.ss_family == AF_INET6) {
        auto const* v6 = reinterpret_cast<sockaddr_in6 const*>(&storage);
        inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
        return "[" + std::string(text) + "]:" + std::to_string(ntohs(v6->sin6_port));
    }
    // Any other family ends here, including the zero of a default-constructed address.
    return "?";
}

SocketAddress SocketAddress::from(sockaddr const* address, socklen_t length)
{
    SocketAddress out;
    // Cut to the storage's size so that the copy cannot write past it.
    out.length = std::min<socklen_t>(length, sizeof out.storage);
    std::memcpy(&out.storage, address, out.length);
    return out;
}

std::optional<SocketAddress> SocketAddress::parse_literal(std::string_view text)
{
    SocketAddress out;
    if (text.starts_with('[')) {
        auto close = text.find("]:");
        if (close == std::string_view::npos)
            return std::nullopt;
        auto port = parse_port(text.substr(close + 2));
        // For "[::1]:53" `close` is 4, so the host is the three characters from 1, "::1", and the
        // port text starts at 6. The copy is needed because `inet_pton` wants a terminated string.
        std::string host(text.substr(1, close - 1));
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&out.storage);
        if (!port || inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) != 1)
            return std::nullopt;
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(*port);
        out.length = sizeof(sockaddr_in6);
        return out;
    }
    // An IPv6 address without brackets also gets here, but its host part still contains colons and
    // `inet_pton` refuses it as IPv4.
    auto colon = text.rfind(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    auto port = parse_port(text.substr(colon + 1));
    std::string host(text.substr(0, colon));
    auto* v4 = reinterpret_cast<sockaddr_in*>(&out.storage);
    if (!port || inet_pton(AF_INET, host.c_str(), &v4->sin_addr) != 1)
        return std::nullopt;
    v4->sin_family = AF_INET;
    v4->sin_port = htons(*port);
    out.length = sizeof(sockaddr_in);
    return out;
}

}
