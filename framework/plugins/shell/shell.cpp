/*
 * Answers the page's `open`: it reads the arguments, judges the target with may_open and passes it
 * to the Opener held in the application's state. A step that fails leaves through TRY, and its
 * error becomes the call's answer.
 */
#include "framework/plugins/shell/shell.hpp"

#include "framework/plugins/opener/opener.hpp"

#include "framework/core/args.hpp"

#include <regex>

namespace framework::shell {

namespace {

    class ShellPlugin final : public Plugin {
    public:
        std::string_view name() const override { return "shell"; }

        bool handle(Invoke& call) override
        {
            if (call.name() != "open")
                return false;
            call.answer(open(call));
            return true;
        }

    private:
        static Result<void> open(Invoke& call)
        {
            auto path = TRY(args::text(call, "path"));
            auto with = TRY(args::optional_text(call, "with"));
            // Naming a program in `with` is refused even when the target itself would pass.
            if (with || !may_open(path))
                return std::unexpected("Not allowed to open " + path);
            auto opener = TRY(args::state<opener::Opener>(call, "opener"));
            return opener->open_url(path);
        }
    };

}

bool may_open(std::string_view target)
{
    static std::regex const allowed(R"(^((mailto:\w+)|(tel:\+?\w+)|(https?://\w+)).+)");
    return std::regex_search(target.begin(), target.end(), allowed);
}

std::unique_ptr<Plugin> init() { return std::make_unique<ShellPlugin>(); }

}
