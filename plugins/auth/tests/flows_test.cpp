// The sign-in flows against the identity-provider fake (testing/peers/idp):
// stage scripts, MFA, registration, provider faults, the refresh gate and
// the session commands across restarts.
#include "plugins/auth/commands.hpp"
#include "plugins/auth/enrollment.hpp"
#include "plugins/auth/flow_executor.hpp"
#include "plugins/auth/oidc.hpp"

#include "libs/common/secret_store/secret_store.hpp"

#include "testing/peers/http_server.hpp"
#include "testing/peers/idp/idp_fake.hpp"
#include "testing/peers/runtime.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace kelvora::auth;
using framework::Json;
using nlohmann::json;

namespace {

constexpr char kClientId[] = "Qm7TzRw2Lp9XcVb4Nh6Kd8Fs3Jy5Gt1Ua0Ee2Oxz";

// One fake serves the whole process, so its state can outlast a single test. The tests that count
// requests therefore compare with a count taken beforehand, or look for a password that one test
// alone uses.
kelvora::testing::IdpFake& fake()
{
    static kelvora::testing::IdpFake instance;
    return instance;
}

// The keychains of this suite share one key, so a second Keychain over the same folder can open
// what the first one sealed.
kelvora::secret_store::SecretStore const& sealing()
{
    static kelvora::secret_store::SecretStore const store(kelvora::secret_store::Key { 1 });
    return store;
}

// Flattens success and failure into one text, so that a single comparison covers both the status
// JSON and the error message.
std::string text_of(AuthResult<AuthStatus> const& status)
{
    if (!status)
        return status.error().display();
    return to_json(*status).dump();
}

// Gives each test its own token folder, keychain and runtime over the shared fake. The members are
// built in the order they are declared, so `folder` has to stand before `keys`, which takes it.
struct Flows : ::testing::Test {
    // The process id keeps parallel test processes apart, and the counter keeps the tests of one
    // process apart.
    fs::path folder = fs::temp_directory_path()
        / ("auth-flows-" + std::to_string(::getpid()) + "-" + std::to_string(next()++));
    keychain::Keychain keys { folder, sealing() };
    kelvora::testing::Runtime runtime;

    static int& next()
    {
        static int n = 0;
        return n;
    }

    // Faults and settings are put back here because a test may leave its own behind in the shared
    // fake. The provider is set again for the same reason: some tests point it elsewhere.
    void SetUp() override
    {
        fs::create_directories(folder);
        use_provider({ fake().origin, kClientId, fake().ca_file });
        fake().post("/faults", json::object());
        fake().post("/settings",
            { { "rotateRefresh", true }, { "enrollmentEmailStage", false }, { "accessTtlSeconds", 3600 } });
    }
    void TearDown() override { fs::remove_all(folder); }

    static void add_user(json user) { fake().post("/users", user); }

    // The caller owns the slot, so a login that stops at the MFA stage can be continued by mfa()
    // with the same slot.
    AuthResult<AuthStatus> login(
        std::string const& username, std::string const& password, flow_executor::FlowSlot& slot)
    {
        return runtime.run(flow_executor::start_login(username, password, slot, keys));
    }
    AuthResult<AuthStatus> mfa(std::string const& code, flow_executor::FlowSlot& slot)
    {
        return runtime.run(flow_executor::submit_mfa(code, slot, keys));
    }

    // A registration's records and its commands.
    enrollment::EnrollmentState pending;
    // start() leaves an entry here, next to the registration in `pending`; submit() is not given
    // it.
    social::SocialSlot pending_social;
    AuthResult<enrollment::Outcome> start()
    {
        return runtime.run(enrollment::start(pending, pending_social, keys));
    }
    AuthResult<enrollment::Outcome> submit(Json const& data)
    {
        return runtime.run(enrollment::submit(pending, data, keys));
    }
};

// Like text_of, for registrations: the step as JSON, or the error message.
std::string step(AuthResult<enrollment::Outcome> const& outcome)
{
    return outcome ? enrollment::to_json(outcome->step).dump() : outcome.error().display();
}

// Stops right before the value of preferred_username, so the caller appends it. For Bob, adding
// "null}" closes the object, and adding a quoted name does the same for a user who has one.
std::string signed_in(std::string const& email, std::string const& name)
{
    return R"("userInfo":{"email":")" + email + R"(","name":")" + name + R"(","preferred_username":)";
}

}

