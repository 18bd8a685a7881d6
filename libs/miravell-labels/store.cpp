/*
 * Keeps annotations and printer profiles as numbered JSON files, with one folder per recording or
 * printer and a new file for each save. The operations that take an owner do their file work
 * inside `locked`. A read picks the greatest ".json" name in the folder, parses it strictly and
 * validates the record. A save does that same read first, compares the stored revision with the
 * one the caller expects, and passes the next number to `write_revision`. The lock covers one
 * `Store` object, so between processes the link step in `write_revision` decides who wins.
 */
#include "libs/miravell-labels/store.hpp"

#include "framework/core/files.hpp"
#include "framework/core/result.hpp"
#include "libs/common/owner_only_write/owner_only_write.hpp"
#include "libs/common/text/text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <exception>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace miravell_labels {

namespace fs = std::filesystem;
using printer_profile::PrinterProfile;
using printer_profile::SavedPrinterProfile;

namespace {

    constexpr char kSignIn[] = "Sign in to save annotations";
    constexpr char kProfileConflict[] = "CONFLICT: printer profile changed; reopen the recording";
    constexpr char kProfilesFolder[] = "printer-profiles";

    // Every temporary file of the process, of any store, takes the next value.
    std::atomic<std::uint64_t> g_temp_sequence { 0 };

    std::string system_text(int error) { return kelvora::os_error_text(error); }

    std::string system_text(std::error_code const& error) { return kelvora::os_error_text(error.value()); }

    // The part after the last dot, when a dot follows at least one character.
    bool has_json_extension(std::string const& name)
    {
        // Only the last dot counts: "7.json" passes, "7.json.tmp" does not, and a bare ".json" has
        // its dot at 0 and is refused.
        auto dot = name.rfind('.');
        return dot != std::string::npos && dot > 0 && name.compare(dot + 1, std::string::npos, "json") == 0;
    }

    Read<std::string> read_file(fs::path const& path)
    {
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return std::unexpected(system_text(errno));
        // The descriptor is closed before the result is looked at, so both paths release it; the
        // error number is already held in `bytes` and cannot be lost to the close.
        auto bytes = kelvora::read_all(fd);
        ::close(fd);
        if (!bytes)
            return std::unexpected(system_text(bytes.error()));
        return std::move(*bytes);
    }

    // The text of the greatest ".json" name in the folder (byte order of the
    // names); none when the folder cannot be examined or holds no such name.
    Read<std::optional<std::string>> newest_revision_text(fs::path const& folder)
    {
        // A folder that does not exist is the normal state before the first save, so it yields no
        // text instead of an error. A folder that exists but cannot be opened for listing is an
        // error.
        std::error_code error;
        auto examined = fs::status(folder, error);
        if (error || !fs::exists(examined))
            return std::optional<std::string>();
        fs::directory_iterator entries(folder, error);
        if (error)
            return std::unexpected(system_text(error));
        std::optional<std::string> newest;
        for (; entries != fs::directory_iterator(); entries.increment(error)) {
            if (error)
                return std::unexpected(system_text(error));
            auto name = entries->path().filename().string();
            if (has_json_extension(name) && (!newest || name > *newest))
                newest = std::move(name);
        }
        // A failed increment turns the iterator into the end iterator and leaves the loop, so the
        // error has to be looked at once more here. Without this a partly read folder could pass
        // off an older revision as the newest.
        if (error)
            return std::unexpected(system_text(error));
        if (!newest)
            return std::optional<std::string>();
        return TRY(read_file(folder / *newest));
    }

    Read<std::uint64_t> now_ms()
    {
        // The sign is tested before the cast, because a negative count would turn into a huge
        // unsigned time and sort first in `list`.
        auto since = std::chrono::system_clock::now().time_since_epoch();
        if (since.count() < 0)
            return std::unexpected("the system clock is set before the Unix epoch");
        return static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
    }

}

