/*
 * Connects a Logger to the framework's plugin life cycle. Setup completes the settings with the
 * log directory, configures the logger and only then installs it as the sink, while the `log`
 * command sends the page's records to that same logger.
 */
#include "framework/plugins/log/plugin.hpp"

#include "framework/core/args.hpp"

namespace framework::log {

namespace {

    class LogPlugin final : public Plugin {
    public:
        explicit LogPlugin(Settings settings)
            : m_settings(std::move(settings))
        {
        }

        std::string_view name() const override { return "log"; }

        Result<void> setup(AppHandle& app) override
        {
            // Without a log directory the records still reach standard output.
            if (auto directory = app.path().app_log_dir())
                m_settings.directory = *directory;
            // Hands the settings over for good, leaving m_settings moved from. A failure returns
            // here, before the sink is installed.
            TRY(m_logger->configure(std::move(m_settings)));
            set_sink(make_sink(m_logger));
            return {};
        }

        bool handle(Invoke& call) override
        {
            if (call.name() != "log")
                return false;
            call.answer(log_page_record(call));
            return true;
        }

    private:
        Result<void> log_page_record(Invoke const& call)
        {
            auto level = TRY(args::u64(call, "level"));
            auto message = TRY(args::text(call, "message"));
            auto location = TRY(args::optional_text(call, "location"));
            // Capping before the cast keeps a large number from wrapping into the valid range:
            // 4294967298 would become 2 as an int, but goes on as 255.
            return log_from_webview(*m_logger, static_cast<int>(std::min<std::uint64_t>(level, 255)), message,
                location ? std::optional<std::string_view>(*location) : std::nullopt);
        }

        Settings m_settings;
        std::shared_ptr<Logger> m_logger = std::make_shared<Logger>();
    };

}

std::unique_ptr<Plugin> plugin(Settings settings) { return std::make_unique<LogPlugin>(std::move(settings)); }

}
