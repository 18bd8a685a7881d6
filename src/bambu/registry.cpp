/*
 * Turns the printer file into a vector of rows and back, and builds every lookup and edit on that
 * pair. An operation takes the registry lock, calls read, works on its own copy of the rows and,
 * if it changes anything, passes the whole vector to save. An error on the way drops that copy, so
 * a refused edit leaves the stored rows as they were. Rows that read_entry cannot understand
 * travel along as raw JSON, so that a rewrite does not lose them. Failures come back as short
 * codes such as "duplicate" or "not_found", or as the secret store's own text.
 */
#include "src/bambu/registry.hpp"
#include "framework/core/result.hpp"

#include "libs/common/owner_only_write/owner_only_write.hpp"
#include "libs/common/text/text.hpp"
#include "libs/kelvora-bambu/catalog.hpp"

#include "framework/core/json.hpp"
#include "framework/core/log.hpp"

#include <fmt/format.h>

#include <chrono>
#include <ctime>

namespace kelvora::bambu {

namespace {

    using Json = nlohmann::json;
    using LogLevel = framework::log::Level;
    constexpr char const* log_target = "kelvora_hub_lib::bambu::registry";

    // Gives the current UTC time with no fraction or with 3, 6 or 9 digits, the fewest that lose
    // nothing: 5'000'000 ns becomes ".005", while 1'500 ns needs nine digits, ".000001500".
    std::string rfc3339_now()
    {
        auto now = std::chrono::system_clock::now();
        // Floor rounds towards the past, so the remainder in nanos stays between 0 and 999'999'999
        // even for a clock set before 1970.
        auto seconds = std::chrono::floor<std::chrono::seconds>(now);
        auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(now - seconds).count();
        auto calendar = std::chrono::system_clock::to_time_t(seconds);
        std::tm parts {};
        gmtime_r(&calendar, &parts);
        auto text = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", parts.tm_year + 1900, parts.tm_mon + 1,
            parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
        // The tests run from the coarsest unit to the finest; in the opposite order whole
        // milliseconds would already match the microsecond case.
        if (nanos % 1'000'000'000 != 0) {
            if (nanos % 1'000'000 == 0)
                text += fmt::format(".{:03}", nanos / 1'000'000);
            else if (nanos % 1'000 == 0)
                text += fmt::format(".{:06}", nanos / 1'000);
            else
                text += fmt::format(".{:09}", nanos);
        }
        // The offset is fixed because gmtime_r has split the time as UTC, whatever the local zone.
        return text + "+00:00";
    }

    // Null gives no text and is no error; any other non-string clears ok. The flag is shared
    // between calls and is not set back here, so the caller starts it at true and checks it once
    // after the last field. While it is false, get is not reached, which would throw on a wrong
    // type.
    std::optional<std::string> optional_text(Json const& value, bool& ok)
    {
        if (value.is_null())
            return std::nullopt;
        if (!value.is_string())
            ok = false;
        return ok ? std::optional<std::string>(value.get<std::string>()) : std::nullopt;
    }

    // Reads an object or an eight-value array as an entry that keeps the level rule.
    std::optional<Entry> read_entry(Json const& row)
    {
        // The order is also the layout of the array form, and the numbers below index into it: 4
        // is the level, 5 the host, 6 the access code.
        static constexpr char const* keys[]
            = { "id", "serial", "modelCode", "name", "level", "host", "accessCode", "addedAt" };
        Json values[8];
        if (row.is_object()) {
            for (int i = 0; i < 8; ++i) {
                auto found = row.find(keys[i]);
                values[i] = found == row.end() ? Json() : *found;
                // Level, host and access code may be absent from an object and then count as null;
                // without one of the other five keys the row is refused.
                if (found == row.end() && i != 4 && i != 5 && i != 6)
                    return std::nullopt;
            }
        } else if (row.is_array() && row.size() == 8) {
            for (int i = 0; i < 8; ++i)
                values[i] = row[static_cast<std::size_t>(i)];
        } else {
            return std::nullopt;
        }
        // These fields are checked first because get<std::string> throws on any other type, and
        // one bad row must not end the reading of the whole file.
        for (int i : { 0, 1, 2, 3, 7 }) {
            if (!values[i].is_string())
                return std::nullopt;
        }
        Entry entry;
        entry.id = values[0].get<std::string>();
        entry.serial = values[1].get<std::string>();
        entry.model_code = values[2].get<std::string>();
        entry.name = values[3].get<std::string>();
        entry.added_at = values[7].get<std::string>();
        // A missing or null level means send, but only in an object. An eight-value array with
        // null in that place falls through to the refusal.
        if (values[4].is_null() && row.is_object())
            entry.level = Level::Send;
        else if (values[4] == "send")
            entry.level = Level::Send;
        else if (values[4] == "control")
            entry.level = Level::Control;
        else
            return std::nullopt;
        bool ok = true;
        entry.host = optional_text(values[5], ok);
        entry.access_code = optional_text(values[6], ok);
        if (!ok)
            return std::nullopt;
        // From here on a control entry has both a host and a code, so target() gives a value for
        // it. A send entry may carry either one, and they are kept.
        if (entry.level == Level::Control && (!entry.host || !entry.access_code))
            return std::nullopt;
        return entry;
    }

    // Leaves out an absent host or code, which read_entry takes as null again. A row that came in
    // as an array goes out as an object.
    nlohmann::ordered_json write_entry(Entry const& entry)
    {
        nlohmann::ordered_json json;
        json["id"] = entry.id;
        json["serial"] = entry.serial;
        json["modelCode"] = entry.model_code;
        json["name"] = entry.name;
        json["level"] = entry.level == Level::Control ? "control" : "send";
        if (entry.host)
            json["host"] = *entry.host;
        if (entry.access_code)
            json["accessCode"] = *entry.access_code;
        json["addedAt"] = entry.added_at;
        return json;
    }

    // Counts the bytes that do not continue a UTF-8 character, those not of the form 10xxxxxx.
    // Three Cyrillic letters take six bytes and count as 3. Malformed text is not detected.
    std::size_t code_points(std::string_view text)
    {
        std::size_t count = 0;
        for (char c : text) {
            if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
                ++count;
        }
        return count;
    }

}

// Unlike the row in the file, the host key is present even without a value, as null.
nlohmann::ordered_json to_json(PrinterDto const& dto)
{
    nlohmann::ordered_json json;
    json["id"] = dto.id;
    json["serial"] = dto.serial;
    json["modelCode"] = dto.model_code;
    json["modelName"] = dto.model_name;
    json["name"] = dto.name;
    json["level"] = dto.level == Level::Control ? "control" : "send";
    json["host"] = dto.host ? nlohmann::ordered_json(*dto.host) : nullptr;
    json["addedAt"] = dto.added_at;
    return json;
}

std::string model_name_or_default(std::string_view model_code)
{
    return model_code.empty() ? std::string("Bambu Lab")
                              : kelvora_bambu::bambu::catalog::model_name(model_code);
}

// The access code is left behind here, so it cannot reach a caller through the DTO. A host kept in
// a send row is hidden too, and the model name is worked out anew from the code, not stored.
PrinterDto Entry::dto() const
{
    return {
        .id = id,
        .serial = serial,
        .model_code = model_code,
        .model_name = model_name_or_default(model_code),
        .name = name,
        .level = level,
        .host = level == Level::Control ? host : std::nullopt,
        .added_at = added_at,
    };
}

// Looks only at host and code, not at the level, so a caller that wants control printers has to
// filter first, as control_target does through controls.
std::optional<kelvora_bambu::bambu::BambuTarget> Entry::target() const
{
    if (!host || !access_code)
        return std::nullopt;
    return kelvora_bambu::bambu::BambuTarget { .host = *host,
        .serial = serial,
        .model = model_name_or_default(model_code),
        .access_code = *access_code };
}

// The length is taken after trimming: a name of spaces counts 0 and is refused, while 64 Cyrillic
// letters pass although they fill 128 bytes.
std::expected<std::string, std::string> valid_name(std::string_view name)
{
    auto trimmed = text::trim(name);
    auto length = code_points(trimmed);
    if (length < 1 || length > 64)
        return std::unexpected(std::string("invalid_name"));
    return std::string(trimmed);
}

Registry::Registry(std::filesystem::path folder)
    : m_folder(std::move(folder))
{
}

// The caller must hold m_lock, since this may also rename the file. No file gives no rows;
// contents that open but are not a JSON array are set aside and give no rows; other failures are
// errors, so a save cannot follow them.
std::expected<std::vector<Registry::Row>, std::string> Registry::read(Store const& store)
{
    if (m_folder.empty())
        return std::unexpected(std::string("open_failed"));
    auto stored = secret_store::read_stored(m_folder, kRegistryFile);
    if (!stored)
        return std::unexpected(std::string("open_failed"));
    if (!*stored)
        return std::vector<Row> {};
    // A file this keyring cannot open is neither damaged nor empty: it is
    // kept as it is and the operation refused with the store's reason.
    auto opened = store.open(**stored, kRegistryFile);
    if (!opened)
        return std::unexpected(std::move(opened.error().text));
    // The store has already opened the contents, so a failure from here on concerns the JSON and
    // not the key.
    auto parsed = framework::parse_json(*opened);
    if (!parsed || !parsed->is_array()) {
        framework::log::write(LogLevel::Warn, log_target, "Повреждён локальный реестр принтеров Bambu");
        auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
            std::chrono::system_clock::now().time_since_epoch())
                           .count();
        // The damaged file has to be out of the way before an empty list is returned, or the next
        // save would write over it. If the rename fails, the operation fails instead.
        if (!rename_aside(m_folder, kRegistryFile, fmt::format("{}.corrupt-{}", kRegistryFile, seconds)))
            return std::unexpected(std::string("open_failed"));
        return std::vector<Row> {};
    }
    std::vector<Row> rows;
    for (auto& element : *parsed) {
        if (auto entry = read_entry(element)) {
            rows.emplace_back(std::move(*entry));
        } else {
            framework::log::write(
                LogLevel::Warn, log_target, "Пропущена неизвестная или повреждённая запись принтера Bambu");
            // The raw element stays at its place in the list, and save writes it back there.
            rows.emplace_back(std::move(element));
        }
    }
    return rows;
}

// The caller holds m_lock and passes every row from read, not just the changed one: a row missing
// from the vector is gone from the file.
std::expected<void, std::string> Registry::save(Store const& store, std::vector<Row> const& rows)
{
    auto array = nlohmann::ordered_json::array();
    for (auto const& row : rows) {
        // Raw rows keep their values, but their keys may come out in another order, as
        // nlohmann::json sorts them.
        if (auto const* entry = std::get_if<Entry>(&row))
            array.push_back(write_entry(*entry));
        else
            array.push_back(nlohmann::ordered_json(std::get<Json>(row)));
    }
    // Sealing comes before writing, so a refusal returns with nothing written. Only the Failed
    // kind is reduced to "open_failed"; other refusals keep the store's text.
    auto sealed = store.seal_over(m_folder, kRegistryFile, array.dump(2));
    if (!sealed)
        return std::unexpected(sealed.error().kind == secret_store::Refusal::Kind::Failed
                ? std::string("open_failed")
                : sealed.error().text);
    if (!write_owner_only(m_folder, kRegistryFile, *sealed))
        return std::unexpected(std::string("open_failed"));
    return {};
}

// Raw rows are left out here, although existing_send and insert still respect their serials.
std::expected<std::vector<PrinterDto>, std::string> Registry::list(Store const& store)
{
    std::scoped_lock guard(m_lock);
    auto rows = TRY(read(store));
    std::vector<PrinterDto> out;
    for (auto const& row : rows) {
        if (auto const* entry = std::get_if<Entry>(&row))
            out.push_back(entry->dto());
    }
    return out;
}

// Gives whole entries with their access codes, where list gives only DTOs.
std::expected<std::vector<Entry>, std::string> Registry::controls(Store const& store)
{
    std::scoped_lock guard(m_lock);
    auto rows = TRY(read(store));
    std::vector<Entry> out;
    for (auto const& row : rows) {
        if (auto const* entry = std::get_if<Entry>(&row); entry && entry->level == Level::Control)
            out.push_back(*entry);
    }
    return out;
}

// Takes no lock of its own, because controls locks m_lock and a std::mutex must not be locked
// twice by one thread. An unknown id and a send printer both give none.
std::expected<std::optional<kelvora_bambu::bambu::BambuTarget>, std::string> Registry::control_target(
    Store const& store, std::string const& id)
{
    auto entries = TRY(controls(store));
    for (auto const& entry : entries) {
        if (entry.id == id)
            return entry.target();
    }
    return std::nullopt;
}

// Answers whether a serial can still be added: none if it is free, the entry if it is there at
// send level, "duplicate" if a control row or a raw object holds it.
std::expected<std::optional<Entry>, std::string> Registry::existing_send(
    Store const& store, std::string const& serial)
{
    std::scoped_lock guard(m_lock);
    auto rows = TRY(read(store));
    for (auto const& row : rows) {
        if (auto const* entry = std::get_if<Entry>(&row)) {
            if (entry->serial != serial)
                continue;
            if (entry->level == Level::Control)
                return std::unexpected(std::string("duplicate"));
            return *entry;
        }
        auto const& opaque = std::get<Json>(row);
        // A raw object with a level unknown here still claims its serial. The contains test must
        // come first, as operator[] on a const object requires the key to exist.
        if (opaque.is_object() && opaque.contains("serial") && opaque["serial"] == serial)
            return std::unexpected(std::string("duplicate"));
    }
    return std::nullopt;
}

// A new serial is appended. A send row given a control pair is raised to control in place and
// keeps its id, name, model code and added time, so the name and model_code arguments are ignored
// then. Other matches are "duplicate".
std::expected<PrinterDto, std::string> Registry::insert(Store const& store, std::string const& serial,
    std::string const& model_code, std::optional<std::string> const& name,
    std::optional<std::pair<std::string, std::string>> const& control)
{
    std::scoped_lock guard(m_lock);
    auto rows = TRY(read(store));
    for (auto& row : rows) {
        if (auto* entry = std::get_if<Entry>(&row)) {
            if (entry->serial != serial)
                continue;
            if (!control || entry->level == Level::Control)
                return std::unexpected(std::string("duplicate"));
            entry->level = Level::Control;
            entry->host = control->first;
            entry->access_code = control->second;
            auto dto = entry->dto();
            TRY(save(store, rows));
            return dto;
        }
        auto const& opaque = std::get<Json>(row);
        if (opaque.is_object() && opaque.contains("serial") && opaque["serial"] == serial)
            return std::unexpected(std::string("duplicate"));
    }
    // The name is checked only after the search, so a known serial with a bad name reports
    // "duplicate", not "invalid_name".
    auto checked = TRY(valid_name(name ? *name : model_name_or_default(model_code)));
    Entry entry {
        .id = "bambu:" + serial,
        .serial = serial,
        .model_code = model_code,
        .name = checked,
        .level = control ? Level::Control : Level::Send,
        .host = control ? std::optional(control->first) : std::nullopt,
        .access_code = control ? std::optional(control->second) : std::nullopt,
        .added_at = rfc3339_now(),
    };
    // Taken before the entry is moved into the rows, which leaves its strings unspecified.
    auto dto = entry.dto();
    rows.emplace_back(std::move(entry));
    TRY(save(store, rows));
    return dto;
}

// Works for either level but finds only rows that read as entries; the id of a raw row gives
// "not_found".
std::expected<void, std::string> Registry::remove(Store const& store, std::string const& id)
{
    std::scoped_lock guard(m_lock);
    auto rows = TRY(read(store));
    auto found = std::ranges::find_if(rows, [&](Row const& row) {
        auto const* entry = std::get_if<Entry>(&row);
        return entry && entry->id == id;
    });
    if (found == rows.end())
        return std::unexpected(std::string("not_found"));
    rows.erase(found);
    return save(store, rows);
}

namespace {