std::expected<void, std::string> write_revision(
    fs::path const& folder, OrderedJson const& record, std::uint64_t revision)
{
    std::error_code error;
    fs::create_directories(folder, error);
    if (error)
        return std::unexpected(system_text(error));
    // Process id and sequence number keep writers that run at the same time on different names.
    // The ".tmp" ending keeps a file left behind by a stopped writer out of
    // `newest_revision_text`.
    auto temporary = folder / fmt::format("{}-{}.tmp", ::getpid(), g_temp_sequence.fetch_add(1));
    // Callers must pass a folder at least one level below the account, since the parent is what
    // gets mode 0700. A bare relative name such as "x" has an empty parent and is refused.
    auto account = folder.parent_path();
    if (account.empty())
        return std::unexpected("Missing account directory");
    if (::chmod(account.c_str(), 0700) != 0)
        return std::unexpected(system_text(errno));
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return std::unexpected(system_text(errno));
    // With `replace`, invalid UTF-8 in a string becomes the replacement character. The default
    // handler would throw, and an exception inside `locked` poisons the store.
    auto text = record.dump(2, ' ', false, OrderedJson::error_handler_t::replace);
    auto written = framework::write_all(fd, text);
    int failure = written ? 0 : written.error();
    // The content is synced before the final name exists, so a revision name does not appear ahead
    // of its data. The first failure is kept as an error number because the later close may change
    // `errno`.
    if (failure == 0 && ::fsync(fd) != 0)
        failure = errno;
    if (failure != 0) {
        ::close(fd);
        return std::unexpected(system_text(failure));
    }
    // The greatest 64-bit value has 20 digits, so zero padding makes byte order equal number
    // order. Unpadded, "10.json" would sort before "9.json" and the older record would be read as
    // the newest.
    auto final_path = folder / fmt::format("{:020}.json", revision);
    // `link` refuses an existing name, where a rename would silently replace the other writer's
    // revision.
    int linked = ::link(temporary.c_str(), final_path.c_str());
    // `errno` is saved at once, since the unlink and close that follow may overwrite it.
    int link_error = errno;
    ::unlink(temporary.c_str());
    ::close(fd);
    if (linked != 0)
        return std::unexpected(link_error == EEXIST ? std::string(kConflict) : system_text(link_error));
    // The new name survives a power cut only once the folder is on disk too.
    int directory = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder that cannot be opened or synced does not fail the save: the revision is already
    // linked and visible to readers.
    if (directory >= 0) {
        ::fsync(directory);
        ::close(directory);
    }
    return {};
}

Store::Store(fs::path root, Warn warn)
    : m_root(std::move(root))
    , m_warn(std::move(warn))
{
}

// Runs the operation under the lock and turns a `std::exception` into an error result. The
// operation must return a `std::expected` with a string error, and must not call `locked` again,
// because the mutex is not recursive. That is why `latest`, `profile_dir` and `read_profile` take
// no lock themselves.
template <typename Operation> auto Store::locked(Operation operation) -> decltype(operation())
{
    std::lock_guard guard(m_lock);
    if (m_poisoned)
        return std::unexpected("poisoned lock: another task failed inside");
    try {
        return operation();
    } catch (std::exception const& failure) {
        // Nothing resets this flag, so after one exception every later `locked` call on this
        // object returns the poisoned error. Ordinary error results do not set it.
        m_poisoned = true;
        return std::unexpected(failure.what());
    }
}

// The revision in the result comes from the JSON text and not from the file name. The review and
// the source are validated again on reading, so a file altered on disk cannot bring in values that
// `save` would refuse.
Read<std::optional<Annotation>> Store::latest(fs::path const& folder)
{
    auto text = TRY(newest_revision_text(folder));
    if (!text)
        return std::optional<Annotation>();
    auto annotation = TRY(Annotation::from_json(TRY(parse_strict(*text))));
    if (annotation.schema != 1)
        return std::unexpected("Unsupported annotation schema");
    TRY(annotation.review.validate());
    TRY(annotation.source.key());
    return annotation;
}

Read<std::vector<Annotation>> Store::list(std::string_view owner)
{
    return locked([&]() -> Read<std::vector<Annotation>> {
        if (owner.empty())
            return std::unexpected(kSignIn);
        std::vector<Annotation> annotations;
        auto account = m_root / digest(owner);
        std::error_code error;
        auto examined = fs::status(account, error);
        if (error || !fs::exists(examined))
            return annotations;
        fs::directory_iterator entries(account, error);
        if (error)
            return std::unexpected(system_text(error));
        for (; entries != fs::directory_iterator(); entries.increment(error)) {
            if (error)
                return std::unexpected(system_text(error));
            // The link itself is examined, not its target, so a symbolic link to a folder is
            // skipped like a plain file.
            auto type = entries->symlink_status(error);
            if (error)
                return std::unexpected(system_text(error));
            if (!fs::is_directory(type))
                continue;
            // One unreadable recording costs a warning and not the whole list; a folder without
            // any revision is left out silently. The warning callback runs while the lock is held,
            // so it must not call back into this store.
            auto newest = latest(entries->path());
            if (!newest)
                m_warn(fmt::format(
                    "Skipping unreadable annotation at {}: {}", entries->path().string(), newest.error()));
            else if (*newest)
                annotations.push_back(std::move(**newest));
        }
        if (error)
            return std::unexpected(system_text(error));
        // Records with the same millisecond keep the order in which the folder was read, which the
        // file system decides.
        std::ranges::stable_sort(annotations, std::ranges::greater(), &Annotation::updated_ms);
        return annotations;
    });
}

