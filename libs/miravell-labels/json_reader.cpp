/*
 * Parses JSON text into a DOM through SAX callbacks and then reads typed members out of its
 * objects. The builder keeps a stack of open containers and writes each value straight into its
 * final place under the root. `Fields` works on the finished tree: `open` checks the object's
 * shape, then each getter finds a member, tests its JSON type and copies the value out. Failures
 * travel as text in `Read`, and `TRY` passes the first one up to the caller.
 */
#include "libs/miravell-labels/json_reader.hpp"

#include "framework/core/result.hpp"

#include <fmt/format.h>

#include <limits>
#include <vector>

namespace miravell_labels {

namespace {

    // Builds the value like nlohmann's own DOM parser, but stops at a key that
    // the object being built already has.
    class StrictBuilder {
    public:
        using number_integer_t = Json::number_integer_t;
        using number_unsigned_t = Json::number_unsigned_t;
        using number_float_t = Json::number_float_t;
        using string_t = Json::string_t;
        using binary_t = Json::binary_t;

        explicit StrictBuilder(Json& root)
            : m_root(root)
        {
        }

        // Scalars go through `put`, whose true tells the parser to go on. A callback that returns
        // false ends the parse.
        bool null() { return put(nullptr); }
        bool boolean(bool value) { return put(value); }
        bool number_integer(number_integer_t value) { return put(value); }
        bool number_unsigned(number_unsigned_t value) { return put(value); }
        bool number_float(number_float_t value, string_t const&) { return put(value); }
        bool string(string_t& value) { return put(std::move(value)); }
        bool binary(binary_t& value) { return put(Json::binary(std::move(value))); }

        bool start_object(std::size_t)
        {
            // The container is placed empty and then filled through the pointer on the stack.
            // These pointers stay valid because only the innermost open container grows: an array
            // gets no new element, and so cannot move its storage, while one of its elements is
            // still open.
            m_stack.push_back(place(Json::object()));
            return true;
        }
        bool key(string_t& key)
        {
            auto& object = *m_stack.back();
            if (object.contains(key)) {
                m_error = fmt::format("duplicate field `{}`", key);
                return false;
            }
            // `operator[]` adds the key with a null value at once, and the value that follows
            // overwrites it. In {"a":1,"a":2} the second `a` is therefore found by the test above
            // and stops the parse.
            m_key = &object[key];
            return true;
        }
        bool end_object()
        {
            m_stack.pop_back();
            return true;
        }
        bool start_array(std::size_t)
        {
            m_stack.push_back(place(Json::array()));
            return true;
        }
        bool end_array()
        {
            m_stack.pop_back();
            return true;
        }
        bool parse_error(std::size_t, std::string const&, nlohmann::detail::exception const& error)
        {
            m_error = error.what();
            // The library's messages start with a tag such as "[json.exception.parse_error.101] ";
            // the text after the first "] " is kept.
            if (auto colon = m_error.find("] "); colon != std::string::npos)
                m_error.erase(0, colon + 2);
            return false;
        }

        std::string const& error() const { return m_error; }

    private:
        // Stores a value where the parser now stands and returns its address: the root if nothing
        // is open, the end of an open array, or the slot that `key` prepared in an open object.
        Json* place(Json value)
        {
            if (m_stack.empty()) {
                m_root = std::move(value);
                return &m_root;
            }
            auto& parent = *m_stack.back();
            if (parent.is_array()) {
                parent.push_back(std::move(value));
                return &parent.back();
            }
            *m_key = std::move(value);
            return m_key;
        }
        bool put(Json value)
        {
            place(std::move(value));
            return true;
        }

        Json& m_root;
        std::vector<Json*> m_stack;
        // Valid from `key` until the value is placed. A nested object may repoint it, since the
        // outer value is in place by then and the next outer key sets it again.
        Json* m_key { nullptr };
        std::string m_error;
    };

