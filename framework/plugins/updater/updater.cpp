/*
 * Fetches a release manifest, compares its version with the running one, downloads the package for
 * this platform and puts it in the place of the running AppImage. Both transfers go through get(),
 * which follows redirects and hands the final head and body to callbacks that can stop it with an
 * error. The plugin turns page commands into tasks that share one UpdaterState: `check` stores a
 * release under a number, and `download` and `install` find it again by that number. Package bytes
 * leave Updater::download only after their signature has verified, and installing relies on that
 * without checking again.
 */
#include "framework/plugins/updater/updater.hpp"

#include "framework/plugins/support/appimage.hpp"

#include "framework/core/args.hpp"
#include "framework/core/channel.hpp"
#include "framework/core/files.hpp"

#include "framework/net/async.hpp"
#include "framework/net/http.hpp"
#include "framework/net/url.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <tuple>

namespace framework::updater {

namespace {

    constexpr int kMaxRedirects = 5;
    constexpr std::size_t kManifestLimit = 1 << 20;

    // Turns decoded bytes back into text, since the minisign key and signature files are text that
    // was wrapped in Base64.
    std::string text_of(Bytes const& bytes) { return { bytes.begin(), bytes.end() }; }

    bool is_redirect(int status)
    {
        return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
    }

    // `text` read as a URL and serialised: the only form handed to the engine.
    Result<std::string> serialised_url(std::string const& text)
    {
        auto url = net::parse_url(text);
        if (!url)
            return std::unexpected("invalid update URL " + text + ": " + url.error());
        return url->href();
    }

    // GETs `url`, following redirects (never from https down to http); each
    // piece of the final body goes to `on_chunk`, the final head to `on_head`.
    Task<Result<net::Head>> get(std::string url, Options const& options,
        std::function<Result<void>(net::Head const&)> on_head,
        std::function<Result<void>(std::string_view)> on_chunk)
    {
        // `options` is held by reference across every suspension, so the caller's object must live
        // until the task ends. The callbacks may capture the caller's locals by reference because
        // the caller awaits this task.
        net::Options transfer_options;
        transfer_options.ca_file = options.ca_file;
        // `hop` counts the redirects already followed. With a maximum of 5, up to six requests are
        // made, and a redirect in answer to the sixth ends in an error.
        for (int hop = 0;; ++hop) {
            // Runs for each hop, so a redirect target is parsed and serialised just like the
            // configured URL.
            url = CO_TRY(serialised_url(url));
            net::Request request;
            request.url = url;
            auto transfer = net::Engine::shared()->start(std::move(request), transfer_options);
            auto head = co_await net::async_head(transfer, boost::asio::use_awaitable);
            if (!head)
                co_return std::unexpected(net::describe(head.error()));
            // A redirect status without a location is not followed; it falls through to `on_head`,
            // where expect_ok() refuses it as an answer other than 200.
            if (is_redirect(head->status) && head->location) {
                if (hop == kMaxRedirects)
                    co_return std::unexpected("too many redirects from " + url);
                // Checked at each hop against the URL just fetched, so a chain that has reached
                // https cannot leave it later.
                if (url.starts_with("https://") && !head->location->starts_with("https://"))
                    co_return std::unexpected("refused a redirect from https to " + *head->location);
                url = *head->location;
                continue;
            }
            // Runs before any of the body is read, so a callback can refuse an answer by its
            // status or declared length alone.
            CO_TRY(on_head(*head));
            while (true) {
                auto piece = co_await net::async_read(transfer, boost::asio::use_awaitable);
                if (!piece)
                    co_return std::unexpected(net::describe(piece.error()));
                // An empty piece marks the end of the body; the head is returned only when the
                // whole body has been taken.
                if (!*piece)
                    co_return *head;
                CO_TRY(on_chunk(net::text_of(**piece)));
            }
        }
    }

    Result<void> expect_ok(net::Head const& head)
    {
        // Other success codes fail too: a 206, for instance, would carry only part of a file.
        // check() deals with 204 before it calls this.
        if (head.status != 200)
            return std::unexpected(
                "the update server answered HTTP " + std::to_string(head.status) + " for " + head.url);
        return {};
    }

