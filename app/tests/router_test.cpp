/*
 * Tests how a router finds a command by name, reads its arguments from the call's body and turns
 * the handler's result or failure into a reply. The fixture owns an app and sends calls through
 * its handle, waiting for each answer. One shared table of small commands serves the naming, value
 * and failure tests; the concurrency test builds its own router, and the last test uses the
 * application's table.
 */
#include "app/router.hpp"
#include "testing/support/harness.hpp"

#include "config/hosts/hosts.hpp"

#include <gtest/gtest.h>

#include <future>

using namespace kelvora::router;
using framework::Json;
using framework::Reply;
namespace testing_ = framework::testing;

namespace {

struct Shape {
    std::string name;
    std::uint64_t sides { 0 };
};

// Found by the JSON library through argument-dependent lookup. at() throws on a missing key, so {
// "name": "cube" } without "sides" is rejected instead of keeping the default 0; the failing
// "record" case relies on this.
void from_json(Json const& json, Shape& shape)
{
    json.at("name").get_to(shape.name);
    json.at("sides").get_to(shape.sides);
}

// Empty because only its presence as managed state matters to the "state" command.
struct Registered { };

// GoogleTest constructs a new fixture for each test, so the Registered object managed in one test
// is absent in the others. The "state not managed" case depends on that.
class RouterTest : public ::testing::Test {
protected:
    RouterTest()
        : m_app(testing_::build({}))
    {
    }

    // Sends one call and takes its answer before returning, which keeps the captured router
    // reference valid. A command that waits for something the caller does later would block here.
    Reply call(Router const& router, std::string command, framework::Invoke::Body body,
        framework::Headers headers = {})
    {
        auto future = testing_::call(
            m_app.handle(), [&](framework::Invoke& call) { return router.route(call); }, std::move(command),
            std::move(body), std::nullopt, std::move(headers));
        return testing_::answer(future);
    }

    framework::App m_app;
};

// One command per argument kind; each answers what it was given.
Router const& kinds_router()
{
    // Built on first use and shared by the tests. The handlers capture nothing, so no state passes
    // between tests through the table. The text in each argument kind is the key looked up in the
    // body, which may differ from the command's name: "u64" reads "size".
    static Router const router({
        sync(
            "text", [](std::string value) { return value; }, Text { "value" }),
        sync(
            "u64", [](std::uint64_t value) { return value; }, U64 { "size" }),
        sync(
            "boolean", [](bool value) { return value; }, Boolean { "consent" }),
        sync(
            "optional_text", [](std::optional<std::string> value) { return value; }, OptionalText { "name" }),
        sync(
            "record", [](Shape shape) { return shape.name + ":" + std::to_string(shape.sides); },
            Record<Shape> { "shape" }),
        sync(
            "raw",
            [](framework::args::RawRequest raw) {
                // The JSON body [1, 2] reports size 2, not the 6 characters of its text; an absent
                // header becomes an empty id.
                return Json { { "size", raw.body.size() },
                    { "id", raw.headers.get("gcode-stage-id").value_or("") } };
            },
            Raw {}),
        sync(
            "state", [](std::shared_ptr<Registered>) { return true; }, State<Registered> { "registered" }),
        sync("bytes",
            []() -> framework::Result<framework::Bytes> {
                return framework::Bytes { 1, 2, 3 };
            }),
        sync("fails", []() -> framework::Result<void> { return std::unexpected("handler text"); }),
        sync(
            "three", [](Shape, Shape, std::uint64_t) { return true; }, Record<Shape> { "source" },
            Record<Shape> { "review" }, U64 { "expectedRevision" }),
        task(
            "task_u64", [](std::uint64_t value) { return value; }, U64 { "size" }),
    });
    return router;
}

// The name is appended in mixed case while the "raw" command asks for it in lower case, so the
// "abc" check also covers case-insensitive lookup.
framework::Headers stage_id(char const* id)
{
    framework::Headers headers;
    headers.append("Gcode-Stage-Id", id);
    return headers;
}

}

TEST_F(RouterTest, UnknownNamesAreNotHandled)
{
    // Each name differs from "text" by case, by a space at one end, or entirely; the match has to
    // be exact.
    for (auto const* name : { "nope", "TEXT", "Text", "text ", " text" })
        EXPECT_EQ(call(kinds_router(), name, Json::object()).error, "unhandled") << name;
}

