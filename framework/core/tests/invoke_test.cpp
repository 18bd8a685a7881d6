/*
 * Checks the path of a command from an incoming request to its reply: the body is read, the
 * authority decides, a plugin or the application handler takes the call, and the reply is mapped
 * to HTTP. The harness supplies an authority and sends requests through the core, collecting what
 * comes back. Other tests build calls directly, to show that a call replies exactly once whichever
 * thread answers it, and also when it is dropped. Those replies arrive from several threads and
 * share one locked list.
 */
#include "framework/core/app_core.hpp"

#include "framework/core/args.hpp"
#include "framework/core/task.hpp"

#include <future>
#include <gtest/gtest.h>
#include <thread>

using namespace framework;

namespace {

// An application core whose command check allows what `allowed` says.
struct Harness {
    std::shared_ptr<AppCore> core;
    std::vector<Reply> replies;

    explicit Harness(std::function<bool(std::string_view, bool)> allowed)
    {
        Context context;
        // The result has three meanings: an error refuses the command, a scope permits it and
        // travels with the call, and an empty optional permits it without a scope. Windows other
        // than "main" are refused whatever `allowed` says.
        context.authority = [allowed](std::string_view key, std::string_view window, std::string_view,
                                bool local) -> Result<std::optional<CommandScope>> {
            if (!allowed(key, local) || window != "main")
                return std::unexpected("Command " + std::string(key) + " not allowed by ACL");
            if (key == "plugin:scoped|get")
                return CommandScope { { Json { { "url", "https://x/**" } } }, {} };
            return std::nullopt;
        };
        core = std::make_shared<AppCore>(std::move(context));
    }

    // Sends one request and returns its reply. The reply must have arrived by the time
    // `handle_ipc` returns, so handlers used with this harness have to answer before returning.
    // Clearing the list first lets the size check catch both a missing and a second reply.
    Reply send(std::string command, std::string body = "{}", std::string origin = std::string(local_origin),
        std::string window = "main")
    {
        replies.clear();
        core->handle_ipc(
            IpcRequest {
                .command = std::move(command),
                .content_type = "application/json",
                .origin = std::move(origin),
                .headers = {},
                .body = Bytes(body.begin(), body.end()),
                .caller = { window, window },
            },
            [this](Reply reply) { replies.push_back(std::move(reply)); });
        EXPECT_EQ(replies.size(), 1u);
        // The size check above does not stop the test, so an empty list must not reach `front()`.
        return replies.empty() ? Reply::of_error("no reply") : replies.front();
    }
};

class ScopedPlugin : public Plugin {
public:
    std::string_view name() const override { return "scoped"; }
    bool handle(Invoke& call) override
    {
        // `name()` is the part after the bar: `get` for `plugin:scoped|get`. Returning false
        // without answering leaves the core to reply that the command was not found.
        if (call.name() != "get")
            return false;
        call.resolve(call.scope() ? Json(call.scope()->allow) : Json(nullptr));
        return true;
    }
};

}

