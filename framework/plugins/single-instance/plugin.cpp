/*
 * Claims the application's session name during setup and then either keeps it or ends the process.
 * The claim's handler carries its own copies of the app handle and the callback, so later starts
 * reach the callback without going through the plugin object.
 */
#include "framework/plugins/single-instance/plugin.hpp"

#include "framework/plugins/single-instance/session_name.hpp"
#include "framework/plugins/support/command_line.hpp"

#include "framework/core/context.hpp"

#include <cstdlib>
#include <filesystem>

namespace framework::single_instance {

namespace {

    class SingleInstancePlugin final : public Plugin {
    public:
        explicit SingleInstancePlugin(Callback callback)
            : m_callback(std::move(callback))
        {
        }

        std::string_view name() const override { return "single-instance"; }

        Result<void> setup(AppHandle& app) override
        {
            // With an error code, an unreadable working directory gives an empty path instead of
            // an exception.
            std::error_code error;
            auto cwd = std::filesystem::current_path(error).string();
            auto claim = TRY(SessionName::claim(app.config().identifier, support::command_line(), cwd,
                [app, callback = m_callback](
                    std::vector<std::string> arguments, std::string directory) mutable {
                    callback(app, std::move(arguments), std::move(directory));
                }));
            if (claim.first == SessionName::Role::HandedOver)
                std::exit(0);
            // The plugin must hold the claim: destroying it unregisters the object that later
            // starts call.
            m_name = std::move(claim.second);
            return {};
        }

    private:
        Callback m_callback;
        std::unique_ptr<SessionName> m_name;
    };

}

std::unique_ptr<Plugin> init(Callback callback)
{
    return std::make_unique<SingleInstancePlugin>(std::move(callback));
}

}
