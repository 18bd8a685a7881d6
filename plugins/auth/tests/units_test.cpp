// The pure parts of the sign-in plugin: texts and JSON forms, the cookie jar
// and URL helpers, challenge reading, callbacks, token expiry, registration forms.
#include "plugins/auth/enrollment.hpp"
#include "plugins/auth/flow_executor.hpp"
#include "plugins/auth/http.hpp"
#include "plugins/auth/oidc.hpp"
#include "plugins/auth/rotation.hpp"
#include "plugins/auth/social.hpp"

#include "testing/peers/http_server.hpp"
#include "testing/peers/runtime.hpp"

#include "framework/net/url.hpp"
#include <gtest/gtest.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/system_executor.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <atomic>
#include <future>

using namespace kelvora::auth;
using framework::Json;
using Ordered = nlohmann::ordered_json;

namespace {

struct ProviderFixture : ::testing::Test {
    void SetUp() override
    {
        // The second value comes back as client_id in the authorize URL expected by
        // AuthorizeRequestCarriesPkce, so the two must change together.
        use_provider({ "https://id.example", "Qm7TzRw2Lp9XcVb4Nh6Kd8Fs3Jy5Gt1Ua0Ee2Oxz", "" });
    }
};

// Only the payload is encoded. The header and signature are bare letters, so tests built on this
// exercise the reading of the payload and nothing else.
std::string jwt_with(std::string const& payload_json) { return "h." + base64url(payload_json) + ".s"; }

}

TEST(AuthTypes, ErrorTextsAndStatusForms)
{
    EXPECT_EQ(AuthError::login_failed("x").display(), "Login failed: x");
    EXPECT_EQ(AuthError::mfa_failed("x").display(), "MFA failed: x");
    EXPECT_EQ(AuthError::token_refresh("x").display(), "Token refresh failed: x");
    EXPECT_EQ(AuthError::not_authenticated().display(), "Not authenticated");
    EXPECT_EQ(AuthError::network("x").display(), "Network error: x");
    EXPECT_EQ(AuthError::offline("x").display(), "Offline: x");
    EXPECT_EQ(AuthError::keychain("x").display(), "Keychain error: x");
    EXPECT_EQ(AuthError::flow_timeout().display(), "Flow timeout");
    EXPECT_EQ(AuthError::cancelled().display(), "Sign-in cancelled");

    // The dumps are compared as text, so key order counts as well as content. An absent
    // preferred_username is written as null, not left out.
    EXPECT_EQ(to_json(AuthStatus::mfa_required()).dump(), R"({"status":"mfa_required"})");
    EXPECT_EQ(to_json(AuthStatus::unauthenticated()).dump(), R"({"status":"unauthenticated"})");
    EXPECT_EQ(to_json(AuthStatus::authenticated("t", { "e@x", "N", std::nullopt })).dump(),
        R"({"status":"authenticated","token":"t","userInfo":{"email":"e@x","name":"N","preferred_username":null}})");

    // A request that got no answer counts as offline, while a bad status or an undecodable body
    // means the server was reached and counts as a network error.
    EXPECT_EQ(session::classify_send_failure({ SendFailure::Kind::Request, "timed out" }).display(),
        "Offline: timed out");
    EXPECT_EQ(
        session::classify_send_failure({ SendFailure::Kind::Status, "s" }).display(), "Network error: s");
    EXPECT_EQ(
        session::classify_send_failure({ SendFailure::Kind::Decode, "d" }).display(), "Network error: d");
}

TEST(AuthTypes, CachedUserReader)
{
    // UserInfo must survive a round trip through its JSON. A missing preferred_username reads the
    // same as null, and unknown keys or surrounding blanks do no harm.
    UserInfo full { "e", "n", "p" };
    EXPECT_EQ(read_user_info(to_json(full).dump()), full);
    UserInfo without { "e", "n", std::nullopt };
    EXPECT_EQ(read_user_info(to_json(without).dump()), without);
    EXPECT_EQ(read_user_info(R"({"email":"e","name":"n"})"), without);
    EXPECT_EQ(read_user_info(R"( {"email":"e","name":"n","extra":1} )"), without);
    // Each of these must give no user at all instead of a partly filled one: a missing name, a
    // wrong type, a repeated key, text after the object, a non-object and empty input.
    for (char const* bad : { R"({"email":"e"})", R"({"email":"e","name":1})",
             R"({"email":"e","name":"n","preferred_username":2})", R"({"email":"e","name":"n","email":"f"})",
             R"({"email":"e","name":"n"} x)", "[]", "" })
        EXPECT_FALSE(read_user_info(bad)) << bad;
}

