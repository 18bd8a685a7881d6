/*
 * Receives sign-in commands by name, reads their arguments and runs each as a coroutine that
 * answers the call with a value or an error text. handle checks the name against kCommands; route
 * picks the branch, copies what the body needs and spawns it. Bodies that use the keychain open it
 * first through open_services and stop there if that fails. The parked flow, the pending browser
 * sign-in and the pending registration live in state that setup registers, so setup has to run
 * before the commands that read it. complete_callback enters from outside a command and uses the
 * entry left by start_social_login or enrollment_start.
 */
#include "plugins/auth/auth.hpp"
#include "framework/core/result.hpp"

#include "plugins/auth/commands.hpp"
#include "plugins/auth/enrollment.hpp"
#include "plugins/auth/flow_executor.hpp"
#include "plugins/auth/oidc.hpp"
#include "plugins/auth/social.hpp"

#include "framework/core/args.hpp"
#include "framework/core/log.hpp"
#include "framework/core/task.hpp"
#include "framework/net/url.hpp"

#include "framework/plugins/opener/opener.hpp"

#include <fmt/format.h>

namespace kelvora::auth {

namespace {

    using framework::Invoke;
    using Ordered = nlohmann::ordered_json;
    using commands::Services;

    // Flattens an AuthResult for the caller of a command: the value is moved out, and an error
    // keeps only its display text. The error's kind is gone after this, so decisions such as
    // telling Offline from a refusal have to be made before the conversion.
    template <typename T> framework::Result<T> to_result(AuthResult<T> result)
    {
        if (!result)
            return std::unexpected(result.error().display());
        return std::move(*result);
    }

    // Same flattening as to_result, with the status turned into JSON on the way. An
    // unauthenticated status is a value and not an error, so it reaches the caller as a normal
    // answer.
    framework::Result<Ordered> status_result(AuthResult<AuthStatus> const& status)
    {
        if (!status)
            return std::unexpected(status.error().display());
        return to_json(*status);
    }

    // The process's services. The keychain opens with the secret store, which
    // may wait on a locked keyring, never longer than the store's limit.
    Task<AuthResult<Services>> open_services()
    {
        auto keys = co_await keychain::open_shared();
        // The store's own error is wrapped as an AuthError so that command bodies can report it
        // through display() like their other failures.
        if (!keys)
            co_return std::unexpected(AuthError::keychain(std::move(keys.error())));
        // Services owns the keychain but holds the gate by reference, so the gate has to outlive
        // the services built here.
        co_return Services { std::move(*keys), rotation::refresh_gate() };
    }

    // Asks the provider which external sign-ins it offers by beginning an authorize request and
    // reading the first challenge. The request's state and verifier are dropped afterwards, so
    // nothing here can be completed into a sign-in.
    Task<AuthResult<std::vector<social::LoginSource>>> fetch_login_sources()
    {
        auto client = CO_TRY(http_client());
        // One jar serves both requests, so cookies set while resolving the executor URL are there
        // when the challenge is fetched.
        CookieJar jar;
        auto request = build_authorize_request();
        auto resolved = co_await flow_executor::resolve_executor_url(client, request.url, jar);
        if (!resolved)
            co_return std::unexpected(resolved.error());
        // A flow that answers with a code has no challenge to read sources from, so the list is
        // empty and this is not an error.
        if (resolved->kind == flow_executor::ResolvedFlow::Kind::Code)
            co_return std::vector<social::LoginSource>();
        auto challenge = co_await flow_executor::get_flow_challenge(client, resolved->value, jar);
        if (!challenge)
            co_return std::unexpected(challenge.error());
        co_return social::parse_sources(*challenge);
    }