// Runs the login through different stage layouts and compares a part of the answer's text. Ann
// sets a preferred username and Bob and Cid do not, which is why their answers end in null.
TEST_F(Flows, StageScripts)
{
    add_user({ { "username", "ann" }, { "password", "pw-ann" }, { "email", "ann@x" }, { "name", "Ann" },
        { "preferredUsername", "ann" } });
    add_user({ { "username", "bob" }, { "password", "pw-bob" }, { "email", "bob@x" }, { "name", "Bob" },
        { "passwordStage", true } });
    add_user({ { "username", "cid" }, { "password", "pw-cid" }, { "email", "cid@x" }, { "name", "Cid" },
        { "consent", true } });
    struct Case {
        char const* username;
        char const* password;
        std::string outcome; // a part of the answer's text
    } const cases[] = {
        { "ann", "pw-ann", signed_in("ann@x", "Ann") + R"("ann"})" },
        { "bob", "pw-bob", signed_in("bob@x", "Bob") + "null}" },
        { "cid", "pw-cid", signed_in("cid@x", "Cid") + "null}" },
        { "ann", "wrong", "Login failed: Неверный логин или пароль." },
        { "nobody", "pw", "Login failed: Неверный логин или пароль." },
    };
    for (auto const& c : cases) {
        // A new slot for each case, so no half-finished flow reaches the next one.
        flow_executor::FlowSlot slot;
        auto status = login(c.username, c.password, slot);
        EXPECT_NE(text_of(status).find(c.outcome), std::string::npos)
            << c.username << ": " << text_of(status);
        // The token handed to the caller must be the one stored. The failing cases skip this
        // block, because the tokens of an earlier case are still in the keychain then.
        if (status) {
            auto const& token = std::get<AuthStatus::Authenticated>(status->value).token;
            EXPECT_EQ(keys.get_access_token(), token);
            EXPECT_TRUE(keys.get_refresh_token());
        }
    }
    // The split flow sends the password with the identification and again to the password stage.
    EXPECT_EQ(fake().count("/api/v3/flows/executor/default-authentication-flow/", "password", "pw-bob"), 2u);
    // Every executor POST carried the CSRF header.
    for (auto const& entry : fake().log()) {
        // The log is not narrowed to this test, so posts of earlier tests that are still in it
        // have to pass as well.
        if (entry["method"] == "POST" && entry["path"].get<std::string>().starts_with("/api/v3/")) {
            EXPECT_TRUE(entry["csrf"].get<bool>());
        }
    }
}

// Follows one slot through its states: empty, waiting for a code, still waiting after a wrong
// code, and empty again after the right one.
TEST_F(Flows, MfaKeepsTheFlowUntilAGoodCode)
{
    add_user({ { "username", "mia" }, { "password", "pw-mia" }, { "email", "mia@x" }, { "name", "Mia" },
        { "mfaCode", "123456" } });
    flow_executor::FlowSlot slot;
    // No login has filled the slot yet, so even the right code has no flow to continue.
    EXPECT_EQ(text_of(mfa("123456", slot)), "Flow timeout");
    EXPECT_EQ(text_of(login("mia", "pw-mia", slot)), R"({"status":"mfa_required"})");
    EXPECT_EQ(text_of(mfa("000000", slot)), "MFA failed: code: Invalid Token");
    // This works without another login, which shows that the wrong code left the flow in the slot.
    EXPECT_NE(text_of(mfa("123456", slot)).find(signed_in("mia@x", "Mia")), std::string::npos);
    // The accepted code used the flow up, so the same code finds nothing the second time.
    EXPECT_EQ(text_of(mfa("123456", slot)), "Flow timeout");
}

