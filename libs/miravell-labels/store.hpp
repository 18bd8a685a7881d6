// The append-only record store: per account (the digest of the owner text)
// and per recording (the recording key) a folder of numbered revision files,
// each written once and never changed. A save names the revision its editor
// started from; the store refuses it with a "CONFLICT:" text when the
// recording has moved on, also against another process, since a revision
// file is created by a hard link that fails when the name exists. Printer
// camera profiles live in the same store under "printer-profiles".
//
// Threads: any; one lock orders every operation of the store, file work
// included. Nothing is cached: every operation reads the disk afresh.
#pragma once

#include "libs/miravell-labels/records.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace miravell_labels {

inline constexpr char kConflict[] = "CONFLICT: annotation changed; reopen to load the saved version";

// Writes one revision file "<revision, 20 digits>.json" into `folder` through
// a fresh temporary file (mode 0600, synced, then hard-linked). The folder's
// parent, the account folder, is set to mode 0700 first.
std::expected<void, std::string> write_revision(
    std::filesystem::path const& folder, OrderedJson const& record, std::uint64_t revision);

class Store {
public:
    // Receives the store's warnings (an unreadable recording skipped by `list`).
    using Warn = std::function<void(std::string const&)>;

    Store(std::filesystem::path root, Warn warn);

    std::filesystem::path const& root() const { return m_root; }

    // Every recording's newest annotation, newest `updatedMs` first.
    Read<std::vector<Annotation>> list(std::string_view owner);
    Read<std::optional<Annotation>> load(std::string_view owner, Source const& source);
    Read<Annotation> save(std::string_view owner, Source source, Review review, std::uint64_t expected);

    Read<std::optional<printer_profile::SavedPrinterProfile>> load_printer_profile(
        std::string_view owner, std::string_view printer_id);
    Read<printer_profile::SavedPrinterProfile> save_printer_profile(std::string_view owner,
        std::string_view printer_id, printer_profile::PrinterProfile profile, std::uint64_t expected);

    // The newest revision in a recording folder; none when there is none.
    static Read<std::optional<Annotation>> latest(std::filesystem::path const& folder);

private:
    template <typename Operation> auto locked(Operation operation) -> decltype(operation());

    Read<std::filesystem::path> profile_dir(std::string_view owner, std::string_view printer_id) const;
    Read<std::optional<printer_profile::SavedPrinterProfile>> read_profile(
        std::string_view owner, std::string_view printer_id) const;

    std::filesystem::path m_root;
    Warn m_warn;
    std::mutex m_lock; // serialises every operation, file work included
    bool m_poisoned { false }; // guarded by m_lock
};

}