    // Prepares a browser sign-in, parks what its callback will need, then opens the browser. The
    // returned text only says that the browser was opened; the sign-in itself ends later in
    // complete_callback.
    Task<AuthResult<std::string>> start_social_login(
        std::string const& slug, social::SocialSlot& pending, framework::AppHandle const& app)
    {
        auto request = build_authorize_request();
        // The slug comes from the caller's arguments, so the flow name built from it is encoded
        // before flow_exists gets it.
        auto const flow_slug = framework::net::percent_encode_component(social::provider_flow_slug(slug));
        auto exists = co_await flow_executor::flow_exists(flow_slug);
        auto url = social::browser_url_for(slug, request.url, exists);
        {
            // The entry is stored before the browser opens, so a fast callback already finds its
            // state and verifier. The block ends the lock before the opener runs. A second start
            // overwrites the first entry, so only the latest browser sign-in can be redeemed.
            auto guard = co_await pending.mutex.lock();
            social::PendingSocialLogin entry { request.state, request.verifier,
                std::chrono::steady_clock::now(), social::kSocialTtl };
            pending.entry = std::move(entry);
        }
        // The opener is looked up at run time and may be absent; that case becomes an ordinary
        // error, so both failures share the message below.
        auto opener = app.try_state<framework::opener::Opener>();
        auto opened = opener ? opener->open_url(url)
                             : framework::Result<void>(std::unexpected("the opener is not registered"));
        if (!opened)
            co_return std::unexpected(
                AuthError::login_failed(fmt::format("Could not open the browser: {}", opened.error())));
        co_return std::string("browser");
    }

    // Ends a registration command. A status is present only when the registration has finished
    // with tokens; listeners then get the event as well as the caller getting the "done" step. For
    // a prompt or a pending email nothing is emitted.
    framework::Result<Ordered> step_result(
        framework::AppHandle const& app, AuthResult<enrollment::Outcome> outcome)
    {
        if (!outcome)
            return std::unexpected(outcome.error().display());
        if (outcome->status)
            app.emit("auth-status-changed", framework::Json(to_json(*outcome->status)));
        return enrollment::to_json(outcome->step);
    }

    class AuthPlugin final : public framework::Plugin {
    public:
        // The provider is set at construction, before setup or any command runs, because URL
        // building such as enrollment's executor_url reads it through provider().
        explicit AuthPlugin(Provider provider) { use_provider(std::move(provider)); }

        std::string_view name() const override { return "auth"; }

        // Registers the holders that route later looks up by type through args::state. They are
        // shared by successive commands, which is how mfa_submit finds the flow that login_native
        // parked.
        framework::Result<void> setup(framework::AppHandle& app) override
        {
            app.manage(flow_executor::new_shared_flow_state());
            app.manage(social::new_shared_social_state());
            app.manage(std::make_shared<enrollment::EnrollmentState>());
            return {};
        }

        // False means the name is not one of this plugin's commands and leaves the call untouched.
        // True means the call was taken, even when it was refused.
        bool handle(Invoke& call) override
        {
            auto const name = call.name();
            auto const found = std::ranges::find(kCommands, name);
            if (found == std::end(kCommands))
                return false;
            // A refusal comes from a missing argument or state. In route every such check stands
            // before the call is moved into spawn_command, so the call is still whole here and can
            // be rejected. Keep that order when adding a branch.
            if (auto refused = route(call, name); !refused)
                call.reject(refused.error());
            return true;
        }

    private:
        // A new command needs both a name here and a branch in route. The last branch of route has
        // no name test, so a name listed here without its own branch would run enrollment_cancel.
        static constexpr std::string_view kCommands[] = { "login_native", "mfa_submit", "logout", "status",
            "refresh", "get_token", "restore_session", "get_user_info", "login_sources", "start_social_login",
            "cancel_social_login", "save_paired_token", "get_paired_token", "delete_paired_token",
            "enrollment_start", "enrollment_submit", "enrollment_cancel" };

