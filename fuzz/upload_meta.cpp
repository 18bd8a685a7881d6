// How an upload's metadata is read from the page's JSON. A value that reads
// must read the same again from its object form and from its array form of
// seven values; anything else must be refused with an error, never a crash.
#include "fuzz/driver.hpp"

#include "src/printer_http/upload.hpp"

namespace {

using kelvora::fuzz::Finding;
using kelvora::fuzz::printable;
using kelvora::printer_http::UploadMeta;

// Absent text becomes null, while empty text stays an empty string, so the two remain distinct and
// the array form keeps its seven positions.
nlohmann::json optional_text(std::optional<std::string> const& text)
{
    return text ? nlohmann::json(*text) : nlohmann::json();
}

// A member added to UploadMeta must be added here and to both forms in check, or a difference in
// it goes unnoticed.
bool same(UploadMeta const& a, UploadMeta const& b)
{
    return a.id == b.id && a.url == b.url && a.fields == b.fields && a.file_name == b.file_name
        && a.size == b.size && a.auth_token == b.auth_token && a.api_key == b.api_key;
}

std::optional<Finding> check(std::string_view input)
{
    // With exceptions turned off, malformed text gives a discarded value, which ends the check
    // without a finding.
    auto json = nlohmann::json::parse(input, nullptr, false);
    if (json.is_discarded())
        return std::nullopt;
    auto meta = UploadMeta::from_json(json);
    if (!meta)
        return std::nullopt;
    // Starting from an explicit array makes an upload without fields [] and not null; each name
    // and value is then appended as a two-element array.
    auto fields = nlohmann::json::array();
    for (auto const& [name, value] : meta->fields)
        fields.push_back({ name, value });
    // Values here are known by position alone, so their order is part of the format.
    auto array = nlohmann::json::array({ meta->id, meta->url, fields, meta->file_name, meta->size,
        optional_text(meta->auth_token), optional_text(meta->api_key) });
    nlohmann::json object { { "id", meta->id }, { "url", meta->url }, { "fields", fields },
        { "fileName", meta->file_name }, { "size", meta->size },
        { "authToken", optional_text(meta->auth_token) }, { "apiKey", optional_text(meta->api_key) } };
    for (auto const& form : { object, array }) {
        auto again = UploadMeta::from_json(form);
        // The reader's error is added only if the form was refused; if it was read but differs,
        // the detail is just the input.
        if (!again || !same(*meta, *again))
            return Finding { std::string("reads differently from its ")
                    + (form.is_array() ? "array" : "object") + " form",
                printable(input) + (again ? std::string() : " -> " + again.error()) };
    }
    return std::nullopt;
}

}

kelvora::fuzz::Target kelvora::fuzz::fuzz_target()
{
    // The two long numbers straddle the unsigned 64-bit limit: 18446744073709551615 is the largest
    // that fits, and the JSON library reads the next one as floating point.
    return { "upload_meta",
        { "{", "}", "[", "]", "\"", ",", ":", "null", "true", "false", "0", "-1", "1.5", "1e3",
            "18446744073709551615", "18446744073709551616", "\\u0000", "\\ud800", "\"id\"", "\"url\"",
            "\"fields\"", "\"fileName\"", "\"size\"", "\"authToken\"", "\"apiKey\"", "[\"a\",\"b\"]",
            "\"http://10.0.0.5/server/files/upload\"" },
        check };
}
