/*
 * Moves the sign-in secrets between memory and sealed files, one file per name. Reads go through
 * read_stored, which tells a file that cannot be opened from one that is absent, and writes go
 * through write_token, which seals before it replaces. Saving two tokens together goes through a
 * journal file, and the token getters first call finish_pending_pair so that an interrupted save
 * is completed before they read. The lock is recursive because clear_tokens holds it while
 * finish_pending_pair takes it again.
 */
#include "plugins/auth/keychain.hpp"

#include "libs/common/owner_only_write/owner_only_write.hpp"
#include "libs/common/secret_store/secret_store.hpp"

#include "framework/core/app_handle.hpp"

#include "framework/core/result.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvora::auth::keychain {

namespace {

    // Token files change under this lock (the pair journal and the paired map).
    std::recursive_mutex g_lock;

    // Callers pass lengths and found or not found, so token text stays out of the log.
    void say(std::string const& line) { std::fprintf(stderr, "[auth:keychain] %s\n", line.c_str()); }

    // Strict check: truncated sequences, overlong forms, surrogates and values above U+10FFFF all
    // fail. Empty input passes, so read_stored tests for that separately.
    bool valid_utf8(std::string_view bytes)
    {
        std::size_t i = 0;
        while (i < bytes.size()) {
            auto lead = static_cast<unsigned char>(bytes[i]);
            // The leading one bits of the first byte give the sequence length. A stray
            // continuation byte such as 0x80, or a lead of 0xF8 and above, gets 0 and is refused
            // below.
            std::size_t length = lead < 0x80 ? 1
                : (lead >> 5) == 0x6         ? 2
                : (lead >> 4) == 0xE         ? 3
                : (lead >> 3) == 0x1E        ? 4
                                             : 0;
            if (length == 0 || i + length > bytes.size())
                return false;
            // The shift leaves just the payload bits of the lead byte. For E2 82 AC the length is
            // 3, the mask 0x0F and the start value 2; the two following bytes make it 0x82 and
            // then 0x20AC.
            std::uint32_t code = length == 1 ? lead : lead & (0x7F >> length);
            for (std::size_t k = 1; k < length; ++k) {
                auto next = static_cast<unsigned char>(bytes[i + k]);
                if ((next & 0xC0) != 0x80)
                    return false;
                code = (code << 6) | (next & 0x3F);
            }
            // Smallest code point that needs each length, indexed by length. C0 80 decodes to 0,
            // which is below 0x80, so this overlong form is refused.
            static constexpr std::uint32_t least[] = { 0, 0, 0x80, 0x800, 0x10000 };
            if (code < least[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
                return false;
            i += length;
        }
        return true;
    }

    // Creates the folder with its parents; the folder itself is kept owner-only.
    // A folder owned by someone else is left alone: the writes then fail on it.
    void prepare_folder(std::filesystem::path const& folder)
    {
        std::error_code ignored;
        // Only the parents are made here, so that mkdir creates the last folder with mode 0700
        // from the start. If that folder already exists, mkdir fails and the check below looks at
        // its mode instead.
        std::filesystem::create_directories(folder.parent_path(), ignored);
        ::mkdir(folder.c_str(), 0700);
        // lstat does not follow a symbolic link, so a link in the folder's place is not a
        // directory here and chmod is not applied to its target.
        struct stat info { };
        if (::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid()
            && (info.st_mode & 0077) != 0)
            ::chmod(folder.c_str(), 0700);
    }

}

std::filesystem::path token_dir()
{
    std::filesystem::path base = "/tmp";
    if (auto data = framework::PathResolver::data_dir())
        base = *data;
    auto folder = base / "tech.kelvora.hub" / "auth";
    prepare_folder(folder);
    return folder;
}

Keychain::Keychain(std::filesystem::path folder, kelvora::secret_store::SecretStore store)
    : m_folder(std::move(folder))
    , m_store(std::move(store))
{
}

// Three outcomes: a refusal when the store cannot read or open the file, nullopt when there is
// nothing usable, and otherwise the text. Callers that write back what they read depend on this
// difference.
std::expected<std::optional<std::string>, kelvora::secret_store::Refusal> Keychain::read_stored(
    std::string const& name) const
{
    auto opened = m_store.read_file(m_folder, name);
    // Hands on both a refusal and an absent file unchanged.
    if (!opened || !*opened)
        return opened;
    if ((*opened)->empty() || !valid_utf8(**opened))
        return std::nullopt;
    return opened;
}

// Folds a refusal into nullopt, so code that must not overwrite an unopenable file has to use
// read_stored instead.
std::optional<std::string> Keychain::read_token(std::string const& name) const
{
    auto stored = read_stored(name);
    return stored ? std::move(*stored) : std::nullopt;
}

// Takes no lock itself: callers whose write depends on an earlier read, or on a second file, hold
// g_lock around the whole sequence.
std::expected<void, std::string> Keychain::write_token(
    std::string const& name, std::string const& bytes) const
{
    auto failure = [&](std::string const& why) {
        return std::unexpected(fmt::format("Failed to write {}: {}", name, why));
    };
    // Repeated before each write, so a folder removed since the last one is made again.
    prepare_folder(m_folder);
    auto sealed = m_store.seal_over(m_folder, name, bytes);
    if (!sealed)
        return failure(sealed.error().text);
    auto written = kelvora::replace_owner_only(m_folder, name, *sealed);
    if (!written)
        return failure(kelvora::os_error_text(written.error()));
    return {};
}

void Keychain::delete_token(std::string const& name) const
{
    // Removing a file that does not exist is no error, so callers need not check first.
    std::error_code ignored;
    std::filesystem::remove(m_folder / name, ignored);
}

// Copies a journalled pair into the token files, then drops the journal. A
// journal this key cannot open stays for the keyring that sealed it.
void Keychain::finish_pending_pair() const
{
    // Held from reading the journal to dropping it, so a save_tokens on another thread cannot be
    // caught between its steps.
    std::scoped_lock guard(g_lock);
    auto journal = read_stored(kPendingPair);
    if (!journal)
        return;
    // No journal is the usual case and the delete then does nothing; an empty or non-UTF-8 journal
    // is removed here.
    if (!*journal) {
        delete_token(kPendingPair);
        return;
    }
    // With exceptions off, malformed text gives a discarded value, which is not an object, so both
    // lookups below return nullopt.
    auto pair = nlohmann::json::parse(**journal, nullptr, false);
    auto const text = [&](char const* key) -> std::optional<std::string> {
        if (!pair.is_object() || !pair.contains(key) || !pair[key].is_string())
            return std::nullopt;
        return pair[key].get<std::string>();
    };
    auto access = text(kAccess);
    auto refresh = text(kRefresh);
    // Half a pair is never copied; the token files stay as they were.
    if (!access || !refresh) {
        delete_token(kPendingPair);
        return;
    }
    // The journal goes only after both writes succeed. If either fails it stays, and the next read
    // repeats the copy, which is harmless because it writes the same values.
    if (write_token(kRefresh, *refresh) && write_token(kAccess, *access))
        delete_token(kPendingPair);
}

std::optional<std::string> Keychain::get_access_token() const
{
    finish_pending_pair();
    auto token = read_token(kAccess);
    say(fmt::format("get_access_token: {}", token ? "found" : "not found"));
    return token;
}

std::optional<std::string> Keychain::get_refresh_token() const
{
    finish_pending_pair();
    auto token = read_token(kRefresh);
    say(fmt::format("get_refresh_token: {}", token ? "found" : "not found"));
    return token;
}

std::expected<void, std::string> Keychain::save_access_token(std::string const& token) const
{
    say(fmt::format("save_access_token (len={})", token.size()));
    std::scoped_lock guard(g_lock);
    return write_token(kAccess, token);
}

std::expected<void, std::string> Keychain::save_refresh_token(std::string const& token) const
{
    say(fmt::format("save_refresh_token (len={})", token.size()));
    std::scoped_lock guard(g_lock);
    return write_token(kRefresh, token);
}

std::expected<void, std::string> Keychain::save_tokens(
    std::string const& access, std::optional<std::string> const& refresh) const
{
    // Without a new refresh token the stored one stays in place, and a single file needs no
    // journal.
    if (!refresh)
        return save_access_token(access);
    say(fmt::format("save_access_token (len={})", access.size()));
    say(fmt::format("save_refresh_token (len={})", refresh->size()));
    std::scoped_lock guard(g_lock);
    // A token file this key cannot open is never replaced: the journal would
    // only wait for a copy that cannot happen.
    for (auto const* name : { kRefresh, kAccess }) {
        // Only a refusal stops the save; an absent file passes, as on the first sign-in.
        if (auto current = m_store.read_file(m_folder, name); !current)
            return std::unexpected(fmt::format("Failed to write {}: {}", name, current.error().text));
    }
    nlohmann::json pair { { kAccess, access }, { kRefresh, *refresh } };
    // Once the journal is on disk the new pair is the stored one; a failed
    // copy below is completed by the next read.
    if (auto journalled = write_token(kPendingPair, pair.dump()); !journalled)
        return std::unexpected(fmt::format("Failed to write {}: {}", kRefresh, journalled.error()));
    TRY(write_token(kRefresh, *refresh));
    TRY(write_token(kAccess, access));
    // Last on purpose: dropping the journal before both copies are done could leave a new refresh
    // token beside an old access token.
    delete_token(kPendingPair);
    return {};
}

std::expected<void, std::string> Keychain::save_cached_user(UserInfo const& user) const
{
    return write_token(kUser, to_json(user).dump());
}

std::optional<UserInfo> Keychain::get_cached_user() const
{
    auto text = read_token(kUser);
    if (!text)
        return std::nullopt;
    return read_user_info(*text);
}

void Keychain::clear_tokens() const
{
    say("clear_tokens (keeping refresh_token)");
    std::scoped_lock guard(g_lock);
    // Must come before the deletes. A journal left behind would be copied by the next read and
    // bring the access token back; completing it first also keeps its refresh token.
    finish_pending_pair();
    delete_token(kAccess);
    delete_token(kUser);
}

std::expected<void, std::string> Keychain::set_logged_out(bool flag) const
{
    if (!flag) {
        delete_token(kLoggedOut);
        return {};
    }
    return write_token(kLoggedOut, "true");
}

// Only the exact text "true" counts; a marker that is missing, empty or cannot be opened reads as
// false.
bool Keychain::is_logged_out() const { return read_token(kLoggedOut) == std::optional<std::string>("true"); }

// A file that is not a JSON object of strings reads as an empty map; one
// that cannot be read or opened is an error, never an empty map.
std::expected<std::map<std::string, std::string>, kelvora::secret_store::Refusal>
Keychain::read_paired() const
{
    std::map<std::string, std::string> map;
    auto text = read_stored(kPaired);
    if (!text)
        return std::unexpected(std::move(text.error()));
    if (!*text)
        return map;
    auto json = nlohmann::json::parse(**text, nullptr, false);
    if (json.is_discarded() || !json.is_object())
        return map;
    for (auto const& [printer, token] : json.items()) {
        // One value that is not a string discards the whole map, including the entries already
        // read.
        if (!token.is_string())
            return std::map<std::string, std::string> {};
        map.emplace(printer, token.get<std::string>());
    }
    return map;
}

// An unknown printer and an unreadable file both give nullopt.
std::optional<std::string> Keychain::get_paired_token(std::string const& printer) const
{
    std::scoped_lock guard(g_lock);
    auto map = read_paired();
    if (!map)
        return std::nullopt;
    auto found = map->find(printer);
    if (found == map->end())
        return std::nullopt;
    return found->second;
}

namespace {

    // nlohmann's object keeps its keys in ascending byte order.
    std::string paired_json(std::map<std::string, std::string> const& map)
    {
        // Starting from an object makes an empty map come out as {} rather than null.
        nlohmann::json json = nlohmann::json::object();
        for (auto const& [printer, token] : map)
            json[printer] = token;
        // The replace handler turns invalid UTF-8 into U+FFFD; the default handler would throw.
        return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }

}

std::expected<void, std::string> Keychain::save_paired_token(
    std::string const& printer, std::string const& token) const
{
    // Spans the read and the write, since two overlapping saves would otherwise each start from
    // the same map and one entry would be lost.
    std::scoped_lock guard(g_lock);
    auto map = read_paired();
    if (!map)
        return std::unexpected(fmt::format("Failed to write {}: {}", kPaired, map.error().text));
    map->insert_or_assign(printer, token);
    return write_token(kPaired, paired_json(*map));
}

std::expected<void, std::string> Keychain::delete_paired_token(std::string const& printer) const
{
    std::scoped_lock guard(g_lock);
    auto map = read_paired();
    if (!map)
        return std::unexpected(fmt::format("Failed to write {}: {}", kPaired, map.error().text));
    // Nothing to remove counts as success and leaves the file untouched. Removing the last entry
    // writes an empty object and keeps the file.
    if (map->erase(printer) == 0)
        return {};
    return write_token(kPaired, paired_json(*map));
}

framework::Task<std::expected<Keychain, std::string>> open_shared()
{
    // The store is obtained before token_dir runs, so a failure here returns without creating the
    // folder.
    auto store = co_await kelvora::secret_store::SecretStore::shared(kelvora::secret_store::kAnswerLimit);
    if (!store)
        co_return std::unexpected(std::move(store.error()));
    co_return Keychain(token_dir(), std::move(*store));
}

}
