/*
 * Runs a registration as a series of pages. start opens the flow and submit posts the answers;
 * both have the server's challenge classified into a step: a prompt, a pending email or the end. A
 * redirect towards the authorize address ends the flow, and sign_in then gets a code and exchanges
 * it for tokens. Between calls the cookies, URLs and verifier wait in EnrollmentState. start also
 * leaves an entry for a browser sign-in, so a callback can finish the registration instead.
 */
#include "plugins/auth/enrollment.hpp"
#include "framework/core/result.hpp"

#include "plugins/auth/oidc.hpp"

#include "framework/net/url.hpp"
#include <fmt/format.h>

#include <cstdio>

namespace kelvora::auth::enrollment {

using flow_executor::text_member;
using framework::Json;

namespace {

    using Ordered = nlohmann::ordered_json;

    // Optional texts appear as null when absent, so each field object has the same keys in the
    // same order.
    Ordered field_json(PromptField const& field)
    {
        Ordered json;
        json["fieldKey"] = field.field_key;
        json["type"] = field.type;
        json["label"] = field.label;
        json["required"] = field.required;
        json["placeholder"] = or_null(field.placeholder);
        json["initialValue"] = or_null(field.initial_value);
        json["subText"] = or_null(field.sub_text);
        // No choices gives null, while an empty list from the server stays [].
        json["choices"] = field.choices ? Ordered(*field.choices) : Ordered();
        return json;
    }

    std::string flow_title(Json const& challenge)
    {
        if (!challenge.is_object() || !challenge.contains("flow_info"))
            return "";
        return text_member(challenge["flow_info"], "title").value_or("");
    }

}

// The "step" member tells the page which shape it has. The last case is the empty alternative,
// which sign_in uses for a finished registration.
Ordered to_json(EnrollmentStep const& step)
{
    Ordered json;
    if (auto const* prompt = std::get_if<Prompt>(&step.value)) {
        json["step"] = "fields";
        json["title"] = prompt->title;
        json["fields"] = Ordered::array();
        for (auto const& field : prompt->fields)
            json["fields"].push_back(field_json(field));
        // Started as an object so that a prompt without errors carries {} and not null.
        json["errors"] = Ordered::object();
        for (auto const& [key, messages] : prompt->errors)
            json["errors"][key] = messages;
    } else if (auto const* email = std::get_if<Email>(&step.value)) {
        json["step"] = "emailPending";
        json["title"] = email->title;
    } else {
        json["step"] = "done";
    }
    return json;
}

// Only the key is essential, because answers are sent back under it; an item without one is
// dropped. The rest has defaults: an item with field_key "email" and required given as the text
// "true" becomes type "text", an empty label and required false, since only a real boolean counts.
std::optional<PromptField> parse_field(Json const& item)
{
    auto key = text_member(item, "field_key");
    if (!key)
        return std::nullopt;
    PromptField field;
    field.field_key = *key;
    field.type = text_member(item, "type").value_or("text");
    field.label = text_member(item, "label").value_or("");
    field.required
        = item.contains("required") && item["required"].is_boolean() && item["required"].get<bool>();
    field.placeholder = text_member(item, "placeholder");
    field.initial_value = text_member(item, "initial_value");
    field.sub_text = text_member(item, "sub_text");
    if (item.contains("choices") && item["choices"].is_array()) {
        std::vector<std::string> choices;
        // Entries that are not strings are skipped, so ["a", 3, "b"] becomes "a" and "b".
        for (auto const& choice : item["choices"])
            if (choice.is_string())
                choices.push_back(choice.get<std::string>());
        field.choices = std::move(choices);
    }
    return field;
}

Errors parse_errors(Json const& value)
{
    Errors errors;
    if (!value.is_object())
        return errors;
    for (auto const& [key, items] : value.items()) {
        // The key is entered before its messages are looked at, so a field with a malformed list
        // still shows up with no messages. For example, {"email": [{"string": "Taken"}], "name":
        // 1} gives email one message and name an empty list.
        auto& messages = errors[key];
        if (!items.is_array())
            continue;
        for (auto const& item : items)
            if (auto message = text_member(item, "string"))
                messages.push_back(*message);
    }
    return errors;
}

// The component name alone picks the stage. A missing name and an unknown one both become
// Unsupported, which step_of turns into an error, so a new stage type needs a case here and one
// there.
ParsedStage parse_stage(Json const& challenge)
{
    auto name = text_member(challenge, "component");
    if (!name)
        return Unsupported { "" };
    if (*name == "ak-stage-email")
        return Email { flow_title(challenge) };
    if (*name == "xak-flow-redirect")
        return Redirect { text_member(challenge, "to").value_or("") };
    if (*name == "ak-stage-prompt") {
        Prompt prompt { flow_title(challenge), {}, {} };
        // Unusable fields are left out one by one; a prompt may therefore end up with an empty
        // list and is still shown.
        if (challenge.contains("fields") && challenge["fields"].is_array())
            for (auto const& item : challenge["fields"])
                if (auto field = parse_field(item))
                    prompt.fields.push_back(std::move(*field));
        if (challenge.contains("response_errors"))
            prompt.errors = parse_errors(challenge["response_errors"]);
        return prompt;
    }
    return Unsupported { *name };
}

// Builds the address that challenges are read from and answers posted to. The provider's base is
// cut from next, leaving a path: base plus "/a?x=1" becomes "/a?x=1". It is then encoded so that
// its own ? and & stay inside the one query value. An address with another beginning is passed on
// whole.
std::string executor_url(std::string_view next)
{
    auto base = provider().base;
    if (next.starts_with(base))
        next.remove_prefix(base.size());
    return fmt::format("{}/api/v3/flows/executor/{}/?next={}", base, kFlowSlug,
        framework::net::percent_encode_component(next));
}

namespace {

