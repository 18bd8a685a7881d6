/*
 * Connects the device plugin's commands to the settings store and the identity queries. At
 * start-up setup creates one SettingsStore and hands it to the application; the two settings
 * commands later fetch that same store through the call. The identity commands need no state and
 * run their tools while the call is being handled. Results and errors alike go back through
 * call.answer.
 */
#include "plugins/device/device.hpp"

#include "plugins/device/commands.hpp"
#include "plugins/device/settings.hpp"

#include "framework/core/args.hpp"

namespace kelvora::device {

namespace {

    using framework::Invoke;
    using framework::Json;
    using framework::Result;

    class DevicePlugin final : public framework::Plugin {
    public:
        std::string_view name() const override { return "device"; }

        Result<void> setup(framework::AppHandle& app) override
        {
            auto directory = app.path().app_data_dir();
            if (!directory)
                return std::unexpected("failed to resolve app data dir");
            // The store treats an unusable settings file as empty, so setup fails here only when
            // the folder cannot be resolved.
            app.manage(std::make_shared<settings::SettingsStore>(*directory));
            return {};
        }

        bool handle(Invoke& call) override
        {
            // An unknown name returns false with the call left unanswered; a known one returns
            // true even if its answer is an error.
            auto const name = call.name();
            if (name == "settings_get")
                call.answer(settings_get(call));
            else if (name == "settings_set")
                call.answer(settings_set(call));
            else if (name == "fingerprint")
                call.answer(commands::fingerprint());
            else if (name == "mac_address")
                call.answer(commands::mac_address());
            else if (name == "pc_name")
                call.answer(commands::pc_name());
            else
                return false;
            return true;
        }

    private:
        static Result<Json> settings_get(Invoke const& call)
        {
            auto key = TRY(framework::args::text(call, "key"));
            auto store = TRY(framework::args::state<settings::SettingsStore>(call, "store"));
            return store->get(key);
        }

        static Result<void> settings_set(Invoke const& call)
        {
            auto key = TRY(framework::args::text(call, "key"));
            auto value = TRY(framework::args::value(call, "value"));
            // The arguments are checked before the store is fetched, so a call with a bad argument
            // changes nothing.
            auto store = TRY(framework::args::state<settings::SettingsStore>(call, "store"));
            return store->set(key, *value);
        }
    };

}

std::unique_ptr<framework::Plugin> init() { return std::make_unique<DevicePlugin>(); }

}
