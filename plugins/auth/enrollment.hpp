// Self-service registration through the provider's enrollment flow: the
// stage classification, the steps handed to the page, and the driver that
// starts, answers and cancels a registration.
// Threads: coroutines on the shared runtime; the record is locked only to take or put it.
#pragma once

#include "plugins/auth/flow_executor.hpp"
#include "plugins/auth/keychain.hpp"
#include "plugins/auth/social.hpp"

#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace kelvora::auth::enrollment {

inline constexpr char kFlowSlug[] = "kelvora-enrollment";

struct PromptField {
    std::string field_key;
    std::string type;
    std::string label;
    bool required { false };
    std::optional<std::string> placeholder;
    std::optional<std::string> initial_value;
    std::optional<std::string> sub_text;
    std::optional<std::vector<std::string>> choices;
};

using Errors = std::map<std::string, std::vector<std::string>>;

struct Prompt {
    std::string title;
    std::vector<PromptField> fields;
    Errors errors;
};
struct Email {
    std::string title;
};
struct Redirect {
    std::string to;
};
struct Unsupported {
    std::string component;
};
using ParsedStage = std::variant<Prompt, Email, Redirect, Unsupported>;

// fields, emailPending or done.
struct EnrollmentStep {
    std::variant<Prompt, Email, std::monostate> value;
};
nlohmann::ordered_json to_json(EnrollmentStep const& step);

using EnrollmentState = flow_executor::FlowSlot;

ParsedStage parse_stage(framework::Json const& challenge);
std::optional<PromptField> parse_field(framework::Json const& item);
Errors parse_errors(framework::Json const& value);
std::string executor_url(std::string_view next);

struct Outcome {
    EnrollmentStep step;
    std::optional<AuthStatus> status; // with the done step only
};

Task<AuthResult<Outcome>> start(
    EnrollmentState& pending, social::SocialSlot& pending_social, keychain::Keychain const& keys);
Task<AuthResult<Outcome>> submit(
    EnrollmentState& pending, framework::Json const& data, keychain::Keychain const& keys);
Task<void> cancel(EnrollmentState& pending);

}
