// The URL entries (`{"url": …}`) of a command scope as delivered with a call,
// in the form the scope judges of the command check take. Entries without a
// URL text are left out: they admit nothing.
#pragma once

#include "framework/acl/grant.hpp"
#include "framework/core/scope.hpp"

namespace framework::support {

acl::CommandScope url_scope(CommandScope const& scope);

}
