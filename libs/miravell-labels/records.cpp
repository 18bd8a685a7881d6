/*
 * Holds the JSON forms, the limits and the identity key of recording reviews. Reading goes from
 * the annotation down through source, review, defects and points, and stops at the first member
 * that is missing or has the wrong type. Values are not judged there: `Review::validate` checks
 * the labels and passes each defect's interval down to its point, while `Source::key` checks the
 * identity before it hashes it.
 */
#include "libs/miravell-labels/records.hpp"

#include "framework/core/result.hpp"
#include "libs/common/text/text.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace miravell_labels {

namespace {

    // Compared exactly, case included. `Review::validate` also ties "defect" to the defect list.
    constexpr std::array<std::string_view, 4> kVerdicts { "clean", "defect", "exclude", "uncertain" };
    constexpr std::array<std::string_view, 7> kDefectKinds { "blob", "other", "adhesion", "spaghetti",
        "stringing", "layer_shift", "under_extrusion" };
    // "file" is special in `Source::key`: it needs a hash but no printer.
    constexpr std::array<std::string_view, 3> kSourceKinds { "file", "moonraker", "quorvane" };
    constexpr double kMaxDuration = 604800;
    // Slack for comparing times, in the unit of `duration`, so that a small rounding difference at
    // an interval's edge is not refused.
    constexpr double kTolerance = 0.001;

    template <std::size_t N> bool one_of(std::array<std::string_view, N> const& set, std::string_view value)
    {
        return std::ranges::find(set, value) != set.end();
    }

    bool is_hex_hash(std::string_view text)
    {
        return text.size() == 64 && std::ranges::all_of(text, [](char c) {
            return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        });
    }

    // NaN fails both comparisons, so it is refused without a test of its own.
    bool fraction(double value) { return value >= 0 && value <= 1; }

}

std::string digest(std::string_view bytes)
{
    std::array<unsigned char, EVP_MAX_MD_SIZE> hash {};
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), hash.data(), &length, EVP_sha256(), nullptr);
    // SHA-256 sets `length` to 32, so only that part of the larger buffer is turned into text.
    return kelvora::text::hex(std::span(hash.data(), length));
}

Read<Source> Source::from_json(Json const& value)
{
    auto fields = TRY(
        Fields::open(value, "Source", { "kind", "printerId", "recordingId", "version", "title", "sha256" }));
    Source source;
    source.kind = TRY(fields.text("kind"));
    source.printer_id = TRY(fields.text("printerId"));
    source.recording_id = TRY(fields.text("recordingId"));
    source.version = TRY(fields.text("version"));
    source.title = TRY(fields.text("title"));
    source.sha256 = TRY(fields.optional_text("sha256"));
    return source;
}

OrderedJson Source::to_json() const
{
    OrderedJson json { { "kind", kind }, { "printerId", printer_id }, { "recordingId", recording_id },
        { "version", version }, { "title", title } };
    json["sha256"] = sha256 ? OrderedJson(*sha256) : OrderedJson();
    return json;
}

Read<std::string> Source::key() const
{
    // A recording id is required for each kind. A `file` must have a hash and may lack a printer
    // id; the other kinds need a printer id and may lack a hash, but one that is given must be 64
    // hexadecimal digits. Sizes are in bytes.
    bool valid = one_of(kSourceKinds, kind) && !recording_id.empty() && recording_id.size() <= 2048
        && printer_id.size() <= 512 && title.size() <= 2048 && version.size() <= 128
        && (kind == "file" || !printer_id.empty()) && (!sha256 || is_hex_hash(*sha256))
        && (kind != "file" || sha256);
    if (!valid)
        return std::unexpected("Invalid recording identity");
    // A file is identified by its content, so a new title or recording id leaves its key
    // unchanged. The other kinds use printer, recording and version, and their hash has no
    // influence. The JSON array keeps the parts apart: "a","bc" and "ab","c" give different text.
    // Changing the order or the parts would change the keys of known recordings.
    auto parts = kind == "file" ? OrderedJson::array({ kind, *sha256 })
                                : OrderedJson::array({ kind, printer_id, recording_id, version });
    return digest(compact(parts));
}

Read<DefectPoint> DefectPoint::from_json(Json const& value)
{
    auto fields = TRY(Fields::open(value, "DefectPoint", { "time", "x", "y" }));
    DefectPoint point;
    point.time = TRY(fields.number("time"));
    point.x = TRY(fields.number("x"));
    point.y = TRY(fields.number("y"));
    return point;
}

OrderedJson DefectPoint::to_json() const { return OrderedJson { { "time", time }, { "x", x }, { "y", y } }; }

std::expected<void, std::string> DefectPoint::validate(double start, double end) const
{
    // The time may lie slightly outside the interval: for 2 to 5, a time of 5.0005 passes and
    // 5.002 fails. The negated comparisons also refuse a NaN bound.
    if (!std::isfinite(time) || !(time >= start - kTolerance) || !(time <= end + kTolerance) || !fraction(x)
        || !fraction(y))
        return std::unexpected("Invalid defect point");
    return {};
}