    bool newer(SemVer const& offered, SemVer const& current)
    {
        // The tuples compare from left to right: 1.1.0 is newer than 1.0.300, and 1.0.245 is not
        // newer than itself. Nothing but these three numbers takes part.
        return std::tie(offered.major, offered.minor, offered.patch)
            > std::tie(current.major, current.minor, current.patch);
    }

    Result<Release> read_manifest(std::string const& text)
    {
        auto parsed = parse_json(text);
        if (!parsed)
            return std::unexpected("the release manifest is not JSON: " + parsed.error().message);
        auto manifest = std::move(*parsed);
        // contains() comes before each operator[] because on a non-const object operator[] would
        // insert a null for a missing key.
        if (!manifest.is_object() || !manifest.contains("version") || !manifest["version"].is_string())
            return std::unexpected("the release manifest has no version");
        Release release;
        // Copied before the version is trimmed, so the page sees the manifest as it was sent:
        // "v1.0.246" stays in `raw` while `version` becomes "1.0.246".
        release.raw = manifest;
        release.version = manifest["version"].get<std::string>();
        if (release.version.starts_with('v'))
            release.version.erase(0, 1);
        // Notes and date are optional: a missing or non-string value gives an empty string, not an
        // error.
        auto text_field = [&](char const* key) {
            return manifest.contains(key) && manifest[key].is_string() ? manifest[key].get<std::string>()
                                                                       : std::string();
        };
        release.notes = text_field("notes");
        release.date = text_field("pub_date");
        // A manifest without an entry for this platform yields null here, which fails the object
        // test below and is reported as having no package.
        auto platform = manifest.value("/platforms"_json_pointer / platform_key(), Json());
        if (!platform.is_object() || !platform.contains("url") || !platform.contains("signature")
            || !platform["url"].is_string() || !platform["signature"].is_string())
            return std::unexpected("the release manifest has no package for " + platform_key());
        release.url = platform["url"].get<std::string>();
        auto signature = minisign::decode_base64(platform["signature"].get<std::string>());
        if (!signature)
            return std::unexpected("the release manifest's signature is not Base64");
        // Holds the text of the signature file after decoding, the form that download() passes on
        // to minisign::verify.
        release.signature = text_of(*signature);
        return release;
    }

}

Result<Settings> Settings::from_config(Json const& settings)
{
    Settings result;
    // Entries that are not strings are skipped, so a list made up only of such entries counts as
    // no endpoint at all.
    for (auto const& endpoint : settings.value("endpoints", Json::array()))
        if (endpoint.is_string())
            result.endpoints.push_back(endpoint.get<std::string>());
    if (result.endpoints.empty())
        return std::unexpected("updater: no endpoint is configured");
    auto pubkey = settings.value("pubkey", std::string());
    // An empty key is treated like a missing one, so that a blank setting gets the plain message
    // and not a parse error.
    if (pubkey.empty())
        return std::unexpected("updater: no public key is configured");
    auto key_text = minisign::decode_base64(pubkey);
    if (!key_text)
        return std::unexpected("updater: the public key is not Base64");
    result.public_key = TRY(minisign::parse_public_key(text_of(*key_text)));
    return result;
}

Updater::Updater(Settings settings, Options options, SemVer current_version)
    : m_settings(std::move(settings))
    , m_options(std::move(options))
    , m_current(std::move(current_version))
{
}

Task<Result<std::optional<Release>>> Updater::check() const
{
    // Keeps the error of the endpoint tried last. from_config() refuses an empty list, so with
    // settings from there the loop sets this before it is returned.
    std::string last_error;
    for (auto const& endpoint : m_settings.endpoints) {
        // Declared inside the loop, so that a partial body from an endpoint that failed does not
        // run into the next one's.
        std::string body;
        bool no_update = false;
        auto on_head = [&](net::Head const& head) -> Result<void> {
            // 204 is the server's way to say there is no update; its empty body must not reach the
            // manifest parser.
            no_update = head.status == 204;
            return no_update ? Result<void> {} : expect_ok(head);
        };
        auto on_piece = [&](std::string_view piece) -> Result<void> {
            // Tested before the append, so `body` never grows past 1048576 bytes; a manifest of
            // exactly that size still passes.
            if (body.size() + piece.size() > kManifestLimit)
                return std::unexpected("the release manifest is too large");
            body.append(piece);
            return {};
        };
        auto head = co_await get(endpoint, m_options, std::move(on_head), std::move(on_piece));
        // Only a failed transfer or a refused answer moves on to the next endpoint. Once an
        // endpoint has delivered a body, its result is final: a malformed manifest or version ends
        // the check with an error.
        if (!head) {
            last_error = head.error();
            continue;
        }
        if (no_update)
            co_return std::nullopt;
        auto release = CO_TRY(read_manifest(body));
        auto offered = SemVer::parse(release.version);
        if (!offered)
            co_return std::unexpected("the release manifest's version is invalid: " + release.version);
        // An older or equal version is a successful answer without a release, the same as a 204.
        if (!newer(*offered, m_current))
            co_return std::nullopt;
        co_return release;
    }
    co_return std::unexpected(last_error);
}

Task<Result<Bytes>> Updater::download(Release const& release, Progress const& progress) const
{
    // `release` and `progress` are references that the coroutine uses after it has suspended, so
    // the caller must keep both alive until the task is done.
    Bytes package;
    auto const limit = m_options.package_limit;
    auto too_large = "the update package is larger than " + std::to_string(limit) + " bytes";
    auto on_head = [&](net::Head const& head) -> Result<void> {
        TRY(expect_ok(head));
        // The declared length is tested before reserve() and `started`, so an oversized claim
        // costs no memory and reports no progress.
        if (head.content_length && *head.content_length > limit)
            return std::unexpected(too_large);
        if (head.content_length)
            package.reserve(*head.content_length);
        progress.started(head.content_length);
        return {};
    };
    auto on_piece = [&](std::string_view piece) -> Result<void> {
        // Counts the bytes that really arrive, which covers answers that declare no length. With a
        // limit of 4194304, a piece that ends exactly there is taken and one more byte is refused.
        if (package.size() + piece.size() > limit)
            return std::unexpected(too_large);
        package.insert(package.end(), piece.begin(), piece.end());
        progress.chunk(piece.size());
        return {};
    };
    auto head = co_await get(release.url, m_options, std::move(on_head), std::move(on_piece));
    if (!head)
        co_return std::unexpected(head.error());
    // Marks the end of the transfer, not the acceptance of the package: the signature is checked
    // afterwards and can still fail.
    progress.finished();
    auto verified = minisign::verify(m_settings.public_key, package, release.signature);
    if (!verified)
        co_return std::unexpected("the update package's signature is invalid: " + verified.error());
    co_return package;
}

Result<void> replace_file_atomically(
    std::filesystem::path const& target, std::span<std::uint8_t const> package)
{
    // The temporary file lies in the target's own folder because a rename is atomic only within
    // one file system. For /opt/App.AppImage it is /opt/.App.AppImage.update.
    auto temporary = target.parent_path() / ("." + target.filename().string() + ".update");
    // Builds the message first and then removes the temporary file, so a failed attempt leaves the
    // old target and no partial copy behind.
    auto fail = [&](std::string what, int error) -> Result<void> {
        std::string text = what + " " + temporary.string() + ": " + std::strerror(error);
        ::unlink(temporary.c_str());
        return std::unexpected(text);
    };
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755);
    if (fd < 0)
        return fail("cannot create", errno);
    std::string_view bytes(reinterpret_cast<char const*>(package.data()), package.size());
    if (auto written = write_all(fd, bytes); !written) {
        ::close(fd);
        return fail("cannot write", written.error());
    }
    // The mode given to open() is reduced by the umask and ignored when the file already exists,
    // so fchmod sets it exactly. fsync has to come before the rename, or a power cut could leave
    // the new name on incomplete data.
    if (::fchmod(fd, 0755) != 0 || ::fsync(fd) != 0) {
        // Saved at once, because close() may overwrite errno.
        int error = errno;
        ::close(fd);
        return fail("cannot finish", error);
    }
    ::close(fd);
    // Renaming swaps the directory entry and does not write into the old file, which a process
    // that is still running from it keeps open.
    if (auto renamed = rename_durably(temporary, target); !renamed)
        return fail("cannot move into place", renamed.error());
    return {};
}

