/*
 * Walks the system's interface list and keeps the IPv4 addresses that is_printer_network_address
 * accepts, as dotted text. A failed query is logged and gives an empty list, which a caller cannot
 * tell from a machine with no matching address.
 */
#include "app/host.hpp"

#include "framework/core/log.hpp"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <algorithm>

namespace kelvora {

namespace {

    // Two items a and b give ["a", "b"], and no items give []. Quotes inside an item are not
    // escaped.
    std::string debug_list(std::vector<std::string> const& items)
    {
        std::string text = "[";
        for (size_t i = 0; i < items.size(); ++i) {
            if (i)
                text += ", ";
            text += "\"" + items[i] + "\"";
        }
        return text + "]";
    }

}

std::vector<std::string> local_ipv4_addresses()
{
    using framework::log::Level;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        framework::log::record(
            Level::Warn, kLogTarget, "Не удалось перечислить сетевые интерфейсы: {}", std::strerror(errno));
        return {};
    }
    std::vector<std::string> addresses;
    for (auto* entry = list; entry; entry = entry->ifa_next) {
        // An interface may have no address at all, so the null test must come before the family is
        // read.
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET)
            continue;
        auto const* ipv4 = reinterpret_cast<sockaddr_in const*>(entry->ifa_addr);
        if (!is_printer_network_address(ntohl(ipv4->sin_addr.s_addr)))
            continue;
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &ipv4->sin_addr, text, sizeof text);
        if (std::ranges::find(addresses, text) == addresses.end())
            addresses.emplace_back(text);
    }
    // The entries belong to this list, so it is freed only after the last address has been copied
    // to text.
    freeifaddrs(list);
    framework::log::record(
        Level::Info, kLogTarget, "Локальные адреса для поиска принтеров: {}", debug_list(addresses));
    return addresses;
}

}
