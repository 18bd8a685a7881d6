/*
 * Signs a user in over HTTP without a browser and yields an authorization code that is traded for
 * tokens. start_login builds an authorize request, and run_stages follows it to the flow's
 * executor, answers one stage after another, and either finds a code on the way or asks the
 * authorize URL again with the cookies gathered so far. When an authenticator stage comes up, the
 * flow's URLs, verifier and cookies go into a FlowSlot, and submit_mfa must take them out again to
 * finish. HTTP redirects are turned into challenges of type redirect, so the stage loop handles a
 * single shape of answer.
 */
#include "plugins/auth/flow_executor.hpp"
#include "framework/core/result.hpp"

#include "plugins/auth/oidc.hpp"

#include <fmt/format.h>

#include <cstdio>

namespace kelvora::auth::flow_executor {

using framework::Json;

namespace {

    // executor_url_for swaps this page path for kExecutorPath; run_stages also looks for
    // kExecutorPath to tell a redirect within the flow from one that leaves it.
    constexpr char kFlowMarker[] = "/if/flow/";
    constexpr char kExecutorPath[] = "/api/v3/flows/executor/";

    // Lines go to stderr, so callers pass URLs through redact_query first and log cookies by name
    // only.
    void say(std::string const& line) { std::fprintf(stderr, "[auth] %s\n", line.c_str()); }

}

// The cast drops fractions of a second: after 300.9 s the count is 300 and the flow still stands,
// from 301 s on it is expired. The steady clock keeps changes of the system time out of this.
bool FlowState::is_expired(std::chrono::steady_clock::time_point now) const
{
    return std::chrono::duration_cast<std::chrono::seconds>(now - created).count() > 300;
}

boost::asio::awaitable<std::optional<FlowState>> FlowSlot::take()
{
    // The guard lives to the end of the coroutine, so reading the record and emptying the slot are
    // one step for other callers.
    auto guard = co_await mutex.lock();
    // Moving out of the optional alone would leave it engaged with a hollow record. The exchange
    // resets it, so of two callers at once one gets the flow and the other nullopt.
    auto taken = std::exchange(flow, std::nullopt);
    co_return taken;
}

boost::asio::awaitable<void> FlowSlot::put(FlowState&& state)
{
    // A record already parked is replaced: the slot holds one flow, and the latest put wins.
    auto guard = co_await mutex.lock();
    flow = std::move(state);
}

std::shared_ptr<FlowSlot> new_shared_flow_state() { return std::make_shared<FlowSlot>(); }

// Builds the API address from a flow page: with "/if/flow/login/?next=a" the slug is "login" and
// the result is the provider's base plus "/api/v3/flows/executor/login/?next=a". Scheme and host
// of the input are dropped, so the executor is on the configured provider whatever host the page
// named.
AuthResult<std::string> executor_url_for(std::string_view url)
{
    auto marker = url.find(kFlowMarker);
    if (marker == std::string_view::npos)
        return std::unexpected(AuthError::login_failed(fmt::format("No slug in: {}", url)));
    auto rest = url.substr(marker + std::string_view(kFlowMarker).size());
    // Without a delimiter find_first_of gives npos and the whole rest is the slug; a delimiter
    // right after the marker leaves it empty, which is refused below.
    auto slug = rest.substr(0, rest.find_first_of("/?#"));
    if (slug.empty())
        return std::unexpected(AuthError::login_failed(fmt::format("No slug in: {}", url)));
    auto question = url.find('?');
    // The question mark stays part of the query, so the format string needs none and an absent
    // query adds nothing.
    auto query = question == std::string_view::npos ? std::string_view() : url.substr(question);
    return fmt::format("{}{}{}/{}", provider().base, kExecutorPath, slug, query);
}

// Sets both the type and the component, either of which is enough for is_redirect. A missing
// location becomes an empty `to`, which run_stages treats as a redirect out of the flow.
Json synthetic_redirect(std::optional<std::string> const& location)
{
    Json challenge = Json::object();
    challenge["type"] = "redirect";
    challenge["to"] = location.value_or("");
    challenge["component"] = "xak-flow-redirect";
    return challenge;
}

std::optional<std::string> text_member(Json const& challenge, char const* key)
{
    // Challenges come from the network and may be an array, a number or null, so the shape is
    // tested before the lookup. A member of another type counts as absent.
    if (!challenge.is_object())
        return std::nullopt;
    auto found = challenge.find(key);
    if (found == challenge.end() || !found->is_string())
        return std::nullopt;
    return found->get<std::string>();
}

namespace {

