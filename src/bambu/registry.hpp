// The Bambu printer registry: the file bambu-printers.json in the printers
// data folder, a JSON array of rows (printers added at send or control
// level; rows that do not read as one are kept as they are). The file is the
// only store: every operation reads it afresh under the registry lock, and
// every change rewrites it whole, owner-only and atomically. It holds access
// codes, so it is sealed at rest with the secret store (a plain file is read
// too and sealed on its next write). A file the keyring's key cannot open,
// or any file while no keyring gives a key, fails every operation with the
// secret store's reason (kOtherKey, kNoKeyring) and is never replaced.
// Thread: any; the lock is held only for local file work.
#pragma once

#include "libs/kelvora-bambu/bambu_driver.hpp"

#include "libs/common/secret_store/secret_store.hpp"

#include <nlohmann/json.hpp>

#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace kelvora::bambu {

inline constexpr char kRegistryFile[] = "bambu-printers.json";

enum class Level { Send, Control };

struct PrinterDto {
    std::string id;
    std::string serial;
    std::string model_code;
    std::string model_name;
    std::string name;
    Level level { Level::Send };
    std::optional<std::string> host;
    std::string added_at;
};

nlohmann::ordered_json to_json(PrinterDto const& dto);

struct Entry {
    std::string id;
    std::string serial;
    std::string model_code;
    std::string name;
    Level level { Level::Send };
    std::optional<std::string> host;
    std::optional<std::string> access_code;
    std::string added_at;

    PrinterDto dto() const;
    std::optional<kelvora_bambu::bambu::BambuTarget> target() const;
};

// The trimmed name, 1 to 64 characters, or "invalid_name".
std::expected<std::string, std::string> valid_name(std::string_view name);

// "Bambu Lab" for an empty code, else the catalogue's name.
std::string model_name_or_default(std::string_view model_code);

class Registry {
public:
    using Store = secret_store::SecretStore;
    // An empty folder (no usable data folder) fails every operation.
    explicit Registry(std::filesystem::path folder);

    std::expected<std::vector<PrinterDto>, std::string> list(Store const& store);
    std::expected<std::vector<Entry>, std::string> controls(Store const& store);
    std::expected<std::optional<kelvora_bambu::bambu::BambuTarget>, std::string> control_target(
        Store const& store, std::string const& id);
    std::expected<std::optional<Entry>, std::string> existing_send(
        Store const& store, std::string const& serial);
    // `control`: host and access code.
    std::expected<PrinterDto, std::string> insert(Store const& store, std::string const& serial,
        std::string const& model_code, std::optional<std::string> const& name,
        std::optional<std::pair<std::string, std::string>> const& control);
    std::expected<void, std::string> remove(Store const& store, std::string const& id);
    std::expected<PrinterDto, std::string> rename(
        Store const& store, std::string const& id, std::string const& name);
    std::expected<PrinterDto, std::string> set_code(
        Store const& store, std::string const& id, std::string const& code);
    std::expected<PrinterDto, std::string> set_host(
        Store const& store, std::string const& id, std::string const& host);

private:
    using Row = std::variant<Entry, nlohmann::json>;
    std::expected<std::vector<Row>, std::string> read(Store const& store);
    std::expected<void, std::string> save(Store const& store, std::vector<Row> const& rows);
    // Edits the first entry with the id (of control level only, if asked) and saves.
    std::expected<PrinterDto, std::string> change(Store const& store, std::string const& id,
        bool control_only, std::function<std::expected<void, std::string>(Entry&)> const& edit);

    std::filesystem::path m_folder;
    std::mutex m_lock;
};

}