Read<Defect> Defect::from_json(Json const& value)
{
    auto fields = TRY(Fields::open(value, "Defect", { "start", "end", "kind", "point" }));
    Defect defect;
    defect.start = TRY(fields.number("start"));
    defect.end = TRY(fields.number("end"));
    defect.kind = TRY(fields.text("kind"));
    // Null counts as no point, just like an absent key.
    if (auto const* point = fields.optional_value("point"))
        defect.point = TRY(DefectPoint::from_json(*point));
    return defect;
}

OrderedJson Defect::to_json() const
{
    OrderedJson json { { "start", start }, { "end", end }, { "kind", kind } };
    if (point)
        json["point"] = point->to_json();
    return json;
}

Read<Review> Review::from_json(Json const& value)
{
    auto fields = TRY(Fields::open(value, "Review",
        { "verdict", "duration", "defects", "note", "printerModel", "material", "camera",
            "cameraPosition" }));
    Review review;
    review.verdict = TRY(fields.text("verdict"));
    review.duration = TRY(fields.number("duration"));
    auto const* defects = TRY(fields.value("defects"));
    // The key must be there even when there are no defects; an empty array is accepted. This test
    // comes before the loop because iterating over an object would visit its member values.
    if (!defects->is_array())
        return std::unexpected("invalid type: expected a sequence for `defects` in Review");
    for (auto const& defect : *defects)
        review.defects.push_back(TRY(Defect::from_json(defect)));
    review.note = TRY(fields.text("note"));
    review.printer_model = TRY(fields.text("printerModel"));
    review.material = TRY(fields.text("material"));
    review.camera = TRY(fields.text("camera"));
    if (auto const* position = fields.optional_value("cameraPosition"))
        review.camera_position = TRY(CameraPosition::from_json(*position));
    return review;
}

OrderedJson Review::to_json() const
{
    auto list = OrderedJson::array();
    for (auto const& defect : defects)
        list.push_back(defect.to_json());
    OrderedJson json { { "verdict", verdict }, { "duration", duration }, { "defects", std::move(list) },
        { "note", note }, { "printerModel", printer_model }, { "material", material }, { "camera", camera } };
    if (camera_position)
        json["cameraPosition"] = camera_position->to_json();
    return json;
}

std::expected<void, std::string> Review::validate() const
{
    auto invalid = [] { return std::unexpected("Invalid annotation"); };
    if (!one_of(kVerdicts, verdict))
        return invalid();
    if (!std::isfinite(duration) || !(duration > 0) || duration > kMaxDuration)
        return invalid();
    if (note.size() > 8000 || printer_model.size() > 256 || material.size() > 256 || camera.size() > 512)
        return invalid();
    if (defects.size() > 200)
        return invalid();
    // Defects must be listed exactly when the verdict is "defect". That verdict with an empty list
    // gives true == true and fails; "clean" with one defect gives false == false and fails as
    // well.
    if (defects.empty() == (verdict == "defect"))
        return invalid();
    if (camera_position)
        TRY(camera_position->validate());
    // With a duration of 10, a defect may end as late as 10.001.
    double end_limit = duration + kTolerance;
    for (auto const& defect : defects) {
        // The start must lie strictly before the end, so an interval of zero length is refused.
        // Intervals are not compared with each other: overlap and order are left open.
        bool interval = std::isfinite(defect.start) && std::isfinite(defect.end) && defect.end <= end_limit
            && defect.start < defect.end && defect.start >= 0 && one_of(kDefectKinds, defect.kind);
        if (!interval)
            return std::unexpected("Invalid defect interval");
        // The point is measured against its own defect, not the whole recording. The interval has
        // passed by now, so both bounds are finite.
        if (defect.point)
            TRY(defect.point->validate(defect.start, defect.end));
    }
    return {};
}

Read<Annotation> Annotation::from_json(Json const& value)
{
    // The key list is empty because `Skip` never looks at it; under `Refuse` it would reject each
    // key. The five members read below are still required.
    auto fields = TRY(Fields::open(value, "Annotation", {}, Fields::Unknown::Skip));
    Annotation annotation;
    annotation.schema = TRY(fields.u32("schema"));
    annotation.source = TRY(Source::from_json(*TRY(fields.value("source"))));
    annotation.review = TRY(Review::from_json(*TRY(fields.value("review"))));
    annotation.revision = TRY(fields.u64("revision"));
    annotation.updated_ms = TRY(fields.u64("updatedMs"));
    return annotation;
}

OrderedJson Annotation::to_json() const
{
    // Written from the fields alone, so keys that were skipped while reading do not come back.
    return OrderedJson { { "schema", schema }, { "source", source.to_json() }, { "review", review.to_json() },
        { "revision", revision }, { "updatedMs", updated_ms } };
}

}
