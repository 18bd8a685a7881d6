// The records of recording reviews: the recording's identity (`Source`),
// the review with its defect intervals and frame marks, and one stored
// revision (`Annotation`). JSON forms both ways (keys in table order,
// absent optionals as the record's rule says) and the validators with their
// fixed failure texts.
// Thread: any.
#pragma once

#include "libs/miravell-labels/json_reader.hpp"
#include "libs/miravell-labels/printer_profile.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace miravell_labels {

using printer_profile::CameraPosition;

// SHA-256 of the bytes as 64 lower-case hexadecimal digits.
std::string digest(std::string_view bytes);

struct Source {
    std::string kind;
    std::string printer_id;
    std::string recording_id;
    std::string version;
    std::string title;
    std::optional<std::string> sha256;

    static Read<Source> from_json(Json const& value);
    // An absent hash is written as null.
    OrderedJson to_json() const;
    // The recording key after the identity's limits are checked, else
    // "Invalid recording identity".
    Read<std::string> key() const;
};

struct DefectPoint {
    double time {};
    double x {};
    double y {};

    static Read<DefectPoint> from_json(Json const& value);
    OrderedJson to_json() const;
    // "Invalid defect point"
    std::expected<void, std::string> validate(double start, double end) const;
};

struct Defect {
    double start {};
    double end {};
    std::string kind;
    std::optional<DefectPoint> point;

    static Read<Defect> from_json(Json const& value);
    // An absent point is left out.
    OrderedJson to_json() const;
};

struct Review {
    std::string verdict;
    double duration {};
    std::vector<Defect> defects;
    std::string note;
    std::string printer_model;
    std::string material;
    std::string camera;
    std::optional<CameraPosition> camera_position;

    static Read<Review> from_json(Json const& value);
    // An absent camera position is left out.
    OrderedJson to_json() const;
    // "Invalid annotation", "Invalid camera position", "Invalid defect
    // interval", "Invalid defect point": the first failed rule.
    std::expected<void, std::string> validate() const;
};

struct Annotation {
    std::uint32_t schema { 1 };
    Source source;
    Review review;
    std::uint64_t revision {};
    std::uint64_t updated_ms {};

    // Keys it does not have are skipped (only at its own level).
    static Read<Annotation> from_json(Json const& value);
    OrderedJson to_json() const;
};

}
