// The command scope a permitted call carries: the allow and deny entries the
// command judges its own arguments by (URLs of the HTTP and opener plugins).
#pragma once

#include "framework/core/json.hpp"
#include <vector>

namespace framework {

struct CommandScope {
    std::vector<Json> allow;
    std::vector<Json> deny;
};

}