    AuthResult<ResolvedFlow> executor_of(std::string const& flow_page)
    {
        auto executor = TRY(executor_url_for(flow_page));
        return ResolvedFlow { ResolvedFlow::Kind::Executor, std::move(executor) };
    }

}

// Walks at most five requests from the authorize URL. A session that is already signed in may be
// redirected straight to a code; otherwise the walk ends at a flow page, whose URL alone is enough
// to derive the executor. The jar collects cookies on each hop and has to be the one used for the
// stages afterwards.
Task<AuthResult<ResolvedFlow>> resolve_executor_url(
    HttpClient const& client, std::string const& start, CookieJar& jar)
{
    std::string current = start;
    for (int count = 0; count < 5; ++count) {
        auto reply = co_await http_get(client, current, jar);
        if (!reply)
            co_return std::unexpected(reply.error());
        if (reply->status >= 300 && reply->status <= 399) {
            auto location = reply->location.value_or("");
            // Tested before the flow marker, so a location that has both is taken as a code.
            if (has_auth_code(location)) {
                auto code = CO_TRY(extract_code(location));
                ResolvedFlow found { ResolvedFlow::Kind::Code, std::move(code) };
                co_return found;
            }
            if (location.find(kFlowMarker) != std::string::npos)
                co_return executor_of(location);
            current = location;
            continue;
        }
        // http_get reports statuses outside 2xx and 3xx as errors, so this point means a 2xx page.
        // It helps when the start URL itself is a flow page and no redirect named it.
        if (current.find(kFlowMarker) != std::string::npos)
            co_return executor_of(current);
        co_return std::unexpected(
            AuthError::login_failed(fmt::format("Unexpected response: {}", reply->status)));
    }
    co_return std::unexpected(AuthError::login_failed("Could not resolve flow URL"));
}

Task<AuthResult<Json>> get_flow_challenge(HttpClient const& client, std::string const& url, CookieJar& jar)
{
    auto reply = co_await http_get(client, url, jar);
    if (!reply)
        co_return std::unexpected(reply.error());
    // A redirect has no JSON to read, so it must be converted before the check below, which would
    // report it as an empty response.
    if (reply->status >= 300 && reply->status <= 399)
        co_return synthetic_redirect(reply->location);
    if (!reply->json)
        co_return std::unexpected(AuthError::login_failed("Empty response from flow executor"));
    co_return std::move(*reply->json);
}

Task<AuthResult<Json>> submit_flow_challenge(
    HttpClient const& client, std::string const& url, Json const& answer, CookieJar& jar)
{
    auto reply = co_await http_post(client, url, answer, jar);
    if (!reply)
        co_return std::unexpected(reply.error());
    // The redirect is handed back rather than followed, because its target may hold the code or
    // lead to a callback that is no web address. The query is cut off before logging for the same
    // reason.
    if (reply->status >= 300 && reply->status <= 399) {
        say(fmt::format(
            "POST {} -> {}", reply->status, truncate_utf8(redact_query(reply->location.value_or("")), 80)));
        say(fmt::format("cookies after POST: {}", jar.names()));
        co_return synthetic_redirect(reply->location);
    }
    if (!reply->json)
        co_return std::unexpected(AuthError::login_failed("Empty response from flow"));
    co_return std::move(*reply->json);
}

bool is_redirect(Json const& challenge)
{
    return text_member(challenge, "type") == std::optional<std::string>("redirect")
        || component(challenge) == "xak-flow-redirect";
}

std::string component(Json const& challenge) { return text_member(challenge, "component").value_or(""); }

// Flattens the provider's field-to-list map into one message per line. {"code": [{"string": "Too
// short"}]} gives "code: Too short", while entries under the two general keys appear without a
// prefix. An item with neither a string nor a code shows as "?".
std::string fmt_errors(Json const& errors)
{
    if (!errors.is_object() || errors.empty())
        return "Authentication error";
    std::vector<std::string> messages;
    // nlohmann keeps object members in ascending byte order of their names.
    for (auto const& [field, items] : errors.items()) {
        if (!items.is_array())
            continue;
        for (auto const& item : items) {
            auto message = text_member(item, "string");
            if (!message)
                message = text_member(item, "code");
            auto text = message.value_or("?");
            if (field == "__all__" || field == "non_field_errors") {
                std::string lower = text;
                // tolower is undefined for negative values, so each char passes through unsigned
                // char; bytes of UTF-8 text may be negative as plain char.
                for (auto& c : lower)
                    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                // Returns at once and discards messages gathered so far, so a wrong password gives
                // this single sentence alone.
                if (lower.find("invalid password") != std::string::npos)
                    return "Неверный логин или пароль.";
                messages.push_back(text);
            } else {
                messages.push_back(fmt::format("{}: {}", field, text));
            }
        }
    }
    if (messages.empty())
        return "Authentication error";
    return fmt::format("{}", fmt::join(messages, "\n"));
}

// Requests the authorize URL with a signed-in jar and follows up to ten redirects by hand until
// one carries a code. The jar must hold the cookies earned in the stages, since they are what
// identifies the session to the provider.
Task<AuthResult<std::string>> follow_authorize_for_code(
    HttpClient const& client, std::string const& start, CookieJar& jar)
{
    std::string current = start;
    for (int step = 0; step < 10; ++step) {
        // Can only match on the first pass: later values of current come from locations that had
        // no code and no callback scheme.
        if (current.starts_with("kelvorahub://") && has_auth_code(current))
            co_return extract_code(current);
        auto reply = co_await http_get(client, current, jar);
        if (!reply)
            co_return std::unexpected(reply.error());
        say(fmt::format("code-chase step {}: status={}", step, reply->status));
        if (reply->status < 300 || reply->status > 399)
            co_return std::unexpected(AuthError::login_failed(
                fmt::format("Expected redirect with code, got {} at step {}", reply->status, step)));
        auto location = reply->location.value_or("");
        say(fmt::format("code-chase -> {}", truncate_utf8(redact_query(location), 100)));
        if (has_auth_code(location))
            co_return extract_code(location);
        // The app's own scheme cannot be fetched over HTTP, so a callback that brings no code ends
        // the chase here.
        if (location.starts_with("kelvorahub://"))
            co_return std::unexpected(AuthError::login_failed("Callback without code"));
        current = location;
    }
    co_return std::unexpected(AuthError::login_failed("Too many redirects"));
}

namespace {

