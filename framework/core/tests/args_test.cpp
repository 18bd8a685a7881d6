/*
 * Checks how a command's arguments are read from its call: by key from a JSON object, whole from a
 * raw body, and as channels, records and managed state. The tests make a call on the fixture's
 * core and hand it straight to the readers, so neither the permission check nor a handler takes
 * part. Refusals are compared as whole strings, so a change of wording in a reader breaks these
 * tests.
 */
#include "framework/core/app_core.hpp"

#include "framework/core/args.hpp"

#include <gtest/gtest.h>

using namespace framework;

namespace {

struct Fixture {
    std::shared_ptr<AppCore> core = std::make_shared<AppCore>(Context {});
    std::vector<Reply> replies;

    // The callback holds a pointer to this fixture, and a call dropped unanswered still replies,
    // so declare the fixture before its calls and let it outlive them.
    Invoke call(std::string command, Invoke::Body body, Headers headers = {})
    {
        return Invoke(core->handle(), std::move(command), std::move(body), std::move(headers),
            { "main", "main" }, std::nullopt, [this](Reply reply) { replies.push_back(std::move(reply)); });
    }
};

std::string invalid(std::string key, std::string command, std::string message)
{
    return "invalid args `" + key + "` for command `" + command + "`: " + message;
}

}

TEST(Args, ReadersTakeTheirKindOrNameTheKey)
{
    Fixture f;
    auto body = Json::parse(R"({"name":"a","size":5,"neg":-1,"frac":1.5,"flag":true,"none":null,"str":"7"})");
    auto c = f.call("stage_gcode_open", body);
    EXPECT_EQ(args::text(c, "name").value(), "a");
    EXPECT_EQ(args::u64(c, "size").value(), 5u);
    EXPECT_EQ(args::boolean(c, "flag").value(), true);
    // To the optional reader a null and an absent key are the same: no value, and no error.
    EXPECT_EQ(args::optional_text(c, "none").value(), std::nullopt);
    EXPECT_EQ(args::optional_text(c, "absent").value(), std::nullopt);
    EXPECT_EQ(args::optional_text(c, "name").value(), "a");

    struct Case {
        Result<std::uint64_t> result;
        std::string error;
    };
    // The wording tells the causes apart. -1 is an integer outside the range, hence "invalid
    // value", while 1.5 and "7" are of the wrong type and are not converted. `none` is present but
    // null, so it is refused for its type; `missing` is refused as a key that is not there.
    Case cases[] = {
        { args::u64(c, "str"), invalid("str", "stage_gcode_open", "invalid type: string, expected u64") },
        { args::u64(c, "neg"),
            invalid("neg", "stage_gcode_open", "invalid value: integer `-1`, expected u64") },
        { args::u64(c, "frac"),
            invalid("frac", "stage_gcode_open", "invalid type: floating point `1.5`, expected u64") },
        { args::u64(c, "missing"),
            invalid("missing", "stage_gcode_open", "command stage_gcode_open missing required key missing") },
        { args::u64(c, "none"), invalid("none", "stage_gcode_open", "invalid type: null, expected u64") },
    };
    for (auto const& [result, error] : cases) {
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), error);
    }
    EXPECT_EQ(args::text(c, "size").error(),
        invalid("size", "stage_gcode_open", "invalid type: integer `5`, expected a string"));
    EXPECT_EQ(args::boolean(c, "name").error(),
        invalid("name", "stage_gcode_open", "invalid type: string, expected a boolean"));
}

TEST(Args, JsonKeysOnABytesCallAreRefused)
{
    Fixture f;
    // A bytes body has no keys to look in, so even the optional reader answers with an error here
    // instead of no value.
    auto c = f.call("printer_fetch_read", Bytes { 1, 2 });
    auto expected = invalid("id", "printer_fetch_read",
        "command printer_fetch_read expected a value for key id but the IPC call used a bytes payload");
    EXPECT_EQ(args::text(c, "id").error(), expected);
    EXPECT_EQ(args::optional_text(c, "id").error(), expected);
}

TEST(Args, RawRequestTakesBytesOrAJsonArrayOfBytes)
{
    Fixture f;
    Headers headers;
    headers.append("Gcode-Stage-Id", "s1");
    auto raw = f.call("stage_gcode_chunk", Bytes { 9, 8, 7 }, headers);
    auto taken = args::raw(raw).value();
    EXPECT_EQ(taken.body, (Bytes { 9, 8, 7 }));
    // Header names match whatever their case: the name was added with capitals.
    EXPECT_EQ(taken.headers.get("gcode-stage-id"), "s1");

    // A JSON array serves as a raw body when its elements fit a byte: 255 is taken, 256 refused.
    // There is no argument name to report, so the error names `body`.
    auto array = f.call("printer_fetch", Json::parse("[0, 255, 16]"));
    EXPECT_EQ(args::raw(array).value().body, (Bytes { 0, 255, 16 }));
    auto bad = f.call("printer_fetch", Json::parse("[0, 256]"));
    EXPECT_EQ(
        args::raw(bad).error(), invalid("body", "printer_fetch", "invalid type: integer `256`, expected u8"));
}

TEST(Args, ChannelRecordAndState)
{
    Fixture f;
    auto c = f.call("printer_upload_open",
        Json::parse(
            R"({"progress":"__CHANNEL__:12","bad":"__CHANNEL__:x","upload":{"n":3},"wrong":{"n":"3"}})"));
    EXPECT_EQ(args::channel(c, "progress").value().id(), 12u);
    EXPECT_EQ(args::channel(c, "bad").error(),
        invalid("bad", "printer_upload_open",
            "invalid channel value, expected a string in the `__CHANNEL__:ID` format"));

    struct Upload {
        int n;
    };
    // The error text returned here becomes the message after the usual prefix naming key and
    // command.
    auto read = [](Json const& json) -> Result<Upload> {
        if (!json.contains("n") || !json["n"].is_number_integer())
            return std::unexpected("missing field `n`");
        return Upload { json["n"].get<int>() };
    };
    EXPECT_EQ(args::record<Upload>(c, "upload", read).value().n, 3);
    EXPECT_EQ(args::record<Upload>(c, "wrong", read).error(),
        invalid("wrong", "printer_upload_open", "missing field `n`"));
    using Counts = std::map<std::string, int>;
    // With no reader given, the JSON library's own conversion fills the map, and its type error
    // becomes the message.
    EXPECT_EQ(args::record<Counts>(c, "wrong").error(),
        invalid("wrong", "printer_upload_open", "type must be number, but is string"));

    struct Store { };
    EXPECT_EQ(args::state<Store>(c, "store").error(),
        "state not managed for field `store` on command `printer_upload_open`. You must call `.manage()` "
        "before using "
        "this command");
    // State is found by its type; "store" only names the field in the error. A second object of
    // the same type does not replace the first.
    auto first = std::make_shared<Store>();
    f.core->handle().manage(first);
    f.core->handle().manage(std::make_shared<Store>());
    EXPECT_EQ(args::state<Store>(c, "store").value(), first);
}
