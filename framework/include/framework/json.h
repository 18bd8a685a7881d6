// The JSON value type of every IPC body, answer, event payload and setting.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <vector>

namespace framework {

using Json = nlohmann::json;
using Bytes = std::vector<std::uint8_t>;

}