    // A step for every stage but a redirect.
    AuthResult<Outcome> step_of(ParsedStage&& stage)
    {
        if (auto* prompt = std::get_if<Prompt>(&stage))
            return Outcome { EnrollmentStep { std::move(*prompt) }, std::nullopt };
        if (auto* email = std::get_if<Email>(&stage))
            return Outcome { EnrollmentStep { std::move(*email) }, std::nullopt };
        // std::get throws for any other alternative, so a Redirect must never get this far;
        // classify deals with those before calling.
        return std::unexpected(AuthError::login_failed(
            fmt::format("Unsupported registration stage: {}", std::get<Unsupported>(stage).component)));
    }

    // The end of a registration: the code from `to` or from the code chase, exchanged for tokens.
    Task<AuthResult<Outcome>> sign_in(HttpClient const& client, std::string const& to,
        flow_executor::FlowState& record, keychain::Keychain const& keys)
    {
        AuthResult<std::string> code = std::unexpected(AuthError::login_failed("No code in URL"));
        // A redirect that already carries the code needs no further request. Otherwise the
        // original authorize address is followed with the cookies gathered during the flow, which
        // identify the new user.
        if (has_auth_code(to))
            code = extract_code(to);
        else
            code = co_await flow_executor::follow_authorize_for_code(
                client, record.authorize_url, record.cookies);
        if (!code)
            co_return std::unexpected(code.error());
        // The verifier has to be the one made with this record's authorize request, or the
        // exchange is refused.
        auto status = co_await exchange_tokens(*code, record.verifier, keys);
        if (!status)
            co_return std::unexpected(status.error());
        // The status beside the empty step is the sign of a finished registration: submit then
        // drops its record, and the plugin announces the sign-in.
        co_return Outcome { EnrollmentStep { std::monostate {} }, std::move(*status) };
    }

    // Classifies up to five challenges, following redirects, into a step.
    Task<AuthResult<Outcome>> classify(HttpClient const& client, Json const& first,
        flow_executor::FlowState& record, keychain::Keychain const& keys)
    {
        Json challenge = first;
        // The limit stops a server that keeps redirecting. Four redirects followed by a prompt
        // still work, because the prompt is read on the fifth pass; five redirects end in the
        // error below.
        for (int pass = 0; pass < 5; ++pass) {
            auto stage = parse_stage(challenge);
            auto const* redirect = std::get_if<Redirect>(&stage);
            if (!redirect)
                co_return step_of(std::move(stage));
            // Being sent back to the authorize address, or straight to one with a code, means that
            // the flow itself is complete.
            if (has_auth_code(redirect->to)
                || redirect->to.find("/application/o/authorize/") != std::string::npos)
                co_return co_await sign_in(client, redirect->to, record, keys);
            // Any other redirect target is not visited; the executor is asked again with the same
            // cookies and answers with the stage that is now current.
            auto next
                = co_await flow_executor::get_flow_challenge(client, record.executor_url, record.cookies);
            if (!next)
                co_return std::unexpected(next.error());
            challenge = std::move(*next);
        }
        co_return std::unexpected(AuthError::login_failed("Registration did not finish"));
    }