Read<std::optional<Annotation>> Store::load(std::string_view owner, Source const& source)
{
    return locked([&]() -> Read<std::optional<Annotation>> {
        if (owner.empty())
            return std::unexpected(kSignIn);
        auto key = TRY(source.key());
        return latest(m_root / digest(owner) / key);
    });
}

Read<Annotation> Store::save(std::string_view owner, Source source, Review review, std::uint64_t expected)
{
    // Validation needs no lock and comes first, so a bad review is reported even when the owner is
    // empty.
    TRY(review.validate());
    return locked([&]() -> Read<Annotation> {
        if (owner.empty())
            return std::unexpected(kSignIn);
        auto folder = m_root / digest(owner) / TRY(source.key());
        auto current = TRY(latest(folder));
        // No stored record counts as revision 0, so a first save passes 0. With revision 2 stored,
        // expecting 2 writes 3, while expecting 1 is a conflict.
        if (expected != (current ? current->revision : 0))
            return std::unexpected(kConflict);
        // Adding 1 to the maximum would wrap to 0, the value that stands for "nothing stored".
        if (expected == std::numeric_limits<std::uint64_t>::max())
            return std::unexpected("Revision overflow");
        Annotation annotation;
        annotation.source = std::move(source);
        annotation.review = std::move(review);
        annotation.revision = expected + 1;
        annotation.updated_ms = TRY(now_ms());
        TRY(write_revision(folder, annotation.to_json(), annotation.revision));
        return annotation;
    });
}

Read<fs::path> Store::profile_dir(std::string_view owner, std::string_view printer_id) const
{
    if (owner.empty())
        return std::unexpected(kSignIn);
    // Trimming only tests for a blank identity. The digest below takes the untrimmed text, so " p"
    // and "p" are different printers.
    if (printer_id.size() > 512 || kelvora::text::trim(printer_id).empty())
        return std::unexpected("Invalid printer identity");
    // The owner's digest is the parent of the printer folder, which makes it the folder that
    // `write_revision` sets to 0700.
    return m_root / kProfilesFolder / digest(owner) / digest(printer_id);
}

// Callers must hold the lock, as both users do through `locked`.
Read<std::optional<SavedPrinterProfile>> Store::read_profile(
    std::string_view owner, std::string_view printer_id) const
{
    auto text = TRY(newest_revision_text(TRY(profile_dir(owner, printer_id))));
    if (!text)
        return std::optional<SavedPrinterProfile>();
    auto saved = TRY(SavedPrinterProfile::from_json(TRY(parse_strict(*text))));
    if (saved.schema != 1)
        return std::unexpected("Unsupported printer profile schema");
    TRY(saved.profile.validate());
    return saved;
}

Read<std::optional<SavedPrinterProfile>> Store::load_printer_profile(
    std::string_view owner, std::string_view printer_id)
{
    return locked([&] { return read_profile(owner, printer_id); });
}

Read<SavedPrinterProfile> Store::save_printer_profile(
    std::string_view owner, std::string_view printer_id, PrinterProfile profile, std::uint64_t expected)
{
    TRY(profile.validate());
    return locked([&]() -> Read<SavedPrinterProfile> {
        auto current = TRY(read_profile(owner, printer_id));
        if (expected != (current ? current->revision : 0))
            return std::unexpected(kProfileConflict);
        if (expected == std::numeric_limits<std::uint64_t>::max())
            return std::unexpected("Revision overflow");
        SavedPrinterProfile saved;
        saved.profile = std::move(profile);
        saved.revision = expected + 1;
        // The folder is worked out a second time from the same owner and printer; `read_profile`
        // has already passed both through the same checks.
        TRY(write_revision(TRY(profile_dir(owner, printer_id)), saved.to_json(), saved.revision));
        return saved;
    });
}

}