// Walks one registration from the first form through a refused form to a finished account, then
// starts another that stops at the email stage.
TEST_F(Flows, RegistrationWithFieldErrorsThenSuccess)
{
    add_user({ { "username", "taken" }, { "password", "p" }, { "email", "t@x" }, { "name", "T" } });

    // Nothing has been started, so there is no registration to submit to.
    EXPECT_EQ(step(submit(Json::object())), "Flow timeout");
    auto first = start();
    ASSERT_TRUE(first) << step(first);
    // Compared as a prefix: the step, the title and the first field are fixed here, and the rest
    // of the form is left open.
    EXPECT_TRUE(step(first).starts_with(
        R"({"step":"fields","title":"kelvora-enrollment","fields":[{"fieldKey":"username","type":"username")"))
        << step(first);
    // The longer enrollment ttl, 2100 s instead of the 300 s of a plain social sign-in, shows that
    // start() made this entry.
    EXPECT_TRUE(pending_social.entry && pending_social.entry->ttl == social::kEnrollmentTtl);

    // Three mistakes in one form: a username that exists, an address without '@', and two
    // different passwords. They must come back together.
    auto refused = submit(
        { { "username", "taken" }, { "email", "no-at" }, { "password", "a" }, { "password_repeat", "b" } });
    EXPECT_NE(
        step(refused).find(
            R"("errors":{"email":["Enter a valid email address."],"password":["Passwords do not match."],"username":["This username is already taken."]})"),
        std::string::npos)
        << step(refused);
    // No new start() comes before this, so the refused form must have left the registration
    // pending.
    auto done = submit({ { "username", "newbie" }, { "email", "n@x" }, { "password", "s3cret" },
        { "password_repeat", "s3cret" } });
    ASSERT_TRUE(done) << step(done);
    EXPECT_EQ(step(done), R"({"step":"done"})");
    ASSERT_TRUE(done->status);
    // The form has no field for a display name, and the expected name is the username.
    EXPECT_NE(to_json(*done->status).dump().find(signed_in("n@x", "newbie")), std::string::npos);
    // A finished registration is dropped, so a further submit meets the same error as the one
    // before the start.
    EXPECT_EQ(step(submit(Json::object())), "Flow timeout");

    fake().post("/settings", { { "enrollmentEmailStage", true } });
    ASSERT_TRUE(start());
    // With the email stage on, the same kind of form ends in a waiting step and not in "done".
    EXPECT_EQ(step(submit({ { "username", "mailer" }, { "email", "m@x" }, { "password", "q" },
                  { "password_repeat", "q" } })),
        R"({"step":"emailPending","title":"Check your email"})");
}

// A flow that only ever redirects ends after five passes; a refused answer
// keeps the registration for a corrected one; cancel drops it.
TEST_F(Flows, RegistrationPassLimitRefusalAndCancel)
{
    std::string const executor = "/api/v3/flows/executor/kelvora-enrollment/";
    // Counts the reads alone, since posts go to the same path. The caller compares two counts, so
    // reads made earlier do not matter.
    auto executor_gets = [&] {
        std::size_t n = 0;
        for (auto const& entry : fake().log())
            if (entry["method"] == "GET" && entry["path"] == executor)
                ++n;
        return n;
    };
    Json const answers = { { "username", "kept" }, { "email", "k@x" }, { "password", "s3cret" },
        { "password_repeat", "s3cret" } };

    // Every read of the executor answers a redirect to nowhere: the first challenge and five more.
    fake().post("/faults", { { executor, { { "status", 302 } } } });
    auto const before = executor_gets();
    EXPECT_EQ(step(start()), "Login failed: Registration did not finish");
    // One read for the first challenge and five passes after it make 6.
    EXPECT_EQ(executor_gets() - before, 6u);
    // The start that failed must not leave a registration behind.
    EXPECT_EQ(step(submit(answers)), "Flow timeout");

    // Without this the next start() would run into the same redirects.
    fake().post("/faults", json::object());
    ASSERT_TRUE(start());
    // Set after start(), because the fault covers the path for reads too and start() would use up
    // its single turn. The first submit then gets the 400 and the second reaches the real stage.
    fake().post("/faults", { { executor, { { "status", 400 }, { "body", "bad form" }, { "times", 1 } } } });
    auto refused = step(submit(answers));
    // The request's address stands between the two compared parts and is not checked.
    EXPECT_TRUE(refused.starts_with("Login failed: POST ") && refused.ends_with(" failed (400): bad form"))
        << refused;
    EXPECT_EQ(step(submit(answers)), R"({"step":"done"})");

    ASSERT_TRUE(start());
    runtime.run(enrollment::cancel(pending));
    // The same answers were accepted a moment ago, so the timeout comes from the cancel and not
    // from the form.
    EXPECT_EQ(step(submit(answers)), "Flow timeout");
    // cancel() is given the registration alone, so the entry that start() left for the social
    // sign-in stays.
    EXPECT_TRUE(pending_social.entry);
}