    // Posts the page's answers as they came; a redirect becomes a redirect challenge.
    Task<AuthResult<Json>> post_stage(
        HttpClient const& client, std::string const& url, Json const& data, CookieJar& jar)
    {
        auto reply = co_await http_post(client, url, data, jar);
        if (!reply)
            co_return std::unexpected(reply.error());
        if (reply->status >= 300 && reply->status <= 399) {
            // Locations can carry a code in the query, so the query is redacted before the text is
            // shortened and logged. For cookies only the names are written.
            auto location = reply->location.value_or("");
            std::fprintf(stderr, "[auth] POST %d -> %s\n", reply->status,
                truncate_utf8(redact_query(location), 80).c_str());
            std::fprintf(stderr, "[auth] cookies after POST: %s\n", jar.names().c_str());
            co_return flow_executor::synthetic_redirect(reply->location);
        }
        // Outside redirects the reply has to be JSON, since the next step is read from it.
        if (!reply->json)
            co_return std::unexpected(AuthError::login_failed("Empty response from flow"));
        co_return std::move(*reply->json);
    }

    // The answers posted and the reply classified.
    Task<AuthResult<Outcome>> answer(HttpClient const& client, Json const& data,
        flow_executor::FlowState& record, keychain::Keychain const& keys)
    {
        // The record's jar is passed by reference, so cookies set by this reply are used by the
        // requests that follow and are kept with the record.
        auto challenge = co_await post_stage(client, record.executor_url, data, record.cookies);
        if (!challenge)
            co_return std::unexpected(challenge.error());
        co_return co_await classify(client, *challenge, record, keys);
    }

    // A registration's record and the state of its authorize request.
    struct Attempt {
        flow_executor::FlowState record;
        std::string state;
    };

    std::unique_ptr<Attempt> new_attempt()
    {
        auto request = build_authorize_request();
        // The verifier is copied and the state is moved only afterwards; both come from the same
        // authorize request and have to stay paired.
        flow_executor::FlowState record { executor_url(request.url), request.url, request.verifier, {}, {} };
        return std::make_unique<Attempt>(Attempt { std::move(record), std::move(request.state) });
    }

    // The first challenge of a new registration, classified.
    Task<AuthResult<Outcome>> first_step(
        HttpClient const& client, flow_executor::FlowState& record, keychain::Keychain const& keys)
    {
        auto first = co_await flow_executor::get_flow_challenge(client, record.executor_url, record.cookies);
        if (!first)
            co_return std::unexpected(first.error());
        co_return co_await classify(client, *first, record, keys);
    }

    // Keeps a started registration: the browser sign-in that may finish it, then its record.
    Task<void> remember(EnrollmentState& pending, social::SocialSlot& pending_social,
        flow_executor::FlowState&& record, std::string const& state)
    {
        {
            auto guard = co_await pending_social.mutex.lock();
            // The verifier is copied because the record below needs its own for finishing through
            // submit. This entry replaces any browser sign-in that was waiting, and it lives for
            // the enrollment time and not the shorter or longer social one.
            social::PendingSocialLogin entry { state, record.verifier, std::chrono::steady_clock::now(),
                social::kEnrollmentTtl };
            pending_social.entry = std::move(entry);
        }
        // Stamped only now, so the time spent on the first requests does not count towards the
        // expiry.
        record.created = std::chrono::steady_clock::now();
        co_await pending.put(std::move(record));
    }

}

Task<AuthResult<Outcome>> start(
    EnrollmentState& pending, social::SocialSlot& pending_social, keychain::Keychain const& keys)
{
    auto client = CO_TRY(http_client());
    // On the heap: a coroutine frame past about 1 KiB meets a false GCC 12 warning.
    auto attempt = new_attempt();
    auto outcome = co_await first_step(client, attempt->record, keys);
    // A failed first step stores nothing, which leaves an earlier registration and browser sign-in
    // as they were.
    if (outcome)
        co_await remember(pending, pending_social, std::move(attempt->record), attempt->state);
    co_return outcome;
}

Task<AuthResult<Outcome>> submit(EnrollmentState& pending, Json const& data, keychain::Keychain const& keys)
{
    // The record is out of the shared state while the answers are posted, and goes back below if
    // it is still needed. A missing record and an expired one are reported alike, as a timeout.
    auto record = co_await pending.take();
    if (!record || record->is_expired())
        co_return std::unexpected(AuthError::flow_timeout());
    auto client = CO_TRY(http_client());
    auto outcome = co_await answer(client, data, *record, keys);
    // Put back after an error or an unfinished step, with a fresh time, so the user can correct a
    // field or go on to the next page. Only an outcome with a status, meaning tokens were
    // received, lets the record go.
    if (!outcome || !outcome->status) {
        record->created = std::chrono::steady_clock::now();
        co_await pending.put(std::move(*record));
    }
    co_return outcome;
}

Task<void> cancel(EnrollmentState& pending)
{
    // Taken so that the reset does not run while another holder of this lock is using the record;
    // with nothing pending the reset has no effect.
    auto guard = co_await pending.mutex.lock();
    pending.flow.reset();
}

}