    // The pointer leads into the vector and holds only until rows are added or erased.
    Entry* find_entry(std::vector<std::variant<Entry, Json>>& rows, std::string const& id)
    {
        for (auto& row : rows) {
            if (auto* entry = std::get_if<Entry>(&row); entry && entry->id == id)
                return entry;
        }
        return nullptr;
    }

}

// The edit runs under m_lock, so it must not call a public method of the registry. A send row
// gives the same "not_found" as an unknown id when control_only is set.
std::expected<PrinterDto, std::string> Registry::change(Store const& store, std::string const& id,
    bool control_only, std::function<std::expected<void, std::string>(Entry&)> const& edit)
{
    std::scoped_lock guard(m_lock);
    auto rows = TRY(read(store));
    auto* entry = find_entry(rows, id);
    if (!entry || (control_only && entry->level != Level::Control))
        return std::unexpected(std::string("not_found"));
    // An error from the edit returns before save, and a half-made change is lost with the local
    // rows.
    TRY(edit(*entry));
    auto dto = entry->dto();
    TRY(save(store, rows));
    return dto;
}

// The name is checked inside the edit, so an unknown id wins over a bad name.
std::expected<PrinterDto, std::string> Registry::rename(
    Store const& store, std::string const& id, std::string const& name)
{
    return change(store, id, false, [&](Entry& entry) -> std::expected<void, std::string> {
        auto checked = TRY(valid_name(name));
        entry.name = checked;
        return {};
    });
}

// Stores the code as given, with no check of its form or of whether the printer accepts it; that
// belongs before the call.
std::expected<PrinterDto, std::string> Registry::set_code(
    Store const& store, std::string const& id, std::string const& code)
{
    return change(store, id, true, [&](Entry& entry) -> std::expected<void, std::string> {
        entry.access_code = code;
        return {};
    });
}

// Like set_code, stores the text unchecked and changes only the row; a running session is not
// touched from here.
std::expected<PrinterDto, std::string> Registry::set_host(
    Store const& store, std::string const& id, std::string const& host)
{
    return change(store, id, true, [&](Entry& entry) -> std::expected<void, std::string> {
        entry.host = host;
        return {};
    });
}

}