// Checks which kind of error each provider fault becomes: an unreachable or too slow provider is
// Offline, and an answered error status is a failed login.
TEST_F(Flows, ProviderFaultsGiveTheirKinds)
{
    add_user({ { "username", "ann" }, { "password", "pw-ann" }, { "email", "ann@x" }, { "name", "Ann" } });
    flow_executor::FlowSlot slot;
    // A refused connection: a port nobody listens on.
    auto closed = [] {
        // The server is started just to be given a port. It goes out of scope at the return, and
        // its address is left with nobody behind it.
        kelvora::testing::HttpServer server;
        server.start();
        return server.url("").substr(0, server.url("").size() - 1);
    }();
    use_provider({ closed.substr(0, closed.size()), kClientId, fake().ca_file });
    // The login in the message runs when the check fails and not otherwise, since the streamed
    // part is evaluated for a failure alone.
    EXPECT_TRUE(text_of(login("ann", "pw-ann", slot)).starts_with("Offline: "))
        << text_of(login("ann", "pw-ann", slot));
    use_provider({ fake().origin, kClientId, fake().ca_file });

    // A long HTML error page is quoted in part.
    std::string page = "<html>" + std::string(1000, 'x') + "</html>";
    fake().post("/faults", { { "/application/o/authorize/", { { "status", 502 }, { "body", page } } } });
    auto failed = text_of(login("ann", "pw-ann", slot));
    EXPECT_TRUE(failed.starts_with(
        "Login failed: GET " + fake().origin + "/application/o/authorize/?response_type=code"))
        << failed;
    // The page has 1013 characters, and the message must stop after 200 of them: the opening tag
    // and 194 times 'x'.
    EXPECT_TRUE(failed.ends_with(" failed (502): " + page.substr(0, 200))) << failed;

    // The token endpoint answering later than the 10 s limit.
    ASSERT_TRUE(keys.save_tokens(
        "expired.e30.x", fake().post("/tokens", { { "username", "ann" } })["refresh_token"]));
    // 11000 ms is one second past the limit. The 500 behind the delay tells the two outcomes
    // apart: Offline below means that the wait was given up and the status was not what decided.
    fake().post("/faults", { { "/application/o/token/", { { "delayMs", 11000 }, { "status", 500 } } } });
    rotation::RefreshGate gate;
    commands::Services services { keys, gate };
    auto refreshed = runtime.run(commands::do_refresh(services));
    ASSERT_FALSE(refreshed);
    EXPECT_EQ(refreshed.error().kind, AuthError::Kind::Offline) << refreshed.error().display();
}

