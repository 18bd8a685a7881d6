/*
 * Writes a file that arrives in chunks into a new private folder and hands back its path. The id
 * from Stager::open is the key to the later calls: push appends bytes in call order, finish checks
 * the total and closes the file, and discard deletes it at any point, finished or not. A push that
 * fails while writing, or that goes past the announced size, discards the staged file itself. The
 * commands at the end move their arguments into work for the blocking pool, where they all use the
 * one process-wide Stager.
 */
#include "src/gcode_stage/gcode_stage.hpp"

#include "libs/common/owner_only_write/owner_only_write.hpp"
#include "libs/common/text/text.hpp"
#include "libs/common/unique_fd/unique_fd.hpp"
#include "src/printer_http/frame.hpp"
#include "src/printer_http/upload.hpp"

#include "framework/core/app_handle.hpp"
#include "framework/core/log.hpp"

#include <openssl/rand.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

namespace kelvora::gcode_stage {

using framework::log::Level;
using text::lossy;

namespace {

    // Gives 16 random bytes as hex text, or none when the generator fails, so no weaker id is ever
    // used.
    std::optional<std::string> new_id()
    {
        std::array<unsigned char, 16> bytes {};
        if (RAND_bytes(bytes.data(), bytes.size()) != 1)
            return std::nullopt;
        return text::hex(bytes);
    }

    // Reads errno at the moment of the call, so it must come before anything that could change it.
    std::string errno_text() { return os_error_text(errno); }

    // Creates the root with its parents, then opens it without following a link
    // and makes sure it is this user's own folder, mode 0700.
    framework::Result<UniqueFd> open_root(std::filesystem::path const& root)
    {
        std::filesystem::path folder;
        // For /a/b this tries /, /a and /a/b in turn. EEXIST also passes for something that is not
        // a folder; the open below refuses that for the root.
        for (auto const& part : root) {
            folder /= part;
            if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
                return std::unexpected(errno_text());
        }
        UniqueFd fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (fd.get() < 0)
            return std::unexpected(errno_text());
        struct stat info { };
        if (::fstat(fd.get(), &info) != 0)
            return std::unexpected(errno_text());
        if (info.st_uid != ::geteuid())
            return std::unexpected("the staging folder " + lossy(root.native()) + " belongs to another user");
        // The folder may be an older one with a wider mode, which mkdir leaves as it is.
        if (::fchmod(fd.get(), 0700) != 0)
            return std::unexpected(errno_text());
        return fd;
    }

}

std::filesystem::path default_root()
{
    if (auto cache = framework::PathResolver::cache_dir())
        return *cache / "tech.kelvora.hub" / "gcode-stage";
    // An empty TMPDIR counts as unset; used as it is, it would give a path relative to the working
    // directory.
    auto const* temp = std::getenv("TMPDIR");
    return std::filesystem::path(temp && *temp ? temp : "/tmp") / "kelvora-gcode-stage";
}

std::optional<std::string> staged_name(std::string_view name)
{
    auto last = text::last_component(name);
    if (!last)
        return std::nullopt;
    auto trimmed = text::trim(*last);
    // Tested after trimming, so " .. " is refused too. A NUL would cut the name short when it is
    // passed to the system as a C string.
    if (trimmed.empty() || trimmed == "." || trimmed == ".." || trimmed.find('\0') != std::string_view::npos)
        return std::nullopt;
    return std::string(trimmed);
}

Stager::Stager(std::filesystem::path root)
    : m_root(std::move(root))
{
    auto warn = [this](std::string const& why) {
        framework::log::record(Level::Warn, kLogTarget, "Не удалось убрать брошенные G-code из {}: {}",
            lossy(m_root.native()), why);
    };
    // Only this user's own folder is swept: a link or another user's folder
    // planted in a shared temporary folder stays untouched (and `open` refuses it).
    struct stat info { };
    // lstat looks at a link itself and not its target, so a link fails the folder test below. A
    // missing root is normal and is not logged.
    if (::lstat(m_root.c_str(), &info) != 0) {
        if (errno != ENOENT)
            warn(errno_text());
        return;
    }
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
        warn("not a folder of this user");
        return;
    }
    // With an error code a failed removal is logged instead of thrown out of the constructor.
    std::error_code error;
    std::filesystem::remove_all(m_root, error);
    if (error)
        warn(os_error_text(error.value()));
}