    std::string_view kind_of(Json const& value)
    {
        switch (value.type()) {
        case Json::value_t::null:
            return "null";
        case Json::value_t::boolean:
            return "boolean";
        case Json::value_t::string:
            return "string";
        case Json::value_t::array:
            return "sequence";
        case Json::value_t::object:
            return "map";
        case Json::value_t::number_float:
            return "floating point";
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
            return "integer";
        default:
            return "value";
        }
    }

}

Read<Json> parse_strict(std::string_view text)
{
    Json root;
    StrictBuilder builder(root);
    // The final true makes text after the value an error. The builder's message is used if it has
    // one, else a general text.
    if (!Json::sax_parse(text, &builder, Json::input_format_t::json, true))
        return std::unexpected(builder.error().empty() ? std::string("malformed JSON") : builder.error());
    return root;
}

std::string compact(OrderedJson const& value)
{
    // -1 gives a single line, false leaves non-ASCII text as UTF-8, and `replace` writes U+FFFD
    // for invalid UTF-8 where the default handler would throw.
    return value.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

// Checks that the value is an object and, under `Refuse`, that each of its keys is listed. A
// listed key that is absent passes here and fails only when a getter asks for it. The result
// points into `value` and views `type`, so both must outlive it.
Read<Fields> Fields::open(
    Json const& value, std::string_view type, std::initializer_list<std::string_view> keys, Unknown unknown)
{
    if (!value.is_object())
        return std::unexpected(fmt::format("invalid type: {}, expected struct {}", kind_of(value), type));
    if (unknown == Unknown::Refuse) {
        for (auto const& [key, member] : value.items()) {
            bool known = false;
            for (auto name : keys)
                known = known || name == key;
            if (!known)
                return std::unexpected(fmt::format("unknown field `{}` in {}", key, type));
        }
    }
    return Fields(value, type);
}

// The key must be present: the const `operator[]` does not insert a missing one. The getters call
// this only after they have found the member.
std::string Fields::wrong_type(std::string_view key, std::string_view expected) const
{
    return fmt::format("invalid type: {}, expected {} for `{}` in {}", kind_of((*m_object)[std::string(key)]),
        expected, key, m_type);
}

Read<Json const*> Fields::value(std::string_view key) const
{
    auto found = m_object->find(key);
    if (found == m_object->end())
        return std::unexpected(fmt::format("missing field `{}` in {}", key, m_type));
    // Points into the parsed tree, so it is usable only while that tree lives unchanged.
    return &*found;
}

Json const* Fields::optional_value(std::string_view key) const
{
    auto found = m_object->find(key);
    if (found == m_object->end() || found->is_null())
        return nullptr;
    return &*found;
}

Read<std::string> Fields::text(std::string_view key) const
{
    auto member = TRY(value(key));
    if (!member->is_string())
        return std::unexpected(wrong_type(key, "a string"));
    return member->get<std::string>();
}

Read<std::optional<std::string>> Fields::optional_text(std::string_view key) const
{
    auto member = optional_value(key);
    if (!member)
        return std::optional<std::string>();
    if (!member->is_string())
        return std::unexpected(wrong_type(key, "a string"));
    return member->get<std::string>();
}

Read<double> Fields::number(std::string_view key) const
{
    auto member = TRY(value(key));
    if (!member->is_number())
        return std::unexpected(wrong_type(key, "a number"));
    return member->get<double>();
}

Read<std::uint64_t> Fields::u64(std::string_view key) const
{
    auto member = TRY(value(key));
    // The parser stores an integer without a minus sign as unsigned, so 7 passes, while -1
    // (signed) and 7.0 (floating point) are refused. An integer too large for 64 bits is parsed as
    // floating point and is refused too.
    if (!member->is_number_unsigned())
        return std::unexpected(wrong_type(key, "a non-negative integer"));
    return member->get<std::uint64_t>();
}

Read<std::uint32_t> Fields::u32(std::string_view key) const
{
    auto wide = TRY(u64(key));
    // Tested before the cast, which would wrap: 4294967295 passes, 4294967296 would become 0.
    if (wide > std::numeric_limits<std::uint32_t>::max())
        return std::unexpected(
            fmt::format("invalid value: integer `{}`, expected u32 for `{}` in {}", wide, key, m_type));
    return static_cast<std::uint32_t>(wide);
}

Read<bool> Fields::boolean(std::string_view key) const
{
    auto member = TRY(value(key));
    if (!member->is_boolean())
        return std::unexpected(wrong_type(key, "a boolean"));
    return member->get<bool>();
}

}
