/*
 * Finds sealed files that the store's key does not open and renames them out of the way.
 * `set_aside` goes through the result of `unopenable` and gives each file a name built by
 * `aside_name`, with `rename_aside` settling clashes.
 */
#include "libs/common/secret_store/set_aside.hpp"

#include "libs/common/owner_only_write/owner_only_write.hpp"

#include <ctime>

namespace kelvora::secret_store {

std::vector<SecretFile> unopenable(SecretStore const& store, std::span<SecretFile const> files)
{
    std::vector<SecretFile> found;
    // Without a key a sealed file reads as NoKeyring, never as OtherKey.
    for (auto const& file : files) {
        // Missing, plain and unreadable files are passed over as well: only OtherKey counts.
        auto read = store.read_file(file.folder, file.name);
        if (!read && read.error().kind == Refusal::Kind::OtherKey)
            found.push_back(file);
    }
    return found;
}

std::string aside_name(std::string_view name, std::chrono::system_clock::time_point now)
{
    auto seconds = std::chrono::system_clock::to_time_t(now);
    std::tm utc {};
    ::gmtime_r(&seconds, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H%M", &utc);
    return std::string(name) + ".unreadable-" + stamp;
}

std::expected<std::vector<KeptAside>, std::string> set_aside(
    SecretStore const& store, std::span<SecretFile const> files, std::chrono::system_clock::time_point now)
{
    std::vector<KeptAside> kept;
    for (auto& file : unopenable(store, files)) {
        // The stamp has no seconds, so two files of one name within a minute clash, and the second
        // gets "-1".
        auto moved = rename_aside(file.folder, file.name, aside_name(file.name, now));
        if (!moved)
            return std::unexpected("Could not keep " + file.name + " aside: " + os_error_text(moved.error()));
        kept.push_back({ std::move(file), std::move(*moved) });
    }
    return kept;
}

}
