// Whether the stored session is still good: the provider's answer about the
// access token decides, and an unreachable provider keeps a session that
// has a cached user.
#pragma once

#include "plugins/auth/types.hpp"

#include <optional>
#include <string>

namespace kelvora::auth::session {

struct Probe {
    enum class Kind { Valid, Rejected, Unreachable };
    Kind kind;
    std::optional<UserInfo> user; // with Valid
};

AuthResult<AuthStatus> resolve(
    std::string const& token, Probe const& probe, std::optional<UserInfo> const& cached);

}
