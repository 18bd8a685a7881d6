// The token folder of the sign-in plugin: the access and refresh tokens, the
// cached user, the paired tokens of printers and the logged-out marker, one
// small file each in `<data dir>/tech.kelvora.hub/auth` (folder 0700).
// Contents are sealed by the secret store and every write replaces its file
// atomically (owner-only temporary file, synced, renamed). A rotated pair is
// first written as one journal file and then copied into the two token
// files, so a crash at any point leaves the old pair or the new one; readers
// complete an interrupted copy. Token reads never fail: any problem reads as
// absent. A file that the keyring's key cannot open is never replaced (see
// secret_store), so the paired-token changes refuse with its reason.
//
// Threads: any. One lock serialises the token files' journal and the paired
// tokens' read-modify-write; diagnostic lines go to standard error.
#pragma once

#include "plugins/auth/types.hpp"

#include "libs/common/secret_store/secret_store.hpp"

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace kelvora::auth::keychain {

// XDG_DATA_HOME (absolute) or ~/.local/share, else /tmp; + tech.kelvora.hub/auth; created 0700.
std::filesystem::path token_dir();

// The files of the token folder, each sealed.
inline constexpr char kAccess[] = "access_token";
inline constexpr char kRefresh[] = "refresh_token";
inline constexpr char kUser[] = "user_info";
inline constexpr char kPaired[] = "paired_tokens";
inline constexpr char kLoggedOut[] = "logged_out";
// A rotated pair on its way into the two token files.
inline constexpr char kPendingPair[] = "token_pair";

// The store of one folder; the module functions below use the token folder
// and the process's secret store.
class Keychain {
public:
    Keychain(std::filesystem::path folder, kelvora::secret_store::SecretStore store);

    std::optional<std::string> get_access_token() const;
    std::optional<std::string> get_refresh_token() const;
    std::expected<void, std::string> save_access_token(std::string const& token) const;
    std::expected<void, std::string> save_refresh_token(std::string const& token) const;
    // The tokens of one grant: the access token alone, or both as one pair.
    std::expected<void, std::string> save_tokens(
        std::string const& access, std::optional<std::string> const& refresh) const;
    std::expected<void, std::string> save_cached_user(UserInfo const& user) const;
    std::optional<UserInfo> get_cached_user() const;
    void clear_tokens() const;
    std::expected<void, std::string> set_logged_out(bool flag) const;
    bool is_logged_out() const;

    std::optional<std::string> get_paired_token(std::string const& printer) const;
    std::expected<void, std::string> save_paired_token(
        std::string const& printer, std::string const& token) const;
    std::expected<void, std::string> delete_paired_token(std::string const& printer) const;

    std::filesystem::path const& folder() const { return m_folder; }

private:
    // Absent for no file, an empty file and text that is not UTF-8.
    std::expected<std::optional<std::string>, kelvora::secret_store::Refusal> read_stored(
        std::string const& name) const;
    std::optional<std::string> read_token(std::string const& name) const;
    std::expected<void, std::string> write_token(std::string const& name, std::string const& bytes) const;
    void delete_token(std::string const& name) const;
    std::expected<std::map<std::string, std::string>, kelvora::secret_store::Refusal> read_paired() const;
    void finish_pending_pair() const;

    std::filesystem::path m_folder;
    kelvora::secret_store::SecretStore m_store;
};

// The keychain of the token folder with the process's secret store; fails
// when the keyring does not answer in time (it may be showing a prompt).
framework::Task<std::expected<Keychain, std::string>> open_shared();

}
