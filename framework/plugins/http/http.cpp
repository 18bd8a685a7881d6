#include "framework/plugins/http/http.hpp"

#include "framework/plugins/support/url_scope.hpp"

#include "framework/acl/scope.hpp"
#include "framework/core/args.hpp"
#include "framework/core/task.hpp"
#include "framework/net/url.hpp"

#include "framework/net/async.hpp"
#include "framework/net/fields.hpp"
#include "framework/net/http.hpp"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>

namespace framework::http {

namespace {

    constexpr std::size_t kBatchLimit = 1 << 20;
    constexpr std::uint64_t kDefaultMaxRedirections = 20;
    constexpr char const* kCancelled = "Request cancelled";

    std::string not_allowed(std::string_view url)
    {
        return "url not allowed on the configured scope: " + std::string(url);
    }

    struct Config {
        net::Request request; // its URL is the href of the URL the scope admitted
        std::uint64_t max_redirections { kDefaultMaxRedirections };
    };

    Result<Config> read_config(Json const& json)
    {
        Config config;
        try {
            config.request.method = json.value("method", std::string("GET"));
            config.request.url = json.at("url").get<std::string>();
            for (auto const& header : json.value("headers", Json::array()))
                config.request.headers.emplace_back(
                    header.at(0).get<std::string>(), header.at(1).get<std::string>());
            if (json.contains("data") && !json["data"].is_null()) {
                auto bytes = bytes_of_array(json["data"]);
                if (!bytes)
                    return std::unexpected("`data` must be an array of byte values from 0 to 255");
                config.request.length = bytes->size();
                config.request.body = std::make_shared<std::string const>(std::move(*bytes));
            }
            if (json.contains("maxRedirections") && !json["maxRedirections"].is_null())
                config.max_redirections = json["maxRedirections"].get<std::uint64_t>();
        } catch (Json::exception const& error) {
            return std::unexpected(args::detail::json_error_message(error.what()));
        }
        return config;
    }

    // Requests the page has announced, in flight, or whose body it is reading.
    class Registry {
    public:
        struct Entry {
            Config config;
            acl::CommandScope scope;
            std::shared_ptr<net::Transfer> transfer; // once sent
            std::atomic<bool> cancelled { false };
        };

        std::uint64_t add(Config config, acl::CommandScope scope)
        {
            std::scoped_lock guard(m_lock);
            auto rid = ++m_last_rid;
            auto entry = std::make_shared<Entry>();
            entry->config = std::move(config);
            entry->scope = std::move(scope);
            m_entries[rid] = std::move(entry);
            return rid;
        }

        std::shared_ptr<Entry> find(std::uint64_t rid)
        {
            std::scoped_lock guard(m_lock);
            auto found = m_entries.find(rid);
            return found == m_entries.end() ? nullptr : found->second;
        }

        // Puts the current exchange in place; false once the request was cancelled.
        bool attach(Entry& entry, std::shared_ptr<net::Transfer> transfer)
        {
            std::scoped_lock guard(m_lock);
            if (entry.cancelled)
                return false;
            entry.transfer = std::move(transfer);
            return true;
        }

        void cancel(std::uint64_t rid)
        {
            std::shared_ptr<net::Transfer> transfer;
            {
                std::scoped_lock guard(m_lock);
                auto found = m_entries.find(rid);
                if (found == m_entries.end())
                    return;
                found->second->cancelled = true;
                transfer = found->second->transfer;
                m_entries.erase(found);
            }
            if (transfer)
                transfer->cancel();
        }

        void remove(std::uint64_t rid)
        {
            std::scoped_lock guard(m_lock);
            m_entries.erase(rid);
        }

    private:
        std::mutex m_lock; // guards m_entries, m_last_rid and each entry's transfer
        std::map<std::uint64_t, std::shared_ptr<Entry>> m_entries;
        std::uint64_t m_last_rid { 0 };
    };

    bool is_redirect(int status)
    {
        return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
    }

    // `text` read as a URL, when the scope admits it: the href is all that is sent.
    Result<std::string> admitted_href(acl::CommandScope const& scope, std::string const& text)
    {
        auto url = net::parse_url(text);
        if (!url || !acl::http_scope_allows(scope, *url))
            return std::unexpected(not_allowed(text));
        return url->href();
    }

    std::string origin_of(std::string const& href)
    {
        auto parsed = net::parse_url(href);
        return parsed ? parsed->origin() : std::string();
    }