// A token answer whose tokens hold a line break or NUL: such a token would
// put headers of its own on the wire wherever it is sent, so it is taken for
// no token, never stored, and never sent to the user-info endpoint.
TEST_F(Flows, TokensThatWouldBreakAHeaderAreNeitherUsedNorStored)
{
    add_user({ { "username", "ann" }, { "password", "pw-ann" }, { "email", "ann@x" }, { "name", "Ann" } });
    // A lifetime of -10 s makes the access token expired from the moment it is issued.
    auto issued = fake().post("/tokens", { { "username", "ann" }, { "ttlSeconds", -10 } });
    rotation::RefreshGate gate;
    commands::Services services { keys, gate };
    // The last string needs its length of 15: built from the literal alone it would end at the NUL
    // and be just "t".
    for (std::string bad : { std::string("t\r\nX-Injected: 1"), std::string("t\nX-Injected: 1"),
             std::string("t\0X-Injected: 1", 15) }) {
        SCOPED_TRACE(::testing::PrintToString(bad));
        json reply { { "access_token", bad }, { "refresh_token", bad }, { "token_type", "Bearer" },
            { "expires_in", 3600 } };
        // The fault sits on the token endpoint, so the login and the refresh below both receive
        // this reply.
        fake().post("/faults",
            { { "/application/o/token/",
                { { "status", 200 }, { "body", reply.dump() }, { "contentType", "application/json" } } } });
        auto userinfo_before = fake().count("/application/o/userinfo/");

        // From the second round on, the pair saved further down is still stored. Without clearing
        // it, the check after the login would find that access token and not the effect of this
        // login.
        keys.clear_tokens();
        flow_executor::FlowSlot slot;
        EXPECT_EQ(text_of(login("ann", "pw-ann", slot)), "Login failed: No access_token");
        EXPECT_FALSE(keys.get_access_token());

        // A known pair gives the refresh something to send and lets the checks below see that a
        // failed refresh changes neither token.
        ASSERT_TRUE(keys.save_tokens(issued["access_token"], issued["refresh_token"]));
        auto refreshed = runtime.run(commands::do_refresh(services));
        ASSERT_FALSE(refreshed);
        EXPECT_EQ(refreshed.error().display(), "Token refresh failed: No token");
        EXPECT_EQ(keys.get_access_token(), issued["access_token"].get<std::string>());
        EXPECT_EQ(keys.get_refresh_token(), issued["refresh_token"].get<std::string>());
        // Counted after both the login and the refresh, so neither may have asked for the user
        // with the bad token.
        EXPECT_EQ(fake().count("/application/o/userinfo/"), userinfo_before);
    }
}

// Starts twenty calls on an expired token and one shared gate. One call gets to send the grant,
// and the others must return the token it stored.
TEST_F(Flows, TwentyConcurrentTokenCallsMakeOneRefreshGrant)
{
    add_user({ { "username", "ann" }, { "password", "pw-ann" }, { "email", "ann@x" }, { "name", "Ann" } });
    auto issued = fake().post("/tokens", { { "username", "ann" }, { "ttlSeconds", -10 } });
    ASSERT_TRUE(keys.save_tokens(issued["access_token"], issued["refresh_token"]));
    auto grants_before = fake().count("/application/o/token/", "grant_type", "refresh_token");
    rotation::RefreshGate gate;
    commands::Services services { keys, gate };
    // The calls are all spawned before the first result is awaited; awaiting them one by one would
    // never make them compete.
    std::vector<std::future<AuthResult<std::string>>> calls;
    for (int i = 0; i < 20; ++i)
        calls.push_back(runtime.spawn(commands::get_token(services)));
    std::set<std::string> tokens;
    for (auto& call : calls) {
        auto token = call.get();
        ASSERT_TRUE(token) << token.error().display();
        tokens.insert(*token);
    }
    // A set keeps equal tokens once, so a size of 1 means that the twenty answers were the same.
    EXPECT_EQ(tokens.size(), 1u);
    EXPECT_EQ(*tokens.begin(), keys.get_access_token());
    EXPECT_EQ(fake().count("/application/o/token/", "grant_type", "refresh_token") - grants_before, 1u);
    // A reused refresh token is refused by the provider: the stored one was rotated.
    EXPECT_NE(keys.get_refresh_token(), issued["refresh_token"].get<std::string>());
}