    // The answer of one stage: members in ascending order of name (nlohmann's object order).
    Json stage_answer(std::string const& stage, std::string const& username, std::string const& password,
        Json const& challenge)
    {
        // A stage not named below yields an empty object. The password goes along with
        // identification as well as with its own stage, which covers flows that ask for both at
        // once and flows that ask in turn.
        Json answer = Json::object();
        if (stage == "ak-stage-identification") {
            answer["uid_field"] = username;
            answer["password"] = password;
        } else if (stage == "ak-stage-password") {
            answer["password"] = password;
        } else if (stage == "ak-stage-consent") {
            answer["token"] = text_member(challenge, "token").value_or("");
        } else if (stage == "ak-stage-user-login") {
            answer["remember_me"] = true;
        }
        return answer;
    }

    // The code carried by a reply's `to`, if it carries one.
    std::optional<AuthResult<std::string>> code_in_to(Json const& reply)
    {
        // Three outcomes: nullopt when there is no code to look for, an error when extraction
        // fails, or the code itself. Callers therefore unwrap twice.
        auto to = text_member(reply, "to");
        if (!to || !has_auth_code(*to))
            return std::nullopt;
        return extract_code(*to);
    }

    // The stage loop; answers the code, or a status when the flow parks.
    Task<AuthResult<std::variant<std::string, AuthStatus>>> run_stages(HttpClient const& client,
        std::string const& username, std::string const& password, AuthorizeRequest const& request,
        FlowSlot& slot)
    {
        using Outcome = std::variant<std::string, AuthStatus>;
        // One jar serves the whole sign-in, because the executor finds the running flow through
        // its session cookie.
        CookieJar jar;
        auto resolved = co_await resolve_executor_url(client, request.url, jar);
        if (!resolved)
            co_return std::unexpected(resolved.error());
        if (resolved->kind == ResolvedFlow::Kind::Code)
            co_return Outcome(std::move(resolved->value));
        auto const executor = resolved->value;
        say(fmt::format("executor: {}", truncate_utf8(redact_query(executor), 80)));
        say(fmt::format("cookies after resolve: {}", jar.names()));
        auto first = co_await get_flow_challenge(client, executor, jar);
        if (!first)
            co_return std::unexpected(first.error());
        Json challenge = std::move(*first);
        say(fmt::format("first stage: {}", component(challenge)));

        // Ten iterations, a user-login stage or a redirect elsewhere end in the code chase.
        for (int iteration = 0; iteration < 10; ++iteration) {
            if (is_redirect(challenge)) {
                auto to = text_member(challenge, "to");
                if (to && has_auth_code(*to)) {
                    auto code = CO_TRY(extract_code(*to));
                    co_return Outcome(std::move(code));
                }
                if (to && to->find(kExecutorPath) != std::string::npos) {
                    // The re-fetch uses up one of the ten iterations, so redirects that circle
                    // among executors still end.
                    say("redirect to executor, re-fetching challenge");
                    auto next = co_await get_flow_challenge(client, *to, jar);
                    if (!next)
                        co_return std::unexpected(next.error());
                    challenge = std::move(*next);
                    continue;
                }
                break;
            }
            // Has to come before the stage is answered: a refused answer can return the same stage
            // with errors, and sending the same credentials again would repeat the refusal until
            // the iterations run out.
            if (challenge.is_object() && challenge.contains("response_errors"))
                co_return std::unexpected(AuthError::login_failed(fmt_errors(challenge["response_errors"])));
            auto stage = component(challenge);
            say(fmt::format("stage: {}", stage));
            if (stage == "ak-stage-identification" || stage == "ak-stage-password"
                || stage == "ak-stage-consent") {
                auto answer = stage_answer(stage, username, password, challenge);
                auto next = co_await submit_flow_challenge(client, executor, answer, jar);
                if (!next)
                    co_return std::unexpected(next.error());
                challenge = std::move(*next);
                continue;
            }
            if (stage == "ak-stage-user-login") {
                auto answer = stage_answer(stage, username, password, challenge);
                auto next = co_await submit_flow_challenge(client, executor, answer, jar);
                if (!next)
                    co_return std::unexpected(next.error());
                if (auto code = code_in_to(*next)) {
                    if (!*code)
                        co_return std::unexpected(code->error());
                    co_return Outcome(std::move(**code));
                }
                say(fmt::format("cookies after user-login: {}", jar.names()));
                break;
            }
            if (stage == "ak-stage-authenticator-validate") {
                // The verifier is kept because the later token exchange must present the one that
                // belongs to this authorize request. The jar is moved, so nothing after this point
                // may use it.
                FlowState parked { executor, request.url, request.verifier, std::chrono::steady_clock::now(),
                    std::move(jar) };
                co_await slot.put(std::move(parked));
                co_return Outcome(AuthStatus::mfa_required());
            }
            co_return std::unexpected(AuthError::login_failed(fmt::format("Unknown stage: {}", stage)));
        }
        // The stages have only signed the session in; asking the same authorize URL once more now
        // makes the provider issue the code.
        auto code = co_await follow_authorize_for_code(client, request.url, jar);
        if (!code)
            co_return std::unexpected(code.error());
        co_return Outcome(std::move(*code));
    }

}

Task<AuthResult<AuthStatus>> start_login(
    std::string const& username, std::string const& password, FlowSlot& slot, keychain::Keychain const& keys)
{
    auto client = CO_TRY(http_client());
    auto request = build_authorize_request();
    auto outcome = co_await run_stages(client, username, password, request, slot);
    if (!outcome)
        co_return std::unexpected(outcome.error());
    // A status here means the flow was parked, so there is no code yet and no token is exchanged.
    if (auto* status = std::get_if<AuthStatus>(&*outcome))
        co_return std::move(*status);
    auto code = std::get<std::string>(std::move(*outcome));
    co_return co_await exchange_tokens(code, request.verifier, keys);
}

namespace {

