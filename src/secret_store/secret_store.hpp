// Secrets at rest: file contents sealed with AES-256-GCM under one random
// 256-bit key that lives in the desktop's Secret Service. Where no Secret
// Service answers, files stay plain (written owner-only by the caller) and
// one warning is logged. Opening accepts both forms, so plain files move
// over to sealed ones on their next write. Secrets never reach a log line.
// Thread: any.
#pragma once

#include <framework/task.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace kelvora::secret_store {

using Key = std::array<std::uint8_t, 32>;

// How long a caller waits for the Secret Service. It may be showing the user
// a prompt to unlock or create a keyring, which nobody may ever answer.
inline constexpr std::chrono::milliseconds kAnswerLimit { std::chrono::seconds(20) };
inline constexpr char kNoAnswer[] = "the keyring did not answer in time (it may be locked)";
// Why the store is plain when the session bus has no Secret Service to ask.
inline constexpr char kNoService[] = "no owner of org.freedesktop.secrets on the session bus, and none it can start";

class SecretStore {
public:
    // No key: seal() leaves contents plain.
    explicit SecretStore(std::optional<Key> key);

    // The store of the process, its key taken from (or first put into) the
    // Secret Service on first use and kept once it answers. Fails with
    // kNoAnswer when it has not answered within `limit`; a later call asks again.
    static framework::Task<std::expected<SecretStore, std::string>> shared(std::chrono::milliseconds limit);
    // The process's store when `shared` has had its answer already; never waits.
    static std::optional<SecretStore> kept();

    bool sealing() const { return m_key.has_value(); }
    // `label` (the file name) is bound into the seal, so a sealed file
    // cannot be passed off as another.
    std::expected<std::string, std::string> seal(std::string_view plain, std::string_view label) const;
    // Plain contents come back as they are; sealed ones are checked and opened.
    std::expected<std::string, std::string> open(std::string_view stored, std::string_view label) const;

private:
    std::optional<Key> m_key;
};

bool is_sealed(std::string_view stored);

// The file key from the Secret Service, created there when missing; none
// when there is no Secret Service. The Secret Service is asked on the
// blocking pool, one ask at a time; one that has not answered within `limit`
// is cancelled (which dismisses its prompt) and the answer is kNoAnswer.
// A session bus that neither has the service's name nor can start it
// answers none at once, without asking.
framework::Task<std::expected<std::optional<Key>, std::string>> key_from_secret_service(std::chrono::milliseconds limit);

}