std::string platform_key()
{
#if defined(__x86_64__)
    return "linux-x86_64";
#elif defined(__aarch64__)
    return "linux-aarch64";
#else
#error "no update platform key for this architecture"
#endif
}

namespace {

    // The plugin's state: the updater and the releases the page has been shown.
    class UpdaterState {
    public:
        explicit UpdaterState(Updater updater)
            : m_updater(std::move(updater))
        {
        }

        Updater const& updater() const { return m_updater; }

        // Stores the release under the next number, starting with 1. Entries are not removed, so
        // the page can download the same release again by its number.
        std::uint64_t remember(Release release)
        {
            std::scoped_lock guard(m_lock);
            auto rid = ++m_last_rid;
            m_releases[rid] = { std::move(release), std::nullopt };
            return rid;
        }
        Result<Release> release(std::uint64_t rid) const
        {
            std::scoped_lock guard(m_lock);
            auto found = m_releases.find(rid);
            if (found == m_releases.end())
                return std::unexpected("no update with id " + std::to_string(rid));
            // Returns a copy, so the caller holds nothing that points into the map once the lock
            // is released.
            return found->second.first;
        }
        void keep_package(std::uint64_t rid, Bytes package)
        {
            std::scoped_lock guard(m_lock);
            // Replaces a package kept earlier for the same number. The number must already have
            // been found with release(), since operator[] would create an empty entry for an
            // unknown one.
            m_releases[rid].second = std::move(package);
        }
        Result<Bytes> take_package(std::uint64_t rid)
        {
            std::scoped_lock guard(m_lock);
            auto found = m_releases.find(rid);
            if (found == m_releases.end() || !found->second.second)
                return std::unexpected("the update has not been downloaded");
            // Moves the bytes out, so a package can be installed once per download. A moved-from
            // optional still counts as filled, so without the reset a second call would hand out
            // an empty package.
            auto package = std::move(*found->second.second);
            found->second.second.reset();
            return package;
        }