        // Reads the arguments and state on the delivering thread, then runs the body as a task.
        static framework::Result<void> route(Invoke& call, std::string_view name)
        {
            namespace args = framework::args;
            if (name == "login_native") {
                auto username = TRY(args::text(call, "username"));
                auto password = TRY(args::text(call, "password"));
                auto slot = TRY(args::state<flow_executor::FlowSlot>(call, "pendingFlow"));
                // The body captures copies and the slot's handle, not references to locals,
                // because route may have returned before the coroutine finishes. The other bodies
                // follow the same rule.
                auto body = [username, password, slot](Invoke&) -> Task<framework::Result<Ordered>> {
                    auto services = co_await open_services();
                    if (!services)
                        co_return std::unexpected(services.error().display());
                    // On a sign-in that needs a second factor the slot carries the flow over to
                    // mfa_submit, which reads the same FlowSlot state.
                    auto status
                        = co_await flow_executor::start_login(username, password, *slot, services->keys);
                    co_return status_result(status);
                };
                framework::spawn_command(std::move(call), std::move(body));
            } else if (name == "mfa_submit") {
                auto code = TRY(args::text(call, "code"));
                auto slot = TRY(args::state<flow_executor::FlowSlot>(call, "pendingFlow"));
                auto body = [code, slot](Invoke&) -> Task<framework::Result<Ordered>> {
                    auto services = co_await open_services();
                    if (!services)
                        co_return std::unexpected(services.error().display());
                    auto status = co_await flow_executor::submit_mfa(code, *slot, services->keys);
                    co_return status_result(status);
                };
                framework::spawn_command(std::move(call), std::move(body));
            } else if (name == "logout") {
                auto body = [](Invoke&) -> Task<framework::Result<void>> {
                    auto services = co_await open_services();
                    if (!services)
                        co_return std::unexpected(services.error().display());
                    commands::logout(*services);
                    co_return framework::Result<void>();
                };
                framework::spawn_command(std::move(call), std::move(body));
            } else if (name == "status" || name == "restore_session" || name == "refresh") {
                // The name is copied into an owned string because the call it was read from is
                // moved away when the body is spawned.
                std::string const which(name);
                auto body = [which](Invoke&) -> Task<framework::Result<Ordered>> {
                    auto services = co_await open_services();
                    if (!services)
                        co_return std::unexpected(services.error().display());
                    // The result needs some value before the branches assign it; each of the three
                    // replaces this one.
                    AuthResult<AuthStatus> status = AuthStatus::unauthenticated();
                    if (which == "status")
                        status = co_await commands::status(*services);
                    else if (which == "refresh")
                        status = co_await commands::refresh(*services);
                    else
                        status = co_await commands::restore_session(*services);
                    co_return status_result(status);
                };
                framework::spawn_command(std::move(call), std::move(body));
            } else if (name == "get_token") {
                auto body = [](Invoke&) -> Task<framework::Result<std::string>> {
                    auto services = co_await open_services();
                    if (!services)
                        co_return std::unexpected(services.error().display());
                    auto token = co_await commands::get_token(*services);
                    co_return to_result(std::move(token));
                };
                framework::spawn_command(std::move(call), std::move(body));
            } else if (name == "get_user_info") {
                auto body = [](Invoke&) -> Task<framework::Result<Ordered>> {
                    auto services = co_await open_services();
                    if (!services)
                        co_return std::unexpected(services.error().display());
                    auto user = co_await commands::get_user_info(*services);
                    if (!user)
                        co_return std::unexpected(user.error().display());
                    co_return to_json(*user);
                };
                framework::spawn_command(std::move(call), std::move(body));
            } else if (name == "login_sources") {
                // Reading the sources needs no stored tokens, so this body skips open_services and
                // works while the keychain is locked.
                auto body = [](Invoke&) -> Task<framework::Result<Ordered>> {
                    auto sources = co_await fetch_login_sources();
                    if (!sources)
                        co_return std::unexpected(sources.error().display());
                    // Started as an explicit array so that no sources gives [] to the caller
                    // instead of null.
                    Ordered list = Ordered::array();
                    for (auto const& source : *sources)
                        list.push_back(social::to_json(source));
                    co_return list;
                };
                framework::spawn_command(std::move(call), std::move(body));
            } else if (name == "start_social_login") {
                auto slug = TRY(args::text(call, "slug"));
                auto pending = TRY(args::state<social::SocialSlot>(call, "pendingSocial"));
                // The handle is copied out now, since the call no longer belongs to this function
                // once the body is spawned.
                auto app = call.app();
                auto body = [slug, pending, app](Invoke&) -> Task<framework::Result<std::string>> {
                    auto started = co_await start_social_login(slug, *pending, app);
                    co_return to_result(std::move(started));
                };
                framework::spawn_command(std::move(call), std::move(body));
            } else if (name == "cancel_social_login") {
                TRY(args::state<social::SocialSlot>(call, "pendingSocial"));
                auto body = [](Invoke&) -> Task<framework::Result<void>> {
                    framework::log::record(framework::log::Level::Info, "auth::commands",
                        "[auth] provider login: cancel requested");
                    co_return framework::Result<void>();
                };
                framework::spawn_command(std::move(call), std::move(body));
            } else if (name == "save_paired_token" || name == "get_paired_token"
                || name == "delete_paired_token") {
                auto printer = TRY(args::text(call, "printerId"));
                // Only saving requires a "token" argument; reading and deleting leave this empty.
                // The body dereferences it only under the save name, so the two name tests have to
                // stay in step.
                std::optional<std::string> token;
                if (name == "save_paired_token")
                    token = TRY(args::text(call, "token"));
                std::string const which(name);
                auto body = [which, printer, token](
                                Invoke&) -> Task<framework::Result<std::optional<std::string>>> {
                    auto services = co_await open_services();
                    if (!services)
                        co_return std::unexpected(services.error().display());
                    auto const& keys = services->keys;
                    // Reading returns its result directly because it has a token to give back.
                    // Saving and deleting only succeed or fail, and go through the shared error
                    // check below.
                    if (which == "get_paired_token")
                        co_return keys.get_paired_token(printer);
                    auto changed = which == "save_paired_token" ? keys.save_paired_token(printer, *token)
                                                                : keys.delete_paired_token(printer);
                    if (!changed)
                        co_return std::unexpected(AuthError::keychain(changed.error()).display());
                    // Success without a value: all three commands share one result type, so saving
                    // and deleting answer with an empty optional.
                    co_return std::optional<std::string>();
                };
                framework::spawn_command(std::move(call), std::move(body));
            } else if (name == "enrollment_start") {
                auto pending = TRY(args::state<enrollment::EnrollmentState>(call, "pending"));
                // Starting a registration also needs the browser sign-in state, because the
                // registration may be finished by a callback and stores an entry there.
                auto pending_social = TRY(args::state<social::SocialSlot>(call, "pendingSocial"));
                auto app = call.app();
                auto body = [pending, pending_social, app](Invoke&) -> Task<framework::Result<Ordered>> {
                    auto services = co_await open_services();
                    if (!services)
                        co_return std::unexpected(services.error().display());
                    auto outcome = co_await enrollment::start(*pending, *pending_social, services->keys);
                    co_return step_result(app, std::move(outcome));
                };
                framework::spawn_command(std::move(call), std::move(body));
            } else if (name == "enrollment_submit") {
                // The JSON value is copied out of the call, which is moved away before the body
                // reads it. Its shape is not checked here; the answers are posted as they came.
                auto data = *TRY(args::value(call, "data"));
                auto pending = TRY(args::state<enrollment::EnrollmentState>(call, "pending"));
                auto app = call.app();
                auto body = [data, pending, app](Invoke&) -> Task<framework::Result<Ordered>> {
                    auto services = co_await open_services();
                    if (!services)
                        co_return std::unexpected(services.error().display());
                    auto outcome = co_await enrollment::submit(*pending, data, services->keys);
                    co_return step_result(app, std::move(outcome));
                };
                framework::spawn_command(std::move(call), std::move(body));
            } else {
                // Reached for enrollment_cancel. Dropping the pending registration touches no
                // stored tokens, so the keychain is not opened.
                auto pending = TRY(args::state<enrollment::EnrollmentState>(call, "pending"));
                auto body = [pending](Invoke&) -> Task<framework::Result<void>> {
                    co_await enrollment::cancel(*pending);
                    co_return framework::Result<void>();
                };
                framework::spawn_command(std::move(call), std::move(body));
            }
            // Success here means that the body was handed over, not that it succeeded; later
            // failures travel through the body's own result.
            return {};
        }
    };

}

std::unique_ptr<framework::Plugin> init(Provider provider)
{
    return std::make_unique<AuthPlugin>(std::move(provider));
}

// Returns at once and finishes the sign-in in a task of its own. There is no caller to answer, so
// the outcome goes out as an event or, if the keychain does not open, only to the log.
void complete_callback(framework::AppHandle const& app, std::string url)
{
    // Without the registered state there is nothing to redeem the URL against, so the callback is
    // dropped.
    auto pending = app.try_state<social::SocialSlot>();
    if (!pending)
        return;
    // The captures are owned copies, because the caller's references may be gone when the task
    // runs. complete_social_login takes them by reference and is awaited inside, so they last
    // until it ends.
    auto task = [app, url = std::move(url), pending]() -> Task<void> {
        auto services = co_await open_services();
        if (!services) {
            framework::log::record(framework::log::Level::Warn, "auth::commands", "[auth] callback: {}",
                services.error().display());
            co_return;
        }
        co_await commands::complete_social_login(app, url, *pending, *services);
    };
    // The lambda itself is passed, not the result of calling it: co_spawn keeps the function
    // object alive while its coroutine runs, and the captures live in that object. Detached means
    // that nobody waits for it.
    boost::asio::co_spawn(framework::runtime::io(), std::move(task), boost::asio::detached);
}

}
