// What the store remembers per printer: model, camera and where the camera
// is mounted, with the stored revision form. Plain values; the validators
// answer the fixed failure texts and change nothing.
// Thread: any.
#pragma once

#include "libs/miravell-labels/json_reader.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace miravell_labels::printer_profile {

struct CameraPosition {
    double x_percent {};
    double y_percent {};

    static Read<CameraPosition> from_json(Json const& value);
    OrderedJson to_json() const;
    // "Invalid camera position"
    std::expected<void, std::string> validate() const;
};

struct PrinterProfile {
    std::string printer_model;
    std::string camera;
    std::optional<CameraPosition> camera_position;

    static Read<PrinterProfile> from_json(Json const& value);
    // An absent camera position is written as null.
    OrderedJson to_json() const;
    // "Invalid printer profile", "Invalid camera position"
    std::expected<void, std::string> validate() const;
};

struct SavedPrinterProfile {
    std::uint32_t schema { 1 };
    PrinterProfile profile;
    std::uint64_t revision {};

    static Read<SavedPrinterProfile> from_json(Json const& value);
    OrderedJson to_json() const;
};

}