TEST_F(ProviderFixture, CookieJarKeepsNameValueAndCsrf)
{
    CookieJar jar;
    // Only the pair before the first semicolon is kept. An entry without an equals sign, a value
    // with a control character and a header of another name are passed over without spoiling the
    // rest.
    jar.parse_from_headers({ { "set-cookie", "sessionid=abc; Path=/; HttpOnly" }, { "set-cookie", "novalue" },
        { "set-cookie", "csrftoken=c1" }, { "set-cookie", "bad=\x01x" }, { "x-other", "a=b" } });
    // Cookies come out ordered by name, not by arrival: sessionid was set first but is printed
    // last.
    EXPECT_EQ(jar.header(), "csrftoken=c1; sessionid=abc");
    EXPECT_EQ(jar.csrf_token(), "c1");
    // The second batch adds to the jar instead of replacing it. authentik_csrf then wins over the
    // csrftoken still held, and the emptied, long expired sessionid is removed.
    jar.parse_from_headers({ { "set-cookie", "authentik_csrf=a2" },
        { "set-cookie", "sessionid=\"\"; expires=Thu, 01 Jan 1970 00:00:00 GMT" } });
    EXPECT_EQ(jar.csrf_token(), "a2");
    EXPECT_EQ(jar.names(), "authentik_csrf, csrftoken");
    EXPECT_EQ(CookieJar().header(), "");
    EXPECT_EQ(CookieJar().csrf_token(), std::nullopt);
}

TEST_F(ProviderFixture, TextHelpers)
{
    // A location starting with a slash is appended to the provider's origin. That holds for two
    // slashes too, so //evil/x stays a path on id.example instead of naming another host.
    EXPECT_EQ(resolve_location({ { "location", "/if/flow/x/?a=1" } }), "https://id.example/if/flow/x/?a=1");
    EXPECT_EQ(resolve_location({ { "location", "//evil/x" } }), "https://id.example//evil/x");
    // With several location headers the first one counts, and an absolute address is passed on
    // unchanged.
    EXPECT_EQ(resolve_location({ { "location", "https://other/x" }, { "location", "/second" } }),
        "https://other/x");
    // A line break makes the location unusable and gives nullopt, as a missing header does,
    // whereas an empty header is present and gives an empty string.
    EXPECT_EQ(resolve_location({ { "location", "/a\nb" } }), std::nullopt);
    EXPECT_EQ(resolve_location({ { "location", "" } }), "");
    EXPECT_EQ(resolve_location({}), std::nullopt);

    EXPECT_EQ(redact_query("https://x/a?code=1"), "https://x/a");
    EXPECT_EQ(redact_query("https://x/a"), "https://x/a");
    // The limit is in bytes and a letter is never split. Each Cyrillic letter takes two bytes, so
    // a limit of 3 falls inside the second letter and the cut moves back to 2.
    EXPECT_EQ(truncate_utf8("привет", 3), "п");
    EXPECT_EQ(truncate_utf8("abc", 3), "abc");
    EXPECT_EQ(truncate_utf8("\xD0\xBF", 1), "");
    EXPECT_EQ(framework::net::percent_encode_component("a b/é-._~"), "a%20b%2F%C3%A9-._~");

    // The check works on the raw text: xcode=1 counts as a match, while an equals sign written as
    // %3D does not.
    EXPECT_TRUE(has_auth_code("x?xcode=1"));
    EXPECT_FALSE(has_auth_code("x?code%3D1"));
    // In a well-formed URL the code is percent-decoded, and it is also found behind a fragment
    // mark. Text that does not parse as a URL still yields its code, but undecoded, so r%20aw
    // stays as it is.
    EXPECT_EQ(extract_code("kelvorahub://callback?code=a%2Fb&state=x").value(), "a/b");
    EXPECT_EQ(extract_code("kelvorahub://callback#frag?code=xyz").value(), "xyz");
    EXPECT_EQ(extract_code("https://x/a").error().display(), "Login failed: No code in URL");
    EXPECT_EQ(extract_code("not a url?a=1&code=r%20aw").value(), "r%20aw");
    // Scheme, host and port must all agree with the provider. An explicit 443 equals the https
    // default, and a host that merely begins with the provider's name is refused.
    EXPECT_TRUE(on_provider("https://id.example/x"));
    EXPECT_TRUE(on_provider("https://id.example:443/x"));
    EXPECT_FALSE(on_provider("http://id.example/x"));
    EXPECT_FALSE(on_provider("https://id.example:8443/x"));
    EXPECT_FALSE(on_provider("https://id.example.evil/x"));
}