    private:
        Updater m_updater;
        mutable std::mutex m_lock; // guards m_releases and m_last_rid
        // The second half of each pair stays empty until `download` has stored a verified package
        // there.
        std::map<std::uint64_t, std::pair<Release, std::optional<Bytes>>> m_releases;
        std::uint64_t m_last_rid { 0 };
    };

    Progress progress_over(std::optional<Channel> channel)
    {
        // The updater calls all three callbacks without testing them, and calling an empty
        // std::function throws, so a page that gave no channel gets functions that do nothing.
        if (!channel)
            return { [](auto) {}, [](auto) {}, [] {} };
        // The three callbacks send on one channel and share its ownership, and std::function
        // requires what it holds to be copyable.
        auto shared = std::make_shared<Channel>(std::move(*channel));
        return {
            [shared](std::optional<std::uint64_t> length) {
                shared->send({ { "event", "Started" },
                    { "data", { { "contentLength", length ? Json(*length) : Json(nullptr) } } } });
            },
            [shared](std::size_t chunk) {
                shared->send({ { "event", "Progress" }, { "data", { { "chunkLength", chunk } } } });
            },
            [shared] {
                shared->send({ { "event", "Finished" } });
            },
        };
    }

    Result<std::optional<Channel>> optional_channel(Invoke const& call, std::string_view key)
    {
        // Looks only at whether the argument is there. A missing channel is fine, but one that is
        // present and cannot be read as a channel is an error.
        auto value = TRY(args::optional_value(call, key));
        if (!value)
            return std::nullopt;
        return TRY(args::channel(call, key));
    }

    // Expects bytes that come from Updater::download and are therefore verified. Replacing the
    // file does not restart anything: the running program stays the old version.
    Result<void> install_package(Bytes const& package)
    {
        auto target = support::appimage_path();
        if (!target)
            return std::unexpected(
                "updates are installed only over an AppImage, and this program does not run as one");
        return replace_file_atomically(*target, package);
    }