    // Posts the code; answers the authorization code. A refused code puts the flow back.
    Task<AuthResult<std::string>> code_for_mfa(
        HttpClient const& client, std::string const& code, FlowState& flow, FlowSlot& slot)
    {
        Json answer = Json::object();
        answer["code"] = code;
        auto reply = co_await submit_flow_challenge(client, flow.executor_url, answer, flow.cookies);
        if (!reply)
            co_return std::unexpected(reply.error());
        if (reply->is_object() && reply->contains("response_errors")) {
            auto message = fmt_errors((*reply)["response_errors"]);
            // The flow keeps its creation time, so repeated attempts share the first 300 seconds.
            // It is moved from here on, which is sound only because submit_mfa returns on an error
            // without reading the verifier.
            co_await slot.put(std::move(flow));
            co_return std::unexpected(AuthError::mfa_failed(message));
        }
        if (auto carried = code_in_to(*reply))
            co_return std::move(*carried);
        co_return co_await follow_authorize_for_code(client, flow.authorize_url, flow.cookies);
    }

}

Task<AuthResult<AuthStatus>> submit_mfa(
    std::string const& code, FlowSlot& slot, keychain::Keychain const& keys)
{
    // Taking the flow empties the slot before any request is sent, so a second submit meanwhile
    // gets a timeout instead of posting on the same session. An expired flow is thereby dropped
    // too.
    auto flow = co_await slot.take();
    if (!flow || flow->is_expired())
        co_return std::unexpected(AuthError::flow_timeout());
    auto client = CO_TRY(http_client());
    auto authorization = co_await code_for_mfa(client, code, *flow, slot);
    if (!authorization)
        co_return std::unexpected(authorization.error());
    co_return co_await exchange_tokens(*authorization, flow->verifier, keys);
}

Task<bool> flow_exists(std::string const& flow_slug)
{
    auto client = http_client();
    if (!client)
        co_return false;
    framework::net::Request request;
    request.url = fmt::format("{}{}{}/", provider().base, kExecutorPath, flow_slug);
    // Goes through send and not http_get: there is no jar, an error status comes back as a plain
    // number, and the body is left unread.
    auto sent = co_await send(*client, request);
    co_return sent && sent->status >= 200 && sent->status <= 399;
}

}
