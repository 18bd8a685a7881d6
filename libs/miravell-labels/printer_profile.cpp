/*
 * Converts printer profiles to and from JSON and checks their limits. Reading tests only keys and
 * JSON types, so a value outside its range still loads; a caller that needs the limits kept must
 * call `validate` afterwards. The saved form wraps a profile with its schema and revision numbers
 * and hands the nested object to the profile's own functions.
 */
#include "libs/miravell-labels/printer_profile.hpp"

#include "framework/core/result.hpp"

#include <cmath>

namespace miravell_labels::printer_profile {

namespace {

    // Both ends are included: 0 and 100 pass, 100.1 and NaN do not.
    bool percent(double value) { return std::isfinite(value) && value >= 0 && value <= 100; }

}

Read<CameraPosition> CameraPosition::from_json(Json const& value)
{
    auto fields = TRY(Fields::open(value, "CameraPosition", { "xPercent", "yPercent" }));
    CameraPosition position;
    position.x_percent = TRY(fields.number("xPercent"));
    position.y_percent = TRY(fields.number("yPercent"));
    return position;
}

OrderedJson CameraPosition::to_json() const
{
    return OrderedJson { { "xPercent", x_percent }, { "yPercent", y_percent } };
}

std::expected<void, std::string> CameraPosition::validate() const
{
    if (!percent(x_percent) || !percent(y_percent))
        return std::unexpected("Invalid camera position");
    return {};
}

Read<PrinterProfile> PrinterProfile::from_json(Json const& value)
{
    auto fields = TRY(Fields::open(value, "PrinterProfile", { "printerModel", "camera", "cameraPosition" }));
    PrinterProfile profile;
    profile.printer_model = TRY(fields.text("printerModel"));
    profile.camera = TRY(fields.text("camera"));
    // Absent and null both leave the position empty, so the null that `to_json` writes reads back
    // as none. Anything else must be a full position object.
    if (auto const* position = fields.optional_value("cameraPosition"))
        profile.camera_position = TRY(CameraPosition::from_json(*position));
    return profile;
}

OrderedJson PrinterProfile::to_json() const
{
    OrderedJson json { { "printerModel", printer_model }, { "camera", camera } };
    json["cameraPosition"] = camera_position ? camera_position->to_json() : OrderedJson();
    return json;
}

std::expected<void, std::string> PrinterProfile::validate() const
{
    // `size` counts bytes, so text with multi-byte UTF-8 characters reaches the limit with fewer
    // characters. Empty strings pass.
    if (printer_model.size() > 256 || camera.size() > 512)
        return std::unexpected("Invalid printer profile");
    if (camera_position)
        return camera_position->validate();
    return {};
}

Read<SavedPrinterProfile> SavedPrinterProfile::from_json(Json const& value)
{
    auto fields = TRY(Fields::open(value, "SavedPrinterProfile", { "schema", "profile", "revision" }));
    SavedPrinterProfile saved;
    saved.schema = TRY(fields.u32("schema"));
    // The inner `TRY` answers a missing `profile`, the outer one a fault inside it.
    saved.profile = TRY(PrinterProfile::from_json(*TRY(fields.value("profile"))));
    saved.revision = TRY(fields.u64("revision"));
    return saved;
}

OrderedJson SavedPrinterProfile::to_json() const
{
    return OrderedJson { { "schema", schema }, { "profile", profile.to_json() }, { "revision", revision } };
}

}
