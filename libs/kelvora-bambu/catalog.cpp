/*
 * Answers model questions from one fixed table: a code gives a name, the name decides the chamber
 * capability, and a serial prefix leads back to a code.
 */
#include "libs/kelvora-bambu/catalog.hpp"

#include <algorithm>
#include <array>

namespace kelvora_bambu::bambu::catalog {

namespace {

    struct Model {
        std::string_view code;
        std::string_view name;
        std::string_view serial_prefix;
    };

    // X1 has no serial prefix here, so its code cannot be derived from a serial.
    constexpr std::array<Model, 9> models { {
        { "BL-P001", "X1C", "00M" },
        { "BL-P002", "X1", "" },
        { "C11", "P1P", "01S" },
        { "C12", "P1S", "01P" },
        { "C13", "X1E", "03W" },
        { "N1", "A1 mini", "030" },
        { "N2S", "A1", "039" },
        { "O1D", "H2D", "094" },
        { "O1S", "H2S", "093" },
    } };

    // Holds names, not codes. An entry has to equal the name in the table above exactly, or the
    // capability stays false.
    constexpr std::array<std::string_view, 6> chamber_models { "X1C", "X1", "X1E", "P1S", "H2D", "H2S" };

}

std::string model_name(std::string_view code)
{
    for (auto const& model : models) {
        if (model.code == code)
            return std::string(model.name);
    }
    return std::string(code);
}

Capabilities model_capabilities(std::string_view code)
{
    // Goes through the name first, so a name works as well as a code: "C12" becomes "P1S", "P1S"
    // stays as it is, and both are found.
    auto name = model_name(code);
    return { .chamber = std::ranges::find(chamber_models, name) != chamber_models.end() };
}

std::optional<std::string> model_code_from_serial(std::string_view serial)
{
    if (serial.size() < 3)
        return std::nullopt;
    // Every prefix is ASCII, so a prefix that matches also ends a character.
    auto prefix = serial.substr(0, 3);
    for (auto const& model : models) {
        if (!model.serial_prefix.empty() && model.serial_prefix == prefix)
            return std::string(model.code);
    }
    return std::nullopt;
}

}
