/*
 * Maps each WireGuardError value to its own spelling as text through a single switch. The returned
 * views point at string literals, so they stay valid for the whole run and need no copying.
 */
#include "plugins/vpn/wireguard/messages.hpp"

namespace kelvora::vpn::wireguard {

std::string_view error_name(WireGuardError error)
{
    switch (error) {
    case WireGuardError::DestinationBufferTooSmall:
        return "DestinationBufferTooSmall";
    case WireGuardError::IncorrectPacketLength:
        return "IncorrectPacketLength";
    case WireGuardError::UnexpectedPacket:
        return "UnexpectedPacket";
    case WireGuardError::WrongPacketType:
        return "WrongPacketType";
    case WireGuardError::WrongIndex:
        return "WrongIndex";
    case WireGuardError::WrongKey:
        return "WrongKey";
    case WireGuardError::InvalidTai64nTimestamp:
        return "InvalidTai64nTimestamp";
    case WireGuardError::WrongTai64nTimestamp:
        return "WrongTai64nTimestamp";
    case WireGuardError::InvalidMac:
        return "InvalidMac";
    case WireGuardError::InvalidAeadTag:
        return "InvalidAeadTag";
    case WireGuardError::InvalidCounter:
        return "InvalidCounter";
    case WireGuardError::DuplicateCounter:
        return "DuplicateCounter";
    case WireGuardError::InvalidPacket:
        return "InvalidPacket";
    case WireGuardError::NoCurrentSession:
        return "NoCurrentSession";
    case WireGuardError::ConnectionExpired:
        return "ConnectionExpired";
    case WireGuardError::UnderLoad:
        return "UnderLoad";
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer. The
    // switch has no default label, so compilers that check enum switches can warn when a new error
    // is added without a case.
    return "Unknown";
}

}
