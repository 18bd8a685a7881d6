// In-flight requests keyed by the ids the interface chooses. An entry is
// pending (its command is at work), live (it holds a value) or a tombstone (a
// cancel that came before the request). Idle live entries and old tombstones
// are swept on `begin`. The clock is injectable for tests. Thread: any; the
// mutex is held only for a lookup or change, never across a wait.
#pragma once

#include "src/printer_http/cancel_token.hpp"

#include <chrono>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace kelvora::printer_http {

using Clock = std::chrono::steady_clock;

inline constexpr auto kIdleLimit = std::chrono::seconds(300);
inline constexpr auto kTombstoneLife = std::chrono::seconds(60);

template <typename T> class Registry;

// Held by the command that starts a request: `keep` hands the value to the
// registry; dropped unkept, it removes the entry again.
template <typename T> class Ticket {
public:
    Ticket(Registry<T>& registry, std::string id, CancelToken token)
        : m_registry(&registry)
        , m_id(std::move(id))
        , m_token(std::move(token))
    {
    }
    // The source loses its registry pointer, so its destructor does nothing and only the new
    // ticket can remove the entry.
    Ticket(Ticket&& other) noexcept
        : m_registry(std::exchange(other.m_registry, nullptr))
        , m_id(std::move(other.m_id))
        , m_token(other.m_token)
        , m_kept(other.m_kept)
    {
    }
    Ticket& operator=(Ticket&&) = delete;
    // The registry must outlive its tickets. After a cancel the entry is already gone or belongs
    // to a later request, and `finish_entry` then changes nothing.
    ~Ticket()
    {
        if (m_registry && !m_kept)
            m_registry->finish_entry(m_id, m_token);
    }

    CancelToken const& token() const { return m_token; }
    std::string const& id() const { return m_id; }

    // On failure `m_kept` stays false and the value is dropped; the caller must treat the request
    // as cancelled.
    std::expected<void, std::string> keep(std::shared_ptr<T> value)
    {
        if (!m_registry->keep_entry(m_id, m_token, std::move(value)))
            return std::unexpected(kRequestAborted);
        m_kept = true;
        return {};
    }

private:
    Registry<T>* m_registry;
    std::string m_id;
    CancelToken m_token;
    bool m_kept { false };
};

template <typename T> class Registry {
public:
    explicit Registry(std::function<Clock::time_point()> now = Clock::now)
        : m_now(std::move(now))
    {
    }

    Clock::time_point now() const { return m_now(); }

    std::expected<Ticket<T>, std::string> begin(std::string const& id)
    {
        auto at = m_now();
        std::vector<std::shared_ptr<T>> dropped; // released outside the lock
        std::scoped_lock guard(m_lock);
        // Runs before the lookup, so an expired tombstone no longer blocks its id.
        sweep(at, dropped);
        if (auto found = m_entries.find(id); found != m_entries.end()) {
            // A tombstone refuses one request and is used up: after a cancel of "a", the first
            // `begin` of "a" is aborted and the next one gets a ticket.
            if (!found->second.value && found->second.token.cancelled()) {
                m_entries.erase(found);
                return std::unexpected(kRequestAborted);
            }
            return std::unexpected("Request " + id + " is already in flight");
        }
        // The entry and the ticket hold copies of the same token, which is how a cancel by id
        // reaches the running command.
        CancelToken token;
        m_entries.emplace(id, Entry { nullptr, token, at });
        return Ticket<T>(*this, id, token);
    }

    struct Handle {
        std::shared_ptr<T> value;
        CancelToken token;
    };

    std::optional<Handle> get(std::string const& id)
    {
        std::scoped_lock guard(m_lock);
        auto found = m_entries.find(id);
        if (found == m_entries.end() || !found->second.value)
            return std::nullopt;
        // Each lookup restarts the idle time, so a stream that is still being read does not
        // expire.
        found->second.touched = m_now();
        return Handle { found->second.value, found->second.token };
    }

    void finish(std::string const& id)
    {
        // Declared before the guard and so destroyed after it: the value's destructor runs with
        // the mutex free.
        std::shared_ptr<T> dropped;
        std::scoped_lock guard(m_lock);
        if (auto found = m_entries.find(id); found != m_entries.end()) {
            dropped = std::move(found->second.value);
            m_entries.erase(found);
        }
    }

    // A pending or live entry leaves the map first and is cancelled afterwards; an unknown id gets
    // a tombstone dated `at`.
    void cancel_at(std::string const& id, Clock::time_point at)
    {
        std::optional<Entry> removed;
        {
            std::scoped_lock guard(m_lock);
            if (auto found = m_entries.find(id); found != m_entries.end()) {
                removed = std::move(found->second);
                m_entries.erase(found);
            } else {
                CancelToken tombstone;
                tombstone.cancel();
                m_entries.emplace(id, Entry { nullptr, tombstone, at });
            }
        }
        // Done after the mutex is released, since work woken by the cancel may drop a ticket,
        // which locks the same non-recursive mutex.
        if (removed)
            removed->token.cancel();
    }

    void cancel(std::string const& id) { cancel_at(id, m_now()); }

private:
    friend class Ticket<T>;

    // The state is not stored but follows from two fields: a value means live, no value with an
    // uncancelled token means pending, and no value with a cancelled token is a tombstone.
    struct Entry {
        std::shared_ptr<T> value;
        CancelToken token;
        Clock::time_point touched;
    };

    // The caller holds `m_lock` and releases `dropped` after unlocking. Pending entries match
    // neither branch and stay however old they are. The limits are exclusive: an unused live entry
    // stays at 300 seconds and goes just after.
    void sweep(Clock::time_point at, std::vector<std::shared_ptr<T>>& dropped)
    {
        for (auto it = m_entries.begin(); it != m_entries.end();) {
            auto& entry = it->second;
            auto idle = at - entry.touched;
            bool remove = false;
            // A count of 1 means no reader holds a handle. It cannot rise meanwhile, because `get`
            // copies the value only under the mutex.
            if (entry.value)
                remove = entry.value.use_count() == 1 && idle > kIdleLimit;
            else if (entry.token.cancelled())
                remove = idle > kTombstoneLife;
            if (remove) {
                entry.token.cancel();
                dropped.push_back(std::move(entry.value));
                it = m_entries.erase(it);
            } else {
                ++it;
            }
        }
    }

    bool keep_entry(std::string const& id, CancelToken const& token, std::shared_ptr<T> value)
    {
        std::scoped_lock guard(m_lock);
        auto found = m_entries.find(id);
        // The entry may have been cancelled and removed, and the id even begun again; the token
        // comparison stops an old command from putting its value into the newer entry.
        if (found == m_entries.end() || found->second.token.cancelled()
            || !found->second.token.same_as(token)) {
            value.reset();
            return false;
        }
        found->second.value = std::move(value);
        found->second.touched = m_now();
        return true;
    }

    // An unkept ticket removes only its own entry, not a later one of the same id.
    void finish_entry(std::string const& id, CancelToken const& token)
    {
        std::shared_ptr<T> dropped;
        std::scoped_lock guard(m_lock);
        if (auto found = m_entries.find(id); found != m_entries.end() && found->second.token.same_as(token)) {
            dropped = std::move(found->second.value);
            m_entries.erase(found);
        }
    }

    // `get` and `keep_entry` call this with `m_lock` held, so an injected clock must not call back
    // into the registry.
    std::function<Clock::time_point()> m_now;
    std::mutex m_lock;
    std::map<std::string, Entry> m_entries;
};

}