framework::Result<std::string> Stager::open(std::string_view name, std::uint64_t size)
{
    auto staged = staged_name(name);
    if (!staged)
        return std::unexpected("Invalid file name: " + std::string(name));
    // The limit itself is allowed: 2147483648 bytes pass and one more is refused.
    if (size > kSizeLimit)
        return std::unexpected(
            "The dropped file is too large: " + std::to_string(size) + " bytes, the limit is 2147483648");
    auto fail
        = [&](std::string const& why) { return std::unexpected("Cannot stage " + *staged + ": " + why); };

    // The constructor removed the root, so it is made or checked again on each call.
    auto root = open_root(m_root);
    if (!root)
        return fail(root.error());
    auto drawn = new_id();
    if (!drawn)
        return fail("no random id available");
    auto id = *drawn;
    // Fails if the name exists, so two staged files never share a folder.
    if (::mkdirat(root->get(), id.c_str(), 0700) != 0)
        return fail(errno_text());
    auto folder = m_root / id;
    UniqueFd dir(::openat(root->get(), id.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (dir.get() < 0 || ::fchmod(dir.get(), 0700) != 0)
        return fail(errno_text());
    UniqueFd fd(
        ::openat(dir.get(), staged->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.valid()) {
        // Taken before the clean-up, which can overwrite errno.
        auto why = errno_text();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
        return fail(why);
    }
    // Locked only now: until the id is in the map, no other call can reach this file.
    std::scoped_lock guard(m_lock);
    m_entries.emplace(id, Staged { folder, folder / *staged, size, 0, std::move(fd) });
    return id;
}

framework::Result<void> Stager::push(std::string const& id, std::span<char const> bytes)
{
    std::string failure;
    {
        std::scoped_lock guard(m_lock);
        auto found = m_entries.find(id);
        if (found == m_entries.end())
            return std::unexpected("Unknown staged file " + id);
        auto& entry = found->second;
        if (!entry.fd.valid())
            return std::unexpected("The staged file " + id + " is already finished");
        // Written never exceeds size, so the subtraction cannot wrap. With size 10 and written 8,
        // a chunk of 2 fits and one of 3 fails.
        if (bytes.size() > entry.size - entry.written) {
            failure = "The dropped file is longer than announced";
        } else {
            std::size_t at = 0;
            while (at < bytes.size()) {
                // A write may take only part of the bytes, so the loop goes on from where it
                // stopped; an interrupted call is repeated.
                auto wrote = ::write(entry.fd.get(), bytes.data() + at, bytes.size() - at);
                if (wrote < 0 && errno == EINTR)
                    continue;
                if (wrote <= 0) {
                    failure = "Cannot stage " + lossy(entry.file.native()) + ": "
                        + (wrote < 0 ? errno_text() : std::string("no space written"));
                    break;
                }
                at += static_cast<std::size_t>(wrote);
            }
            if (failure.empty()) {
                // Counted only once the whole chunk is on its way to disk.
                entry.written += bytes.size();
                return {};
            }
        }
    }
    // Outside the locked block, because discard takes the same non-recursive lock.
    discard(id);
    return std::unexpected(failure);
}

framework::Result<std::string> Stager::finish(std::string const& id)
{
    std::scoped_lock guard(m_lock);
    auto found = m_entries.find(id);
    if (found == m_entries.end())
        return std::unexpected("Unknown staged file " + id);
    auto& entry = found->second;
    // An incomplete file keeps its entry and stays open, so the missing chunks can still be
    // pushed.
    if (entry.written != entry.size)
        return std::unexpected("The dropped file is incomplete: " + std::to_string(entry.written) + " of "
            + std::to_string(entry.size) + " bytes");
    // The entry remains in the map without a descriptor: push now refuses the id, while discard
    // can still delete the file.
    entry.fd.reset();
    return lossy(entry.file.native());
}

void Stager::discard(std::string const& id)
{
    // The entry is moved out under the lock and deleted from disk after it, so a slow removal does
    // not hold up other files. An unknown id is ignored, which makes a repeated discard harmless.
    Staged entry;
    {
        std::scoped_lock guard(m_lock);
        auto found = m_entries.find(id);
        if (found == m_entries.end())
            return;
        entry = std::move(found->second);
        m_entries.erase(found);
    }
    entry.fd.reset();
    std::error_code ignored;
    std::filesystem::remove_all(entry.folder, ignored);
}

Stager& stager()
{
    // Initialised once even when several threads arrive together; the others wait until the sweep
    // is done, so no file is staged before it.
    static Stager instance(default_root());
    return instance;
}

void sweep_leftovers() { stager(); }

namespace {
    constexpr char kTaskFailed[] = "Staging task failed: ";
}

framework::Task<framework::Result<std::string>> stage_gcode_open(std::string file_name, std::uint64_t size)
{
    auto work = framework::blocking_checked(
        kTaskFailed, [file_name = std::move(file_name), size] { return stager().open(file_name, size); });
    co_return co_await std::move(work);
}

framework::Task<framework::Result<void>> stage_gcode_chunk(
    printer_http::InvokeBody body, std::vector<std::pair<std::string, std::string>> headers)
{
    auto bytes = printer_http::frame::raw_bytes(body);
    if (!bytes)
        co_return std::unexpected(std::move(bytes.error()));
    // Looked up only after the body has been read, so a bad body is reported first.
    auto id = printer_http::visible_header(headers, "gcode-stage-id");
    if (!id)
        co_return std::unexpected("stage_gcode_chunk needs the Gcode-Stage-Id header");
    auto work = framework::blocking_checked(
        kTaskFailed, [id = std::move(*id), bytes = std::move(*bytes)] { return stager().push(id, bytes); });
    co_return co_await std::move(work);
}

framework::Task<framework::Result<std::string>> stage_gcode_finish(std::string id)
{
    auto work
        = framework::blocking_checked(kTaskFailed, [id = std::move(id)] { return stager().finish(id); });
    co_return co_await std::move(work);
}

framework::Task<framework::Result<void>> stage_gcode_discard(std::string id)
{
    auto work = framework::blocking_checked(kTaskFailed, [id = std::move(id)]() -> framework::Result<void> {
        stager().discard(id);
        return {};
    });
    // The result is dropped, so even a failed task is answered with success.
    co_await std::move(work);
    co_return framework::Result<void> {};
}

}