TEST_F(ProviderFixture, AuthorizeRequestCarriesPkce)
{
    // Two requests are built so that a verifier or state reused between sign-ins would show up as
    // equal values.
    auto a = build_authorize_request();
    auto b = build_authorize_request();
    EXPECT_NE(a.verifier, b.verifier);
    EXPECT_NE(a.state, b.state);
    // Unpadded base64url carries 6 bits per character: 32 bytes fill 43 characters and 16 bytes
    // fill 22. RFC 7636 sets 43 as the shortest verifier allowed.
    EXPECT_EQ(a.verifier.size(), 43u);
    EXPECT_EQ(a.state.size(), 22u);
    EXPECT_EQ(
        a.verifier.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
        std::string::npos);
    // RFC 7636 appendix B.
    EXPECT_EQ(code_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
        "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
    // The whole URL is compared, so parameter order is fixed too. The state and challenge are
    // inserted without escaping, which works because base64url uses only characters a query may
    // carry.
    EXPECT_EQ(a.url,
        "https://id.example/application/o/authorize/"
        "?response_type=code&client_id=Qm7TzRw2Lp9XcVb4Nh6Kd8Fs3Jy5Gt1Ua0Ee2Oxz"
        "&redirect_uri=kelvorahub%3A%2F%2Fcallback&scope=openid%20email%20profile%20offline_access&state="
            + a.state + "&code_challenge=" + code_challenge(a.verifier) + "&code_challenge_method=S256");
}

TEST_F(ProviderFixture, ExecutorUrlsAndErrors)
{
    using namespace flow_executor;
    // Only the slug and the query survive from the flow link. The executor address is rebuilt on
    // the provider's own origin, so the host other is dropped.
    EXPECT_EQ(executor_url_for("https://other/if/flow/sign-in/?next=%2Fa").value(),
        "https://id.example/api/v3/flows/executor/sign-in/?next=%2Fa");
    // The fragment is cut off before the slug is taken, and no question mark is added when there
    // was no query.
    EXPECT_EQ(executor_url_for("/if/flow/x#y").value(), "https://id.example/api/v3/flows/executor/x/");
    // An empty slug fails like a path that is no flow link, and the message quotes the input.
    EXPECT_EQ(executor_url_for("/if/flow//").error().display(), "Login failed: No slug in: /if/flow//");
    EXPECT_EQ(executor_url_for("/other").error().display(), "Login failed: No slug in: /other");

    // Errors under a field name get that name as prefix; non_field_errors and __all__ do not. An
    // invalid password reported under non_field_errors replaces the whole text, here dropping the
    // error for a, while the same words under password stay as sent. An entry without string falls
    // back to its code, then to a question mark, and lines follow key order. Input with no usable
    // entry gives the general text.
    struct Case {
        char const* errors;
        char const* text;
    } const cases[] = {
        { R"({"password":[{"string":"Invalid password","code":"invalid"}]})", "password: Invalid password" },
        { R"({"non_field_errors":[{"string":"INVALID Password!"}],"a":[{"string":"x"}]})",
            "Неверный логин или пароль." },
        { R"({"__all__":[{"string":"Account disabled"}]})", "Account disabled" },
        { R"({"b":[{"code":"c"}],"a":[{}]})", "a: ?\nb: c" },
        { R"({})", "Authentication error" },
        { R"([])", "Authentication error" },
        { R"(null)", "Authentication error" },
        { R"({"a":"x"})", "Authentication error" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(fmt_errors(Json::parse(c.errors)), c.text) << c.errors;

    EXPECT_TRUE(is_redirect(Json::parse(R"({"type":"redirect"})")));
    // A made-up redirect must pass the same check as one sent by the provider. Without a target
    // its to is an empty string, not null.
    EXPECT_TRUE(is_redirect(synthetic_redirect(std::nullopt)));
    EXPECT_EQ(synthetic_redirect(std::nullopt).dump(),
        R"({"component":"xak-flow-redirect","to":"","type":"redirect"})");
    // Both readers must cope with JSON of the wrong shape: an array is no redirect, and a
    // component that is not a string reads as empty.
    EXPECT_FALSE(is_redirect(Json::parse("[1]")));
    EXPECT_EQ(component(Json::parse(R"({"component":3})")), "");

    FlowState flow;
    auto now = std::chrono::steady_clock::now();
    // Age is counted in whole seconds: 300.9 s is cut to 300 and still passes, while 301 s is over
    // the limit.
    flow.created = now - std::chrono::milliseconds(300900);
    EXPECT_FALSE(flow.is_expired(now));
    flow.created = now - std::chrono::seconds(301);
    EXPECT_TRUE(flow.is_expired(now));
}

TEST_F(ProviderFixture, SocialSourcesAndAddresses)
{
    using namespace social;
    // The slug is what follows the login or callback path in the challenge. Apple's redirect_uri
    // does not fit that form and is passed over for to. The entry with a numeric name and the one
    // whose path ends before the slug are dropped, but a path ending in a slash gives an empty
    // slug and is kept.
    auto sources = parse_sources(Json::parse(R"({"sources":[
        {"name":"GitHub","icon_url":null,"challenge":{"to":"/source/oauth/login/github/"}},
        {"name":"Apple","icon_url":"https://i/a.png","challenge":{"redirect_uri":"https://x/y/","to":"https://id.example/source/oauth/callback/apple/"}},
        {"name":3,"challenge":{"to":"/source/oauth/login/x/"}},
        {"name":"None","challenge":{"to":"/source/oauth/login"}},
        {"name":"Empty","challenge":{"challenge":"/source/oauth/login/"}}]})"));
    Ordered list = Ordered::array();
    for (auto const& source : sources)
        list.push_back(to_json(source));
    EXPECT_EQ(list.dump(),
        R"([{"slug":"github","name":"GitHub","icon_url":null},{"slug":"apple","name":"Apple","icon_url":"https://i/a.png"},{"slug":"","name":"Empty","icon_url":null}])");
    // An object where the list should be gives no sources instead of an error.
    EXPECT_TRUE(parse_sources(Json::parse(R"({"sources":{}})")).empty());

    std::string next = "https://id.example/application/o/authorize/"
                       "?response_type=code&redirect_uri=kelvorahub%3A%2F%2Fcallback";
    // With true the link opens the provider's own flow for this source, and next is cut down to
    // path and query. It is then encoded as a whole, so the %3A already inside it becomes %253A.
    auto own = browser_url_for("git hub", next, true);
    EXPECT_EQ(own,
        "https://id.example/if/flow/hub-provider-git%20hub/"
        "?next=%2Fapplication%2Fo%2Fauthorize%2F%3Fresponse_type%3Dcode%26redirect_uri%3Dkelvorahub%253A%"
        "252F%252Fcallback");
    // With false the link goes to the source's login path and next keeps its full address. Slashes
    // in the slug are encoded, so g/../x stays one path segment and cannot climb out of it.
    EXPECT_EQ(browser_url_for("g/../x", next, false),
        "https://id.example/source/oauth/login/g%2F..%2Fx/?next="
            + framework::net::percent_encode_component(next));
    // The probe reads a redirect as proof that the flow exists and 404 as its absence.
    EXPECT_TRUE(flow_probe_says_exists(302));
    EXPECT_FALSE(flow_probe_says_exists(404));
}

// Scripted provider answers for the executor search and the code chase: a
// redirect loop, a page that is no flow, and a callback without a code.
TEST_F(ProviderFixture, ExecutorSearchAndCodeChaseStopWhereTheyShould)
{
    using namespace flow_executor;
    kelvora::testing::HttpServer server;
    // Atomic because the handler runs on the server's threads while the test reads the count.
    std::atomic<int> hops { 0 };
    // Each hop redirects to the next number, so the chain has no end and only the caller's own
    // limit can stop it.
    server.server.Get(R"(/hop/(\d+))", [&](httplib::Request const& request, httplib::Response& response) {
        ++hops;
        response.status = 302;
        response.set_header(
            "Location", server.url("/hop/" + std::to_string(std::stoi(request.matches[1]) + 1)));
    });
    server.server.Get("/page", [](httplib::Request const&, httplib::Response& response) {
        response.set_content("<html></html>", "text/html");
    });
    server.server.Get("/bare-callback", [](httplib::Request const&, httplib::Response& response) {
        response.status = 302;
        response.set_header("Location", "kelvorahub://callback?state=s");
    });
    server.start();
    kelvora::testing::Runtime runtime;
    auto const client = client_with_timeout(std::chrono::seconds(30));
    // Each call starts with an empty jar, so no cookie passes between cases. Success and failure
    // are both turned into text, which lets one comparison cover either outcome.
    auto resolve = [&](std::string const& path) {
        CookieJar jar;
        auto found = runtime.run(resolve_executor_url(client, server.url(path), jar));
        return found ? found->value : found.error().display();
    };
    auto chase = [&](std::string const& path) {
        CookieJar jar;
        auto code = runtime.run(follow_authorize_for_code(client, server.url(path), jar));
        return code ? *code : code.error().display();
    };

    EXPECT_EQ(resolve("/hop/0"), "Login failed: Could not resolve flow URL");
    // exchange reads the count and sets it to zero for the next case. The executor search gives up
    // after 5 requests, the code chase after 10.
    EXPECT_EQ(hops.exchange(0), 5);
    EXPECT_EQ(chase("/hop/0"), "Login failed: Too many redirects");
    EXPECT_EQ(hops.exchange(0), 10);
    EXPECT_EQ(resolve("/page"), "Login failed: Unexpected response: 200");
    EXPECT_EQ(chase("/page"), "Login failed: Expected redirect with code, got 200 at step 0");
    // The redirect to the app's own scheme ends the chase, since there is nothing to fetch there;
    // without a code it is a failure.
    EXPECT_EQ(chase("/bare-callback"), "Login failed: Callback without code");
}

TEST(AuthSocial, CallbacksAndThePendingEntry)
{
    using namespace social;
    // A successful parse is written as code|state. A repeated parameter takes its last value. The
    // error parameter is looked at first, so access_denied wins even beside a code; next a missing
    // code is reported, then a missing state as a timeout. Values that are present but empty still
    // parse.
    struct Case {
        char const* url;
        char const* outcome;
    } const cases[] = {
        { "kelvorahub://callback?code=c%2B1&state=s", "c+1|s" },
        { "kelvorahub://callback?code=a&code=b&state=s", "b|s" },
        { "kelvorahub://callback?error=access_denied&state=s&code=c", "Sign-in cancelled" },
        { "kelvorahub://callback?error=user_cancelled_login", "Sign-in cancelled" },
        { "kelvorahub://callback?error=server_error&code=c&state=s",
            "Login failed: Provider error: server_error" },
        { "kelvorahub://callback?state=s", "Login failed: Callback without code" },
        { "kelvorahub://callback?code=c", "Flow timeout" },
        { "kelvorahub://callback?code=&state=", "|" },
        { "other://callback?code=c&state=s", "Login failed: Unexpected callback scheme: other" },
    };
    for (auto const& c : cases) {
        auto parsed = parse_callback(c.url);
        EXPECT_EQ(parsed ? parsed->code + "|" + parsed->state : parsed.error().display(), c.outcome) << c.url;
    }
    EXPECT_TRUE(parse_callback("no url").error().display().starts_with("Login failed: Malformed callback: "));

    auto now = std::chrono::steady_clock::now();
    // The entry is passed by reference and emptied once used, so the checks on entry matter as
    // much as the returned values.
    std::optional<PendingSocialLogin> entry = PendingSocialLogin { "s", "v", now, kSocialTtl };
    // A callback with a foreign state, or one carrying an error, leaves the entry in place, so the
    // real callback can still complete the sign-in.
    EXPECT_EQ(redeem_callback("kelvorahub://callback?code=c&state=other", entry, now).error().display(),
        "Flow timeout");
    EXPECT_TRUE(entry);
    EXPECT_EQ(
        redeem_callback("kelvorahub://callback?error=access_denied&state=s", entry, now).error().display(),
        "Sign-in cancelled");
    EXPECT_TRUE(entry);
    // Exactly 300 s is still in time. Success clears the entry, so the same callback sent again
    // finds nothing and gets a timeout.
    auto redeemed
        = redeem_callback("kelvorahub://callback?code=c&state=s", entry, now + std::chrono::seconds(300));
    ASSERT_TRUE(redeemed);
    EXPECT_EQ(redeemed->verifier, "v");
    EXPECT_FALSE(entry);
    EXPECT_EQ(redeem_callback("kelvorahub://callback?code=c&state=s", entry, now).error().display(),
        "Flow timeout");

    entry = PendingSocialLogin { "s", "v", now, kSocialTtl };
    // An expired entry is removed as well as refused: 301 s is too late, and a retry cannot revive
    // it.
    EXPECT_EQ(take_pending(entry, "s", now + std::chrono::seconds(301)).error().display(), "Flow timeout");
    EXPECT_FALSE(entry);
}

TEST(AuthRotation, ExpiryOfTokens)
{
    using rotation::outlives;
    // A fixed time keeps the limits exact. With a margin of 300 s the expiry must lie strictly
    // after 1000300, so 1000300 fails and 1000301 passes.
    auto now = std::chrono::system_clock::time_point(std::chrono::seconds(1'000'000));
    EXPECT_FALSE(outlives(jwt_with(R"({"exp":1000300})"), 300, now));
    EXPECT_TRUE(outlives(jwt_with(R"({"exp":1000301})"), 300, now));
    // The signature part may be missing altogether; the payload is still read.
    EXPECT_TRUE(outlives("h." + base64url(R"({"exp":1000301})"), 300, now));
    // Whatever cannot be read as a whole, non-negative expiry counts as expired. That covers a
    // string, a fraction, a negative number, a non-object, and payloads with padding or the + and
    // / of ordinary base64.
    for (std::string const& bad : { jwt_with(R"({"exp":"1000301"})"), jwt_with(R"({"exp":1000301.0})"),
             jwt_with(R"({"exp":-1})"), jwt_with(R"([1])"), jwt_with("not json"), std::string("nodots"),
             "h." + base64url(R"({"exp":1000301})") + "=.s", std::string("h.eyJleHAiOjF9+/.s") })
        EXPECT_FALSE(outlives(bad, 300, now)) << bad;
    // Adding the margin to the time must not wrap. In 64 bits the largest value plus 1000000 would
    // come round to 999999, and the token would wrongly seem to outlive it.
    EXPECT_FALSE(outlives(
        jwt_with(R"({"exp":18446744073709551615})"), std::numeric_limits<std::uint64_t>::max(), now));
}

TEST_F(ProviderFixture, RegistrationForms)
{
    using namespace enrollment;
    // Sloppy input is narrowed, not refused. The string "true" does not count as required, the
    // number among the choices and the field without a key are dropped, and a missing type becomes
    // text. For errors, only entries with a string are kept, yet password keeps its key with an
    // empty list.
    auto prompt = parse_stage(Json::parse(R"({"component":"ak-stage-prompt","flow_info":{"title":"Join"},
        "fields":[{"field_key":"kind","required":"true","choices":["personal",3,"business"]},{"label":"no key"},
                  {"field_key":"email","type":"email","label":"E","required":true,"placeholder":"p","initial_value":"i","sub_text":"s"}],
        "response_errors":{"email":[{"string":"taken","code":"unique"},"x"],"password":"bad"}})"));
    EXPECT_EQ(to_json(EnrollmentStep { std::get<Prompt>(prompt) }).dump(),
        R"({"step":"fields","title":"Join","fields":[)"
        R"({"fieldKey":"kind","type":"text","label":"","required":false,"placeholder":null,"initialValue":null,"subText":null,"choices":["personal","business"]},)"
        R"({"fieldKey":"email","type":"email","label":"E","required":true,"placeholder":"p","initialValue":"i","subText":"s","choices":null}],)"
        R"("errors":{"email":["taken"],"password":[]}})");
    // A prompt with nothing but its component still gives a complete step, so the reader of the
    // JSON finds every key.
    EXPECT_EQ(to_json(EnrollmentStep {
                          std::get<Prompt>(parse_stage(Json::parse(R"({"component":"ak-stage-prompt"})"))) })
                  .dump(),
        R"({"step":"fields","title":"","fields":[],"errors":{}})");
    EXPECT_EQ(to_json(EnrollmentStep {
                          std::get<Email>(parse_stage(Json::parse(R"({"component":"ak-stage-email"})"))) })
                  .dump(),
        R"({"step":"emailPending","title":""})");
    EXPECT_EQ(to_json(EnrollmentStep { std::monostate {} }).dump(), R"({"step":"done"})");
    EXPECT_EQ(std::get<Redirect>(parse_stage(Json::parse(R"({"component":"xak-flow-redirect"})"))).to, "");
    // A stage this form cannot show keeps its component name, and a name that is not a string
    // becomes empty.
    EXPECT_EQ(std::get<Unsupported>(parse_stage(Json::parse(R"({"component":"ak-stage-identification"})")))
                  .component,
        "ak-stage-identification");
    EXPECT_EQ(std::get<Unsupported>(parse_stage(Json::parse(R"({"component":3})"))).component, "");

    // For a provider address only path and query go into next. Text that is not a URL is taken
    // whole and encoded, so x%y becomes x%25y.
    EXPECT_EQ(executor_url("https://id.example/application/o/authorize/?a=1"),
        "https://id.example/api/v3/flows/executor/kelvora-enrollment/"
        "?next=%2Fapplication%2Fo%2Fauthorize%2F%3Fa%3D1");
    EXPECT_EQ(executor_url("x%y"), "https://id.example/api/v3/flows/executor/kelvora-enrollment/?next=x%25y");
}

namespace {

// Token files in memory; the grant counts its calls and rotates like the provider.
struct MemorySlot final : rotation::TokenSlot {
    std::optional<std::string> access;
    std::optional<std::string> refresh;
    // Returned by value, so a caller keeps the token it read even when a grant changes the slot
    // afterwards.
    AuthResult<std::optional<std::string>> access_token() const override { return access; }
    AuthResult<std::optional<std::string>> refresh_token() const override { return refresh; }
};

// The same, with a signal when the refresh token is read for the third time.
struct CountedSlot final : rotation::TokenSlot {
    std::optional<std::string> access;
    std::optional<std::string> refresh;
    // Mutable because the reads are counted inside a const method, and atomic because two
    // rotations may read at the same time.
    mutable std::atomic<int> refresh_reads { 0 };
    mutable std::promise<void> third_read;
    AuthResult<std::optional<std::string>> access_token() const override { return access; }
    // The value is copied before the third read is signalled: the test
    // changes the slot as soon as it hears of that read.
    AuthResult<std::optional<std::string>> refresh_token() const override
    {
        auto value = refresh;
        // The comparison is with exactly 3, since setting a promise a second time throws.
        if (++refresh_reads == 3)
            third_read.set_value();
        return value;
    }
};

// Two clocks moved by hand: wall decides whether a token is still fresh, steady measures the time
// since the last rotation. Keeping them apart lets a test change one without the other.
struct ClockFixture {
    std::chrono::system_clock::time_point wall { std::chrono::seconds(1'000'000) };
    std::chrono::steady_clock::time_point steady {};
    rotation::Clock clock()
    {
        // Both functions hold a pointer to this fixture, so it must outlive the gate that uses
        // them.
        return { [this] { return wall; }, [this] { return steady; } };
    }
};

}

TEST(AuthRotation, GateTakesFreshPairsWithinTheWindowAndSendsTheGrantOtherwise)
{
    kelvora::testing::Runtime runtime(2);
    ClockFixture time;
    rotation::RefreshGate gate(time.clock());
    MemorySlot slot;
    slot.refresh = "r0";
    // Expiry is set relative to the wall clock, which this test never moves, so a token made with
    // 3600 stays fresh throughout.
    auto token_for = [&](std::int64_t seconds) {
        auto now = std::chrono::duration_cast<std::chrono::seconds>(time.wall.time_since_epoch()).count();
        return jwt_with(R"({"exp":)" + std::to_string(now + seconds) + "}");
    };
    int grants = 0;
    bool lose_race = false;
    rotation::Grant grant = [&](std::string const& refresh) -> Task<AuthResult<TokenPair>> {
        ++grants;
        if (lose_race) {
            // Another rotation stored its pair while this grant was under way.
            slot.access = token_for(3600);
            slot.refresh = "winner";
            co_return std::unexpected(AuthError::token_refresh("Refresh: invalid_grant"));
        }
        // The grant writes the new pair into the slot itself; the gate sees the change by reading
        // the slot. The added plus sign shows in the token how many grants it went through.
        slot.access = token_for(3600);
        slot.refresh = refresh + "+";
        co_return TokenPair { std::nullopt, *slot.access, slot.refresh };
    };
    auto rotate = [&] { return runtime.run(gate.rotate(slot, grant)); };

    // The slot has no access token yet, so there is nothing to take and the grant must go out.
    ASSERT_TRUE(rotate());
    EXPECT_EQ(grants, 1);
    // 10 s later with an unchanged refresh token and a fresh access token: no grant.
    time.steady += std::chrono::seconds(10);
    auto taken = rotate();
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->refresh_token, "r0+");
    EXPECT_EQ(grants, 1);
    // The same, but the stored access token expires within 300 s: the grant goes out.
    slot.access = token_for(200);
    ASSERT_TRUE(rotate());
    EXPECT_EQ(grants, 2);
    // 30 s after the last rotation the grant goes out even with a fresh stored token.
    time.steady += std::chrono::seconds(30);
    ASSERT_TRUE(rotate());
    EXPECT_EQ(grants, 3);
    // A grant that fails after another rotation stored its pair answers that pair.
    time.steady += std::chrono::seconds(30);
    lose_race = true;
    // The slot held r0+++ when the grant began and winner when it failed. That difference tells
    // the gate that another rotation succeeded, so it answers with the stored pair instead of the
    // error.
    auto won = rotate();
    ASSERT_TRUE(won) << won.error().display();
    EXPECT_EQ(won->refresh_token, "winner");
    // A failure with nothing changed is answered; no refresh token is "Not authenticated".
    slot.access = token_for(100);
    time.steady += std::chrono::seconds(30);
    // The failing grant again stores a fresh access token, but the refresh token is winner both
    // before and after. Only a changed refresh token counts as another rotation, so the error
    // comes through.
    EXPECT_EQ(rotate().error().display(), "Token refresh failed: Refresh: invalid_grant");
    slot.refresh.reset();
    EXPECT_EQ(rotate().error().display(), "Not authenticated");
}

// Two rotations read the same refresh token; the second holds the gate only
// after the first has rotated it, and every read of the monotonic clock lies
// past the 30 s window: the changed token alone makes the second take the
// stored pair instead of sending a grant of its own.
TEST(AuthRotation, ARotationQueuedBehindAnotherTakesItsPairAfterTheWindow)
{
    kelvora::testing::Runtime runtime(2);
    ClockFixture time;
    // Each read of this clock moves it on by 31 s, so no two reads fall within the 30 s window,
    // whichever rotation makes them.
    std::atomic<int> steady_reads { 0 };
    rotation::Clock clock { [&] { return time.wall; },
        [&] { return std::chrono::steady_clock::time_point() + ++steady_reads * std::chrono::seconds(31); } };
    rotation::RefreshGate gate(clock);
    CountedSlot slot;
    slot.refresh = "r0";
    // Room for one message means a release sent before the grant starts to wait is kept, not lost;
    // the grant signals granting just before it begins receiving.
    boost::asio::experimental::concurrent_channel<void(boost::system::error_code)> release(
        boost::asio::system_executor(), 1);
    std::promise<void> granting;
    std::atomic<int> grants { 0 };
    auto const fresh = jwt_with(R"({"exp":)"
        + std::to_string(
            std::chrono::duration_cast<std::chrono::seconds>(time.wall.time_since_epoch()).count() + 3600)
        + "}");
    rotation::Grant grant = [&](std::string const& refresh) -> Task<AuthResult<TokenPair>> {
        // Only the first grant waits. A second one, if wrongly sent, runs straight through and
        // shows up in the count instead of hanging the test.
        if (++grants == 1) {
            granting.set_value();
            // as_tuple hands over the error code as a value, so the wait ends without throwing.
            co_await release.async_receive(boost::asio::as_tuple(boost::asio::use_awaitable));
        }
        slot.access = fresh;
        slot.refresh = refresh + "+";
        co_return TokenPair { std::nullopt, *slot.access, slot.refresh };
    };

    auto first = runtime.spawn(gate.rotate(slot, grant));
    // The second rotation may start only once the first is inside its grant. The 60 s limit turns
    // a lost signal into a failed test instead of an endless wait.
    ASSERT_EQ(granting.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
    auto second = runtime.spawn(gate.rotate(slot, grant));
    // The test relies on the first rotation reading the refresh token twice before its grant, so
    // the third read is the second rotation's and has seen r0. Releasing earlier could let it read
    // r0+ and miss the case under test.
    ASSERT_EQ(slot.third_read.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
    release.try_send(boost::system::error_code {});
    ASSERT_EQ(first.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    ASSERT_EQ(second.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(first.get().value().refresh_token, "r0+");
    auto taken = second.get();
    ASSERT_TRUE(taken) << taken.error().display();
    EXPECT_EQ(grants.load(), 1)
        << "the queued rotation sent a grant with the token the first had just rotated";
    // One plus sign means one grant; a second grant would have left r0++.
    EXPECT_EQ(taken->refresh_token, "r0+");
}