TEST_F(RouterTest, EveryKindTakesItsValue)
{
    struct Case {
        char const* command;
        Json args;
        Json expected;
    };
    // 18446744073709551615 is 2^64 - 1, which would not survive a detour through a signed integer
    // or a double. For the optional text, a missing key and an explicit null both come back as
    // null.
    Case const cases[] = {
        { "text", { { "value", "hi" } }, "hi" },
        { "u64", { { "size", 18446744073709551615ull } }, 18446744073709551615ull },
        { "boolean", { { "consent", false } }, false },
        { "optional_text", Json::object(), nullptr },
        { "optional_text", { { "name", nullptr } }, nullptr },
        { "optional_text", { { "name", "Ender" } }, "Ender" },
        { "record", { { "shape", { { "name", "cube" }, { "sides", 6 } } } }, "cube:6" },
        { "raw", Json::parse("[1, 2]"), { { "size", 2 }, { "id", "" } } },
        { "task_u64", { { "size", 7 } }, 7 },
    };
    for (auto const& c : cases) {
        // Through text, as a page's body arrives (whole numbers then read as unsigned).
        auto reply = call(kinds_router(), c.command, Json::parse(c.args.dump()));
        ASSERT_EQ(reply.kind, Reply::Kind::Json) << c.command << ": " << reply.error;
        EXPECT_EQ(reply.json, c.expected) << c.command;
    }

    auto raw = call(kinds_router(), "raw", framework::Bytes { 9, 8, 7, 6 }, stage_id("abc"));
    EXPECT_EQ(raw.json, (Json { { "size", 4 }, { "id", "abc" } }));

    // Must precede the call: without a managed Registered the command answers with an error.
    m_app.handle().manage(std::make_shared<Registered>());
    EXPECT_EQ(call(kinds_router(), "state", Json::object()).json, true);

    auto bytes = call(kinds_router(), "bytes", Json::object());
    EXPECT_EQ(bytes.kind, Reply::Kind::Bytes);
    EXPECT_EQ(bytes.bytes, (framework::Bytes { 1, 2, 3 }));
    EXPECT_EQ(call(kinds_router(), "fails", Json::object()).error, "handler text");
}

TEST_F(RouterTest, ArgumentFailuresCarryTheFrameworkTexts)
{
    struct Case {
        char const* command;
        framework::Invoke::Body body;
        std::string error; // the whole text, or its beginning before the JSON reader's message
    };
    // All three arguments of "three" are bad, yet the error must name `source`: the first declared
    // argument that fails decides the text.
    Case const cases[] = {
        { "text", Json::object(),
            "invalid args `value` for command `text`: command text missing required key value" },
        { "u64", Json { { "size", "12" } }, "invalid args `size` for command `u64`: " },
        { "u64", Json { { "size", -1 } }, "invalid args `size` for command `u64`: " },
        { "u64", Json { { "size", 1.5 } }, "invalid args `size` for command `u64`: " },
        { "boolean", Json { { "consent", 1 } }, "invalid args `consent` for command `boolean`: " },
        { "optional_text", Json { { "name", 3 } }, "invalid args `name` for command `optional_text`: " },
        { "record", Json { { "shape", { { "name", "cube" } } } },
            "invalid args `shape` for command `record`: " },
        { "text", framework::Bytes { 1, 2 },
            "invalid args `value` for command `text`: command text expected a value for key value but the "
            "IPC call used a bytes payload" },
        { "state", Json::object(),
            "state not managed for field `registered` on command `state`. You must call `.manage()` before "
            "using this command" },
        { "three", Json { { "source", 1 }, { "review", 2 }, { "expectedRevision", "x" } },
            "invalid args `source` for command `three`: " },
        { "task_u64", Json::object(),
            "invalid args `size` for command `task_u64`: command task_u64 missing required key size" },
    };
    for (auto const& c : cases) {
        auto reply = call(kinds_router(), c.command, c.body);
        ASSERT_EQ(reply.kind, Reply::Kind::Error) << c.command;
        // Only the beginning is compared, because what follows may be the JSON reader's own
        // wording.
        EXPECT_TRUE(reply.error.starts_with(c.error)) << c.command << ": " << reply.error;
    }
}

TEST_F(RouterTest, SyncCommandIsAnsweredWhileATaskStillRuns)
{
    auto release = std::make_shared<std::promise<void>>();
    // A shared_future can be copied along with the handler that captures it, which a plain future
    // can't.
    auto released = release->get_future().share();
    Router router({
        task("slow",
            [released] {
                released.wait();
                return true;
            }),
        sync("quick", [] { return 1; }),
    });
    // Sent without the fixture's call(), which would wait for an answer that can't come until
    // release is set further down. The router is captured by reference, so it has to outlive this
    // task.
    auto slow = testing_::call(
        m_app.handle(), [&](framework::Invoke& call) { return router.route(call); }, "slow", Json::object());
    EXPECT_EQ(call(router, "quick", Json::object()).json, 1);
    // The timeout shows the task was still pending after "quick" had been answered, so the two
    // really overlapped.
    EXPECT_EQ(slow.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    // Has to come before the answer is read, or both the handler and the test would wait forever.
    release->set_value();
    EXPECT_EQ(testing_::answer(slow).json, true);
}

TEST_F(RouterTest, ApplicationTableHasTheHostCommands)
{
    // Addresses and power state depend on the machine running the test, so only the JSON type is
    // checked.
    auto addresses = call(application_router(), "local_ipv4_addresses", Json::object());
    EXPECT_TRUE(addresses.json.is_array()) << addresses.error;
    auto battery = call(application_router(), "power_on_battery", Json::object());
    EXPECT_TRUE(battery.json.is_boolean()) << battery.error;
    EXPECT_EQ(call(application_router(), "Power_on_battery", Json::object()).error, "unhandled");
    auto hosts = call(application_router(), "app_hosts", Json::object());
    EXPECT_EQ(hosts.json,
        (Json { { "hub", kelvora::config::hosts().hub_api }, { "id", kelvora::config::hosts().sign_in } }))
        << hosts.error;
}
