/*
 * Maps a probe that has already finished to a status and does no I/O itself. A Valid probe without
 * a user gives an empty UserInfo; the cached user is not consulted there.
 */
#include "plugins/auth/session.hpp"

namespace kelvora::auth::session {

AuthResult<AuthStatus> resolve(
    std::string const& token, Probe const& probe, std::optional<UserInfo> const& cached)
{
    switch (probe.kind) {
    case Probe::Kind::Valid:
        return AuthStatus::authenticated(token, probe.user.value_or(UserInfo {}));
    case Probe::Kind::Rejected:
        return AuthStatus::unauthenticated();
    case Probe::Kind::Unreachable:
        break;
    }
    if (!cached)
        return std::unexpected(AuthError::offline("auth server unreachable and no cached session"));
    return AuthStatus::authenticated(token, *cached);
}

}
