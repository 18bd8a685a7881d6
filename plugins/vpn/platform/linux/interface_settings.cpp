#include "plugins/vpn/platform/linux/interface_settings.hpp"

#include <arpa/inet.h>

#include <string>

namespace kelvora::vpn::platform::linux {

namespace {

    // An unsigned 8-bit decimal: one optional "+", digits only, leading zeros
    // allowed.
    std::optional<unsigned> parse_u8(std::string_view text)
    {
        if (text.starts_with('+'))
            text.remove_prefix(1);
        if (text.empty())
            return std::nullopt;
        unsigned value = 0;
        for (char c : text) {
            if (c < '0' || c > '9')
                return std::nullopt;
            value = value * 10 + unsigned(c - '0');
            // Checking after each digit keeps value at 2559 or less, so a long run of digits
            // cannot overflow it.
            if (value > 255)
                return std::nullopt;
        }
        return value;
    }

}

std::optional<in_addr> interface_address(std::string_view address)
{
    // Without a "/" the whole text is taken. The copy supplies the terminating null that inet_pton
    // needs.
    std::string host(address.substr(0, address.find('/')));
    in_addr out {};
    if (inet_pton(AF_INET, host.c_str(), &out) != 1)
        return std::nullopt;
    return out;
}

in_addr interface_netmask(std::string_view address)
{
    in_addr out {};
    out.s_addr = 0xffffffffu;
    auto slash = address.find('/');
    if (slash == std::string_view::npos)
        return out;
    auto rest = address.substr(slash + 1);
    auto prefix = parse_u8(rest.substr(0, rest.find('/')));
    if (!prefix || *prefix >= 32)
        return out;
    // Zero is handled apart because shifting a 32-bit value by 32 is undefined. A prefix of 24
    // shifts by 8 and gives 0xffffff00.
    std::uint32_t mask = *prefix == 0 ? 0 : ~std::uint32_t(0) << (32 - *prefix);
    out.s_addr = htonl(mask);
    return out;
}

}
