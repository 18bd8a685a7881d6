// The Bambu Lab printer models: names of model codes, the chamber
// capability, and the model code that a serial number's prefix implies.
// Pure functions; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kelvora_bambu::bambu::catalog {

struct Capabilities {
    bool chamber { false };
};

// The model name of a known code; any other text is returned unchanged.
std::string model_name(std::string_view code);

Capabilities model_capabilities(std::string_view code);

// The code whose serial prefix equals the serial's first three bytes.
std::optional<std::string> model_code_from_serial(std::string_view serial);

}
