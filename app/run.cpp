#include "app/run.hpp"

#include "app/router.hpp"
#include "app/setup.hpp"
#include "framework/plugins/deep-link/deep_link.hpp"
#include "framework/plugins/dialog/dialog.hpp"
#include "framework/plugins/http/http.hpp"
#include "framework/plugins/notification/notification.hpp"
#include "framework/plugins/opener/opener.hpp"
#include "framework/plugins/process/process.hpp"
#include "framework/plugins/shell/shell.hpp"
#include "framework/plugins/single-instance/plugin.hpp"
#include "framework/plugins/updater/updater.hpp"

#include "config/app/app.hpp"
#include "config/hosts/hosts.hpp"
#include "framework/plugins/log/plugin.hpp"
#include "plugins/auth/auth.hpp"
#include "plugins/device/device.hpp"
#include "plugins/vpn/commands/vpn.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <malloc.h>
#include <memory>
#include <optional>
#include <pthread.h>
#include <string>
#include <string_view>
#include <vector>

namespace kelvora {

namespace {

    using PluginFactory = std::unique_ptr<framework::Plugin> (*)();

    // The test CA of KELVORA_TEST_HOSTS, trusted by the plugins that reach the maker's hosts.
    std::string extra_ca_file()
    {
        auto const& ca_file = ::kelvora::config::hosts().extra_ca_file;
        return ca_file ? ca_file->string() : std::string();
    }

    // DEBUG and above everywhere; the MQTT, SSH and SFTP client modules only
    // from WARN; standard output and `KelvoraHub.log`, rotation keeps all files.
    std::unique_ptr<framework::Plugin> log_plugin()
    {
        using framework::log::Level;
        framework::log::Settings settings;
        settings.level = Level::Debug;
        settings.limits = { { "mosquitto", Level::Warn }, { "ssh", Level::Warn }, { "sftp", Level::Warn } };
        return framework::log::plugin(std::move(settings));
    }

    // The plugins in their registration order; the order is part of the
    // application's contract (single instance first, so a second start ends
    // before anything else is initialised):
    // single instance, log, shell, deep-link, opener, http, notification,
    // dialog, device, auth, vpn, updater, process.
    std::vector<PluginFactory> const& plugin_order()
    {
        static std::vector<PluginFactory> const order {
            [] { return framework::single_instance::init(on_second_instance); },
            log_plugin,
            framework::shell::init,
            framework::deep_link::init,
            framework::opener::init,
            [] { return framework::http::init({ extra_ca_file() }); },
            framework::notification::init,
            framework::dialog::init,
            kelvora::device::init,
            [] {
                return kelvora::auth::init({ ::kelvora::config::hosts().sign_in,
                    std::string(::kelvora::config::auth_client_id()), extra_ca_file() });
            },
            kelvora::vpn::init,
            [] { return framework::updater::init({ extra_ca_file() }); },
            framework::process::init,
        };
        return order;
    }

    constexpr std::size_t context_stack_size = 8 * 1024 * 1024;

}

framework::Builder assemble()
{
    framework::Builder builder;
    for (auto make : plugin_order())
        builder.plugin(make());
    builder.invoke_handler(router::route);
    builder.setup(setup);
    return builder;
}

framework::Context build_context()
{
    struct Job {
        std::optional<framework::Context> context;
    } job;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, context_stack_size);
    pthread_t thread;
    int created = pthread_create(
        &thread, &attributes,
        [](void* data) -> void* {
            auto* job = static_cast<Job*>(data);
            try {
                job->context = kelvora::config::generate_context(kelvora::config::embedded_assets());
            } catch (...) {
                job->context.reset();
            }
            return nullptr;
        },
        &job);
    pthread_attr_destroy(&attributes);
    if (created != 0) {
        std::fputs("unable to create thread with 8MiB stack\n", stderr);
        std::abort();
    }
    pthread_join(thread, nullptr);
    if (!job.context) {
        std::fputs("the generated context panicked during its creation\n", stderr);
        std::exit(101);
    }
    return std::move(*job.context);
}

void launch(framework::Builder builder, framework::Context context)
{
    // Printer bodies pass through here in buffers of a megabyte or more. With
    // glibc's sliding threshold such buffers come from the thread arenas
    // after the first is freed, and those arenas keep the memory for the rest
    // of the run; a fixed threshold maps each one and gives it back when freed.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    auto app = builder.build(std::move(context));
    if (!app) {
        std::fprintf(stderr, "error while building the application: %s\n", app.error().c_str());
        std::exit(101);
    }
    app->run(on_run_event);
}

void run(int argc, char** argv)
{
    auto builder = assemble();
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--automation")
            builder.automation(true);
    }
    launch(std::move(builder), build_context());
}

}
