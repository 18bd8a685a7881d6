// Loopback helpers of the Bambu tests: a free port and one datagram sent to
// 127.0.0.1.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>

namespace loopback {

// A port the kernel had free a moment ago (type SOCK_DGRAM or SOCK_STREAM).
inline std::uint16_t free_port(int type)
{
    int fd = socket(AF_INET, type, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

inline void send_datagram(std::uint16_t port, std::string const& text)
{
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sendto(fd, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&address), sizeof address);
    close(fd);
}

// A NOTIFY as a printer sends it.
inline std::string announcement(std::string const& serial, std::string const& location)
{
    return "NOTIFY * HTTP/1.1\r\nNT: urn:bambulab-com:device:3dprinter:1\r\nUSN: " + serial
        + "\r\nLocation: " + location
        + "\r\nDevModel.bambu.com: C12\r\nDevName.bambu.com: Shop\r\nDevConnect.bambu.com: lan\r\n\r\n";
}

}
