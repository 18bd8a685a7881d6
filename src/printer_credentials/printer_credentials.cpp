/*
 * Keeps the credentials text in one file, sealed on the way in and opened on the way out. A save
 * finds the folder, seals the payload and only then writes, so a failed seal leaves the file as it
 * was. A load is split into read_stored and opened, so that the task form can look at the contents
 * before it asks for a key. The task forms wait for the shared secret store within the limit and
 * hand blocking file work to the pool.
 */
#include "src/printer_credentials/printer_credentials.hpp"
#include "framework/core/result.hpp"

#include "libs/common/owner_only_write/owner_only_write.hpp"

#include "framework/core/app_handle.hpp"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvora::printer_credentials {

namespace {

    constexpr char kAppIdentifier[] = "tech.kelvora.hub";

    std::string save_error(std::string const& reason)
    {
        return "Не удалось записать " + std::string(kFileName) + ": " + reason;
    }

    // A shared temporary folder must be ours alone before secrets go into it.
    std::expected<void, std::string> private_tmp_folder(std::filesystem::path const& folder)
    {
        // An existing folder is fine at this point, since an earlier run may have made it; the
        // checks below decide whether it can be used.
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
            return std::unexpected(folder.string() + ": " + os_error_text(errno));
        struct stat info { };
        // lstat does not follow links, so a symbolic link planted under this name fails the
        // directory check even when it points to a folder of ours.
        if (::lstat(folder.c_str(), &info) != 0)
            return std::unexpected(folder.string() + ": " + os_error_text(errno));
        if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
            return std::unexpected(folder.string() + " belongs to another user");
        // Tightens a folder of ours that group or others can reach: 0755 & 0077 is 0055, so it
        // becomes 0700, while 0700 gives 0 and is left alone.
        if ((info.st_mode & 0077) != 0 && ::chmod(folder.c_str(), 0700) != 0)
            return std::unexpected(folder.string() + ": " + os_error_text(errno));
        return {};
    }

}

std::expected<std::filesystem::path, std::string> store_dir()
{
    // A failed creation is not reported by this function; the path is returned all the same.
    std::error_code ignored;
    if (auto data = framework::PathResolver::data_dir()) {
        auto folder = *data / kAppIdentifier / "printers";
        std::filesystem::create_directories(folder, ignored);
        return folder;
    }
    std::filesystem::path app = std::filesystem::path("/tmp") / kAppIdentifier;
    // Must run before create_directories, which would make the parent with default permissions or
    // accept one that another user owns.
    TRY(private_tmp_folder(app));
    auto folder = app / "printers";
    std::filesystem::create_directories(folder, ignored);
    return folder;
}

std::expected<void, std::string> save_printer_credentials(
    std::string const& payload, secret_store::SecretStore const& store)
{
    auto folder = store_dir();
    if (!folder)
        return std::unexpected(save_error(folder.error()));
    auto sealed = store.seal_over(*folder, kFileName, payload);
    if (!sealed)
        return std::unexpected(save_error(sealed.error().text));
    // This error is passed on without save_error, because write_owner_only already names the file
    // in its message.
    return write_owner_only(*folder, kFileName, *sealed);
}

namespace {

    // Returning a bare std::unexpected lets callers with different value types share this message.
    std::unexpected<std::string> unreadable(std::string const& reason)
    {
        return std::unexpected("Не удалось прочитать " + std::string(kFileName) + ": " + reason);
    }

    // The stored contents; none when there is no file.
    std::expected<std::optional<std::string>, std::string> read_stored()
    {
        auto folder = store_dir();
        if (!folder)
            return unreadable(folder.error());
        auto stored = secret_store::read_stored(*folder, kFileName);
        if (!stored)
            return unreadable(stored.error().text);
        return std::move(*stored);
    }

    // No file and a blank text both give "{}", so the caller gets an empty JSON object in either
    // case. Other text is returned unchanged, surrounding white space included.
    std::expected<std::string, std::string> opened(
        std::optional<std::string> const& stored, secret_store::SecretStore const& store)
    {
        if (!stored)
            return std::string("{}");
        auto text = store.open(*stored, kFileName);
        if (!text)
            return unreadable(text.error().text);
        if (text->find_first_not_of(" \t\r\n\f\v") == std::string::npos)
            return std::string("{}");
        return std::move(*text);
    }

}

std::expected<std::string, std::string> load_printer_credentials(secret_store::SecretStore const& store)
{
    auto stored = TRY(read_stored());
    return opened(stored, store);
}

framework::Task<std::expected<void, std::string>> save_printer_credentials(
    std::string payload, std::chrono::milliseconds limit)
{
    auto store = co_await secret_store::SecretStore::shared(limit);
    if (!store)
        co_return std::unexpected(save_error(store.error()));
    // The job owns its payload and store, so it refers to nothing in the coroutine. The store as
    // second argument picks the synchronous overload; a duration would pick this task again.
    auto save
        = [payload = std::move(payload), store = *store] { return save_printer_credentials(payload, store); };
    co_return co_await framework::blocking(std::move(save));
}

framework::Task<std::expected<std::string, std::string>> load_printer_credentials(
    std::chrono::milliseconds limit)
{
    // Read before asking for a key, since only the contents tell whether one is needed.
    auto stored = co_await framework::blocking(&read_stored);
    if (!stored)
        co_return std::unexpected(std::move(stored.error()));
    // A store without a key is enough for a missing or plain file, so the wait for the shared one
    // happens only for sealed contents.
    secret_store::SecretStore store(std::nullopt);
    if (*stored && secret_store::is_sealed(**stored)) {
        auto shared = co_await secret_store::SecretStore::shared(limit);
        if (!shared)
            co_return unreadable(shared.error());
        store = *shared;
    }
    co_return opened(*stored, store);
}

}