    class UpdaterPlugin final : public Plugin {
    public:
        explicit UpdaterPlugin(Options options)
            : m_options(std::move(options))
        {
        }

        std::string_view name() const override { return "updater"; }

        Result<void> setup(AppHandle& app) override
        {
            auto const& plugins = app.config().plugins;
            auto found = plugins.find("updater");
            // A build without an endpoint or key still starts; its update commands answer why they cannot
            // run.
            auto settings = Settings::from_config(found == plugins.end() ? Json::object() : found->second);
            // From here on either `m_state` is set or `m_unusable` holds the reason it is not;
            // handle() relies on this.
            if (!settings) {
                m_unusable = settings.error();
                return {};
            }
            m_state = std::make_shared<UpdaterState>(
                Updater(std::move(*settings), m_options, app.package().version));
            return {};
        }

        bool handle(Invoke& call) override
        {
            auto name = call.name();
            bool known = name == "check" || name == "download" || name == "download_and_install"
                || name == "install";
            // Only known commands get the configuration error; other names still fall through to
            // `false`, whether or not the updater is configured.
            if (known && !m_state) {
                call.reject(m_unusable);
                return true;
            }
            // Each task takes its own shared_ptr to the state, passed by value into the coroutine,
            // so a command still running does not depend on the plugin object or on the lambda's
            // captures. `call` is passed by reference and has to outlive the task.
            if (name == "check")
                spawn_command(std::move(call), [state = m_state](Invoke&) { return check(state); });
            else if (name == "download")
                spawn_command(std::move(call),
                    [state = m_state](Invoke& call) { return download(state, call, false); });
            else if (name == "download_and_install")
                spawn_command(
                    std::move(call), [state = m_state](Invoke& call) { return download(state, call, true); });
            else if (name == "install")
                spawn_command(
                    std::move(call), [state = m_state](Invoke& call) { return install(state, call); });
            else
                return false;
            return true;
        }

    private:
        static Task<Result<Json>> check(std::shared_ptr<UpdaterState> state)
        {
            auto checked = co_await state->updater().check();
            auto release = CO_TRY(std::move(checked));
            if (!release)
                co_return Json(nullptr);
            Json answer = {
                { "currentVersion", state->updater().current_version().to_string() },
                { "version", release->version },
                { "date", release->date.empty() ? Json(nullptr) : Json(release->date) },
                { "body", release->notes },
                { "rawJson", release->raw },
            };
            // Has to come last: remember() takes the release by move, and the fields above are
            // read from it.
            answer["rid"] = state->remember(std::move(*release));
            co_return answer;
        }

        static Task<Result<void>> download(
            std::shared_ptr<UpdaterState> state, Invoke& call, bool then_install)
        {
            auto rid = CO_TRY(args::u64(call, "rid"));
            auto channel = CO_TRY(optional_channel(call, "onEvent"));
            auto release = CO_TRY(state->release(rid));
            // The temporary Progress lives until this whole expression is done, which includes the
            // awaited download, so passing it by reference holds.
            auto downloaded = co_await state->updater().download(release, progress_over(std::move(channel)));
            auto package = CO_TRY(std::move(downloaded));
            // Here the package goes straight to disk and is not stored, so a later `install` with
            // this number finds nothing unless `download` has run too.
            if (then_install)
                co_return install_package(package);
            state->keep_package(rid, std::move(package));
            co_return Result<void> {};
        }

        static Task<Result<void>> install(std::shared_ptr<UpdaterState> state, Invoke& call)
        {
            auto rid = CO_TRY(args::u64(call, "rid"));
            // The package is taken before the installation is tried, so after a failed install the
            // page has to download again.
            auto package = CO_TRY(state->take_package(rid));
            co_return install_package(package);
        }

        Options m_options;
        std::shared_ptr<UpdaterState> m_state;
        std::string m_unusable;
    };

}

std::unique_ptr<Plugin> init(Options options) { return std::make_unique<UpdaterPlugin>(std::move(options)); }

}