// Checks what is left of a session when the process, the provider, the cached user or the login
// itself goes away, in that order.
TEST_F(Flows, SessionSurvivesRestartsAndAnUnreachableProvider)
{
    add_user({ { "username", "ann" }, { "password", "pw-ann" }, { "email", "ann@x" }, { "name", "Ann" } });
    flow_executor::FlowSlot slot;
    auto first = login("ann", "pw-ann", slot);
    ASSERT_TRUE(first);
    // Builds a new gate and keychain for each command, so whatever the command knows about the
    // session comes from the folder.
    auto run = [&](auto command) {
        rotation::RefreshGate gate;
        keychain::Keychain restarted(folder, sealing()); // a new process over the same folder
        commands::Services services { restarted, gate };
        return text_of(runtime.run(command(services)));
    };
    auto status = [](commands::Services const& s) { return commands::status(s); };
    auto restore = [](commands::Services const& s) { return commands::restore_session(s); };
    auto refresh = [](commands::Services const& s) { return commands::refresh(s); };
    EXPECT_EQ(run(status), text_of(first));
    EXPECT_EQ(run(restore), text_of(first));

    // From here the provider cannot be reached, and the cached user has to carry the session with
    // an unchanged answer.
    use_provider({ "https://127.0.0.1:1", kClientId, fake().ca_file });
    EXPECT_EQ(run(status), text_of(first));
    // Takes away the cached user alone. The access token is still stored, but without a user there
    // is nothing to answer with.
    fs::remove(folder / "user_info");
    EXPECT_EQ(run(status), "Offline: auth server unreachable and no cached session");
    use_provider({ fake().origin, kClientId, fake().ca_file });

    rotation::RefreshGate gate;
    commands::logout({ keys, gate });
    // Logging out twice must end in the same state as once.
    commands::logout({ keys, gate });
    EXPECT_TRUE(keys.is_logged_out());
    EXPECT_EQ(run(status), R"({"status":"unauthenticated"})");
    EXPECT_EQ(run(restore), R"({"status":"unauthenticated"})");
    // An explicit refresh brings the session back from the refresh token that is still stored, and
    // it lifts the logged-out mark as well.
    auto again = run(refresh);
    EXPECT_NE(again.find(signed_in("ann@x", "Ann")), std::string::npos) << again;
    EXPECT_FALSE(keys.is_logged_out());
    // Restoring works again because the refresh removed the mark; the same command answered
    // unauthenticated before.
    EXPECT_NE(run(restore).find(signed_in("ann@x", "Ann")), std::string::npos);
}

// Sends a request to a server that is not the provider and checks both directions: the jar's
// cookie does not go out, and the foreign cookie does not come in.
TEST_F(Flows, ProviderCookiesStayWithTheProvider)
{
    // Starts with a value no request would carry, so an empty string afterwards proves that the
    // handler ran and saw no cookie.
    std::string seen_cookie = "unset";
    kelvora::testing::HttpServer other;
    // The planted cookie has the same name as the one in the jar, so storing it would show as a
    // changed value.
    other.server.Get("/", [&](httplib::Request const& request, httplib::Response& response) {
        seen_cookie = request.get_header_value("Cookie");
        response.set_header("Set-Cookie", "authentik_session=planted");
        response.status = 302;
        response.set_header("Location", "/next");
    });
    other.start();
    CookieJar jar;
    jar.parse_from_headers({ { "set-cookie", "authentik_session=secret-session" } });
    auto client = http_client().value();
    auto const url = other.url("/");
    auto reply = runtime.run(http_get(client, url, jar));
    ASSERT_TRUE(reply);
    EXPECT_EQ(seen_cookie, "");
    EXPECT_EQ(jar.header(), "authentik_session=secret-session");
    // Relative locations resolve against the provider, absolute ones stay.
    EXPECT_EQ(reply->location, fake().origin + "/next");
}