    Task<Result<Json>> send(std::shared_ptr<Registry> registry, net::Options options, std::uint64_t rid)
    {
        auto entry = registry->find(rid);
        if (!entry)
            co_return std::unexpected("no request with id " + std::to_string(rid));
        auto request = entry->config.request;
        for (std::uint64_t hop = 0;; ++hop) {
            auto transfer = std::make_shared<net::Transfer>(net::Engine::shared()->start(request, options));
            if (!registry->attach(*entry, transfer))
                co_return std::unexpected(kCancelled);
            auto head = co_await net::async_head(*transfer, boost::asio::use_awaitable);
            if (entry->cancelled)
                co_return std::unexpected(kCancelled);
            if (!head) {
                registry->remove(rid);
                co_return std::unexpected(net::describe(head.error()));
            }
            if (is_redirect(head->status) && head->location && hop < entry->config.max_redirections) {
                auto target = admitted_href(entry->scope, *head->location);
                if (!target) {
                    registry->remove(rid);
                    co_return std::unexpected(target.error());
                }
                if (origin_of(*target) != origin_of(request.url))
                    std::erase_if(request.headers, [](auto const& header) {
                        auto name = header.first;
                        std::ranges::transform(
                            name, name.begin(), [](unsigned char c) { return std::tolower(c); });
                        return name == "authorization" || name == "cookie";
                    });
                if (head->status == 303
                    || ((head->status == 301 || head->status == 302) && request.method == "POST")) {
                    request.method = "GET";
                    request.body = std::monostate {};
                    request.length = 0;
                }
                request.url = std::move(*target);
                continue;
            }
            Json headers = Json::array();
            for (auto const& [name, value] : head->headers)
                headers.push_back({ name, value });
            co_return Json {
                { "status", head->status },
                { "statusText", net::reason_phrase(head->status) },
                { "url", head->url },
                { "headers", std::move(headers) },
                { "rid", rid },
            };
        }
    }

    Task<Result<Bytes>> read_body(std::shared_ptr<Registry> registry, std::uint64_t rid)
    {
        auto entry = registry->find(rid);
        if (!entry || !entry->transfer)
            co_return std::unexpected("no response body with id " + std::to_string(rid));
        auto& transfer = *entry->transfer;
        Bytes batch;
        auto piece = co_await net::async_read(transfer, boost::asio::use_awaitable);
        bool ended = false;
        while (true) {
            if (!piece) {
                registry->remove(rid);
                co_return std::unexpected(
                    entry->cancelled ? std::string(kCancelled) : net::describe(piece.error()));
            }
            if (!*piece) {
                ended = true;
                break;
            }
            if (batch.empty())
                batch = std::move(**piece);
            else
                batch.insert(batch.end(), (*piece)->begin(), (*piece)->end());
            if (batch.size() >= kBatchLimit)
                break;
            auto ready = transfer.try_read();
            if (!ready)
                break;
            piece = std::move(*ready);
        }
        if (ended)
            registry->remove(rid);
        batch.push_back(ended ? 1 : 0);
        co_return batch;
    }

    class HttpPlugin final : public Plugin {
    public:
        explicit HttpPlugin(Options const& options)
        {
            m_transfer.ca_file = options.ca_file;
            // The engine gathers a batch into one piece, so a read copies it at once.
            m_transfer.read_batch = kBatchLimit;
        }

        std::string_view name() const override { return "http"; }

        bool handle(Invoke& call) override
        {
            auto name = call.name();
            if (name == "fetch") {
                call.answer(fetch(call));
            } else if (name == "fetch_send") {
                spawn_command(std::move(call),
                    [registry = m_registry, options = m_transfer](Invoke& call) -> Task<Result<Json>> {
                        auto rid = CO_TRY(args::u64(call, "rid"));
                        co_return co_await send(registry, options, rid);
                    });
            } else if (name == "fetch_read_body") {
                spawn_command(std::move(call), [registry = m_registry](Invoke& call) -> Task<Result<Bytes>> {
                    auto rid = CO_TRY(args::u64(call, "rid"));
                    co_return co_await read_body(registry, rid);
                });
            } else if (name == "fetch_cancel" || name == "fetch_cancel_body") {
                call.answer(cancel(call));
            } else {
                return false;
            }
            return true;
        }

    private:
        Result<std::uint64_t> fetch(Invoke& call)
        {
            auto config = TRY(args::record<Config>(call, "clientConfig", read_config));
            auto scope = support::url_scope(call.scope().value_or(CommandScope {}));
            config.request.url = TRY(admitted_href(scope, config.request.url));
            TRY(net::check_method(config.request.method));
            for (auto const& [name, value] : config.request.headers)
                TRY(net::check_header(name, value));
            return m_registry->add(std::move(config), std::move(scope));
        }

        Result<void> cancel(Invoke& call)
        {
            auto rid = TRY(args::u64(call, "rid"));
            m_registry->cancel(rid);
            return {};
        }

        net::Options m_transfer;
        std::shared_ptr<Registry> m_registry { std::make_shared<Registry>() };
    };

}

std::unique_ptr<Plugin> init(Options options) { return std::make_unique<HttpPlugin>(options); }

}
