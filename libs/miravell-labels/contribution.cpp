/*
 * Turns one annotation into a JSON document, or answers the first failure as text. Consent is
 * tested first, then the review's rules, then the source identity while its key is made, so a
 * document is returned only when all three hold.
 */
#include "libs/miravell-labels/contribution.hpp"

#include "framework/core/result.hpp"

namespace miravell_labels {

// `Json` keeps object members sorted by key, which is the document's order.
Read<Json> contribution(Annotation const& annotation, bool consent)
{
    if (!consent)
        return std::unexpected("Explicit permission to share this recording is required");
    TRY(annotation.review.validate());
    Json document = Json::object();
    document["schema"] = "miravell.contribution.v1";
    document["status"] = "pending_review";
    document["timebase"] = "video_seconds";
    document["pointBasis"] = "video_frame_fraction_top_left";
    document["recordingKey"] = TRY(annotation.source.key());
    document["sourceKind"] = annotation.source.kind;
    // Null when there is no hash, which `Source::key` permits for kinds other than `file`.
    document["mediaSha256"] = annotation.source.sha256 ? Json(*annotation.source.sha256) : Json();
    document["requiresMediaVerification"] = true;
    document["revision"] = annotation.revision;
    // `to_json` keeps insertion order; parsing its text again into `Json` sorts the members at
    // every depth.
    document["annotation"] = Json::parse(annotation.review.to_json().dump());
    document["consent"] = Json { { "version", "1" },
        { "scope", "selected recording and annotation for MiraVell model training" }, { "affirmed", true } };
    document["instructions"]
        = "Attach the matching video. Verify its hash and time mapping before dataset admission. Split "
          "train/eval by recording and printer, not neighboring frames.";
    return document;
}

}
