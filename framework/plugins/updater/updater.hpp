// The updater plugin (`updater`): asks the configured endpoint for the latest
// release, downloads its package, and installs it only when the package's
// minisign signature verifies with the configured public key. On Linux the
// package is an AppImage that replaces the running one atomically.
//
// Settings (the configuration's `updater` entry): `endpoints` (URLs of the
// release manifest) and `pubkey` (Base64 of the minisign public-key text).
// Manifest: {"version", "notes", "pub_date", "platforms": {"linux-x86_64":
// {"url", "signature"}}}, `signature` being Base64 of the signature file.
//
// Page commands: `check` → null or {rid, currentVersion, version, date, body,
// rawJson}; `download` {rid, onEvent}; `install` {rid};
// `download_and_install` {rid, onEvent}. `onEvent` is a channel that gets
// {"event":"Started","data":{"contentLength"}}, {"event":"Progress",
// "data":{"chunkLength"}} and {"event":"Finished"}.
//
// Threads: the work runs as tasks on the shared runtime; Updater is safe to
// use from several tasks at once.
#pragma once

#include "framework/plugins/updater/minisign.hpp"

#include "framework/core/app.hpp"
#include "framework/core/context.hpp"
#include "framework/core/task.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace framework::updater {

struct Options {
    // A CA bundle to trust in place of the system's (tests point it at their own CA).
    std::string ca_file;
    // The package is held in memory until its signature is checked. The AppImage,
    // WebKitGTK inside, is some 100 to 150 MB; past 512 MiB it is no package of ours.
    std::size_t package_limit { std::size_t(512) << 20 };
};

struct Settings {
    std::vector<std::string> endpoints;
    minisign::PublicKey public_key;

    static Result<Settings> from_config(Json const& updater_settings);
};

struct Release {
    std::string version;
    std::string date;
    std::string notes;
    std::string url;
    std::string signature; // the signature file's text
    Json raw;
};

struct Progress {
    std::function<void(std::optional<std::uint64_t> content_length)> started;
    std::function<void(std::size_t chunk_length)> chunk;
    std::function<void()> finished;
};

class Updater {
public:
    Updater(Settings settings, Options options, SemVer current_version);

    // The offered release when it is newer than the running version.
    Task<Result<std::optional<Release>>> check() const;
    // The package's bytes, only once its signature has verified.
    Task<Result<Bytes>> download(Release const& release, Progress const& progress) const;

    SemVer const& current_version() const { return m_current; }

private:
    Settings m_settings;
    Options m_options;
    SemVer m_current;
};

// Writes `package` next to `target` and renames it over `target`: the file
// at `target` is the old one or the whole new one, never a mix.
Result<void> replace_file_atomically(
    std::filesystem::path const& target, std::span<std::uint8_t const> package);

// The platform key of the manifest for this build ("linux-x86_64").
std::string platform_key();

std::unique_ptr<Plugin> init(Options options = {});

}
