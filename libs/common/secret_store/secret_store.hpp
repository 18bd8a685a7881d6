// Secrets at rest: file contents sealed with AES-256-GCM under one random
// 256-bit key that lives in the desktop's Secret Service. Where no Secret
// Service answers, nothing is sealed and so nothing is saved: secrets are
// never written in the clear. Opening accepts plain files too (an older
// build wrote them), so they move over to sealed ones on their next write.
// A sealed file that this key does not open (the keyring was reset, or is
// another one) is reported as such, never read as empty, and never
// replaced by a save. Secrets never reach a log line.
// Thread: any.
#pragma once

#include "framework/core/task.hpp"

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kelvora::secret_store {

using Key = std::array<std::uint8_t, 32>;

// How long a caller waits for the Secret Service. It may be showing the user
// a prompt to unlock or create a keyring, which nobody may ever answer.
inline constexpr std::chrono::milliseconds kAnswerLimit { std::chrono::seconds(20) };
inline constexpr char kNoAnswer[] = "the keyring did not answer in time (it may be locked)";
// Why the store has no key when the session bus has no Secret Service to ask.
inline constexpr char kNoService[]
    = "no owner of org.freedesktop.secrets on the session bus, and none it can start";
// The reasons of a refused read or save. The interface knows them by these texts.
inline constexpr char kNoKeyring[] = "the keyring is not running or not reachable; start it and try again";
inline constexpr char kOtherKey[]
    = "this keyring cannot open the stored file, which was sealed with another key; "
      "keep it aside from the keyring notice to start afresh";

// Why a secret file could not be opened, or may not be replaced.
struct Refusal {
    enum class Kind {
        NoKeyring, // sealed (or to be sealed), and no Secret Service gave a key
        OtherKey, // sealed, and this key does not open it (another key, or damaged)
        Failed, // the file could not be read, or sealing failed
    };
    Kind kind;
    std::string text;
};

class SecretStore {
public:
    // No key: nothing is sealed or saved; plain files still open.
    explicit SecretStore(std::optional<Key> key);

    // The store of the process, its key taken from (or first put into) the
    // Secret Service on first use and kept once it answers. Fails with
    // kNoAnswer when it has not answered within `limit`; a later call asks again.
    static framework::Task<std::expected<SecretStore, std::string>> shared(std::chrono::milliseconds limit);
    // The process's store when `shared` has had its answer already; never waits.
    static std::optional<SecretStore> kept();

    bool sealing() const { return m_key.has_value(); }
    // `label` (the file name) is bound into the seal, so a sealed file
    // cannot be passed off as another. Without a key: kNoKeyring.
    std::expected<std::string, Refusal> seal(std::string_view plain, std::string_view label) const;
    // Plain contents come back as they are; sealed ones are checked and opened.
    std::expected<std::string, Refusal> open(std::string_view stored, std::string_view label) const;

    // The file `folder/name` read and opened; none when there is no file.
    std::expected<std::optional<std::string>, Refusal> read_file(
        std::filesystem::path const& folder, std::string_view name) const;
    // `plain` sealed to replace `folder/name`. Refused without a key, and
    // while the file there cannot be read or opened: a save never wipes
    // what it could not see.
    std::expected<std::string, Refusal> seal_over(
        std::filesystem::path const& folder, std::string_view name, std::string_view plain) const;

private:
    std::optional<Key> m_key;
};

bool is_sealed(std::string_view stored);

// Where a module has its store from: the process's, or one a test gives.
using StoreSource = std::function<framework::Task<std::expected<SecretStore, std::string>>()>;
// The process's store (SecretStore::shared, waiting at most kAnswerLimit).
StoreSource process_store();

// The stored bytes of `folder/name` as they are (see read_regular_file);
// none when there is no file.
std::expected<std::optional<std::string>, Refusal> read_stored(
    std::filesystem::path const& folder, std::string_view name);

// The file key from the Secret Service, created there when missing; none
// when there is no Secret Service. The Secret Service is asked on the
// blocking pool, one ask at a time; one that has not answered within `limit`
// is cancelled (which dismisses its prompt) and the answer is kNoAnswer.
// A session bus that neither has the service's name nor can start it
// answers none at once, without asking.
framework::Task<std::expected<std::optional<Key>, std::string>> key_from_secret_service(
    std::chrono::milliseconds limit);

}