TEST(Ipc, CheckThenDispatchToPluginOrApplication)
{
    // Permits local origins only, and refuses one command by name even to them.
    Harness h([](std::string_view key, bool local) { return local && key != "plugin:window|set_title"; });
    h.core->plugins.push_back(std::make_unique<ScopedPlugin>());
    h.core->invoke_handler = [](Invoke& call) {
        if (call.command() != "ping")
            return false;
        call.resolve(call.json());
        return true;
    };

    struct Case {
        std::string command, body, origin, window;
        Reply::Kind kind;
        Json expected;
    };
    std::string local(local_origin);
    // Names match exactly, so a capital or a trailing space makes another command. `plugin:ping|x`
    // is not passed to the application's `ping`. No window plugin is registered, yet `set_title`
    // is answered as not allowed rather than not found: the check comes before the dispatch.
    Case cases[] = {
        { "ping", R"({"a":1})", local, "main", Reply::Kind::Json, Json::parse(R"({"a":1})") },
        { "Ping", "{}", local, "main", Reply::Kind::Error, "Command Ping not found" },
        { "ping ", "{}", local, "main", Reply::Kind::Error, "Command ping  not found" },
        { "plugin:scoped|get", "{}", local, "main", Reply::Kind::Json,
            Json::parse(R"([{"url":"https://x/**"}])") },
        { "plugin:scoped|other", "{}", local, "main", Reply::Kind::Error,
            "Command plugin:scoped|other not found" },
        { "plugin:ping|x", "{}", local, "main", Reply::Kind::Error, "Command plugin:ping|x not found" },
        { "plugin:window|set_title", "{}", local, "main", Reply::Kind::Error,
            "Command plugin:window|set_title not allowed by ACL" },
        { "ping", "{}", "https://evil.example", "main", Reply::Kind::Error,
            "Command ping not allowed by ACL" },
        { "ping", "{}", local, "other", Reply::Kind::Error, "Command ping not allowed by ACL" },
        { "ping", "{oops", local, "main", Reply::Kind::Error,
            "command ping has a body that is not valid JSON" },
    };
    for (auto const& c : cases) {
        auto reply = h.send(c.command, c.body, c.origin, c.window);
        EXPECT_EQ(reply.kind, c.kind) << c.command;
        // An error text is wrapped as a JSON string so that both kinds of reply compare with the
        // one `expected` field.
        EXPECT_EQ(reply.kind == Reply::Kind::Error ? Json(reply.error) : reply.json, c.expected) << c.command;
    }
}

TEST(Ipc, RefusesJsonNestedTooDeepBeforeBuildingIt)
{
    Harness h([](std::string_view, bool) { return true; });
    h.core->invoke_handler = [](Invoke& call) { return call.resolve(call.json()), true; };
    auto nested = [](std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); };
    // The key is the top-level member whose value goes too deep, however far down that happens, or
    // `body` when the top level is an array.
    auto too_deep = [](std::string key, std::string command) {
        return args::invalid_args(key, command, "JSON nested deeper than 256 levels");
    };

    struct Case {
        std::string command, body, error;
    };
    // The enclosing object counts as a level: `{"a":` with 256 arrays makes 257 and is refused, as
    // are 257 bare arrays. No HTTP plugin is registered here, yet its command gets the depth
    // error, so the refusal comes before dispatch.
    Case const cases[] = {
        { "plugin:http|fetch",
            R"({"clientConfig":{"url":"http://127.0.0.1:7125/","headers":)" + nested(1'000'000) + "}}",
            too_deep("clientConfig", "plugin:http|fetch") },
        { "printer_upload_open",
            R"({"progress":"__CHANNEL__:1","upload":{"id":"u","extra":)" + nested(1'000'000) + "}}",
            too_deep("upload", "printer_upload_open") },
        { "printer_fetch", nested(400'000), too_deep("body", "printer_fetch") },
        { "ping", R"({"a":)" + nested(256) + "}", too_deep("a", "ping") },
        { "ping", nested(257), too_deep("body", "ping") },
        { "ping", R"({"a":)" + std::string(300, '['), too_deep("a", "ping") }, // refused before the text ends
    };
    for (auto const& c : cases)
        EXPECT_EQ(h.send(c.command, c.body).error, c.error) << c.command;

    // Exactly at the limit: the top-level object is the first level.
    auto at_limit = R"({"a":)" + nested(255) + "}";
    auto reply = h.send("ping", at_limit);
    ASSERT_EQ(reply.kind, Reply::Kind::Json) << reply.error;
    EXPECT_EQ(reply.json.dump(), at_limit);
    // With no object around them, all 256 levels may be arrays.
    EXPECT_EQ(h.send("ping", nested(256)).json.dump(), nested(256));
}

TEST(Ipc, ContextWithoutAuthorityPermitsNothing)
{
    auto core = std::make_shared<AppCore>(Context {});
    // This handler would answer anything, so the error below can only come from the check, which
    // refuses even a local request from the main window when no authority is set.
    core->invoke_handler = [](Invoke& call) { return call.resolve(true), true; };
    std::vector<Reply> replies;
    core->handle_ipc(IpcRequest { .command = "ping",
                         .content_type = "application/json",
                         .origin = std::string(local_origin),
                         .headers = {},
                         .body = {},
                         .caller = { "main", "main" } },
        [&](Reply reply) { replies.push_back(std::move(reply)); });
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].error, "Command ping not allowed by ACL");
}

TEST(Invoke, AnswersExactlyOnceFromAnyThreadAndWhenDropped)
{
    auto core = std::make_shared<AppCore>(Context {});
    std::mutex mutex;
    std::vector<Reply> replies;
    // Replies come from the test's thread, the thread started below and the runtime, so the list
    // is locked.
    auto sink = [&](Reply reply) {
        std::lock_guard lock(mutex);
        replies.push_back(std::move(reply));
    };
    {
        // Each call is finished in a block of its own, which fixes the order of the first two
        // replies checked at the end. Here the empty optional becomes JSON null, and the later
        // `reject` must add nothing.
        Invoke call(core->handle(), "a", Json::object(), {}, {}, std::nullopt, sink);
        std::thread([call = std::move(call)]() mutable {
            call.answer(Result<std::optional<int>> {});
            call.reject("late");
        }).join();
    }
    {
        // Never answered: the end of the block destroys the call, and that sends the error reply.
        Invoke dropped(core->handle(), "plugin:x|y", Json::object(), {}, {}, std::nullopt, sink);
    }
    {
        Invoke call(core->handle(), "c", Json::object(), {}, {}, std::nullopt, sink);
        std::promise<void> done;
        spawn_command(std::move(call), [&](Invoke&) -> Task<Result<Bytes>> {
            auto make = [] { return Bytes { 1, 2, 3 }; };
            auto bytes = co_await blocking(std::move(make));
            done.set_value();
            co_return bytes;
        });
        // `done` is set inside the coroutine, before its result has been turned into an answer, so
        // the third reply may still be on its way. The loop therefore looks for it every 5 ms, for
        // up to 60 seconds, releasing the lock while it sleeps so that the sink can add the reply.
        done.get_future().wait();
        for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
             std::chrono::steady_clock::now() < deadline;) {
            {
                std::lock_guard lock(mutex);
                if (replies.size() == 3)
                    break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    std::lock_guard lock(mutex);
    ASSERT_EQ(replies.size(), 3u);
    EXPECT_EQ(replies[0].kind, Reply::Kind::Json);
    EXPECT_TRUE(replies[0].json.is_null());
    EXPECT_EQ(replies[1].error, "command plugin:x|y ended without an answer");
    EXPECT_EQ(replies[2].kind, Reply::Kind::Bytes);
    EXPECT_EQ(replies[2].bytes, (Bytes { 1, 2, 3 }));
}

TEST(Invoke, RepliesMapToHttp)
{
    EXPECT_EQ(to_http(Reply::of_json({ 1, 2 })).status, 200);
    EXPECT_EQ(to_http(Reply::of_bytes({ 7 })).content_type, "application/octet-stream");
    // An error is sent as status 400 with its text as a JSON string, so the quotes are part of the
    // body.
    auto error = to_http(Reply::of_error("Command x not found"));
    EXPECT_EQ(error.status, 400);
    EXPECT_EQ(std::string(error.body.begin(), error.body.end()), "\"Command x not found\"");
    // Written JSON keeps its member order.
    auto text = to_http(Reply::of_json_text(R"({"slug":"a","name":"b"})"));
    EXPECT_EQ(text.content_type, "application/json");
    EXPECT_EQ(std::string(text.body.begin(), text.body.end()), R"({"slug":"a","name":"b"})");
}
