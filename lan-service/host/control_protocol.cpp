/*
 * Reads one control request line into a Request and writes the reply lines. parse_request runs
 * nlohmann's SAX reader over the line into a TreeBuilder, which builds a Value tree that keeps
 * member order and duplicates and refuses nesting past kMaxRequestDepth. Meanwhile a
 * CountingIterator records how far the reader got. read_request then takes the tag from `cmd` and
 * checks each variant's fields through read_record, with errors worded "invalid type: …, expected
 * …" and followed by " at line L column C". Replies are compact JSON objects of `ok`, `status`
 * and, on failure, `error`, each ending in a line feed.
 */
#include "control_protocol.hpp"

#include <nlohmann/json.hpp>

#include <functional>
#include <iterator>
#include <optional>
#include <vector>

#include "status_text.hpp"

namespace varkolin::lan {

// ---------------------------------------------------------------- reading a request

namespace {

// A request as read, before it is checked against the variants: members keep their order and their duplicates.
struct Value {
    // Unsigned and Signed stay apart as the reader reports them; Float keeps only the text as
    // written.
    enum class Kind { Null, Bool, Unsigned, Signed, Float, String, Array, Object };
    struct Member;

    Kind kind = Kind::Null;
    bool boolean = false;
    std::uint64_t unsigned_number = 0;
    std::int64_t signed_number = 0;
    std::string text;  // a string's value, or a floating-point number as written
    std::vector<Value> items;
    std::vector<Member> members;

    static Value of(Kind k) {
        Value v;
        v.kind = k;
        return v;
    }
};
// One object member; a key that appears twice gives two members.
struct Value::Member {
    std::string key;
    Value value;
};

// Walks the text for the JSON reader and keeps where the reader got to.
class CountingIterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    // Begin and end iterators share one `reached` pointer, so whichever copy the reader advances
    // updates it.
    CountingIterator(const char* p, const char** reached) : p_(p), reached_(reached) {}
    reference operator*() const { return *p_; }
    // Each advance stores the new position, so after parsing `reached` shows where the reader
    // stopped in the text.
    CountingIterator& operator++() {
        *reached_ = ++p_;
        return *this;
    }
    CountingIterator operator++(int) {
        auto old = *this;
        ++*this;
        return old;
    }
    // Only the position is compared, which is how the end iterator stops the reader.
    bool operator==(const CountingIterator& o) const { return p_ == o.p_; }

private:
    const char* p_;
    const char** reached_;
};

// Builds a Value from the reader's events; refuses nesting deeper than kMaxRequestDepth.
class TreeBuilder {
public:
    using json = nlohmann::json;

    Value root;
    bool too_deep = false;
    std::optional<std::pair<std::size_t, std::string>> syntax_error;  // offset, description

    bool null() { return add(Value{}); }
    bool boolean(bool b) {
        Value v = Value::of(Value::Kind::Bool);
        v.boolean = b;
        return add(std::move(v));
    }
    bool number_integer(json::number_integer_t n) {
        Value v = Value::of(Value::Kind::Signed);
        v.signed_number = n;
        return add(std::move(v));
    }
    bool number_unsigned(json::number_unsigned_t n) {
        Value v = Value::of(Value::Kind::Unsigned);
        v.unsigned_number = n;
        return add(std::move(v));
    }
    // The number is kept as written, so 1.50 is reported back as "floating point `1.50`" and not
    // reformatted.
    bool number_float(json::number_float_t, const json::string_t& written) {
        Value v = Value::of(Value::Kind::Float);
        v.text = written;
        return add(std::move(v));
    }
    bool string(json::string_t& s) {
        Value v = Value::of(Value::Kind::String);
        v.text = std::move(s);
        return add(std::move(v));
    }
    // Returning false makes the reader stop.
    bool binary(json::binary_t&) { return false; }  // not produced by the text reader
    bool start_object(std::size_t) { return open(Value::Kind::Object); }
    // Opens a member with a null value; the next value event fills it through add.
    bool key(json::string_t& k) {
        stack_.back()->members.push_back({std::move(k), Value{}});
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(Value::Kind::Array); }
    bool end_array() { return close(); }
    // `position` is the byte offset where the reader failed; it becomes the reported column.
    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) {
        // "[json.exception.parse_error.101] parse error at line 1, column 2: syntax error while ..." keeps
        // only the description; the position is added in one form for every kind of error.
        std::string what = ex.what();
        if (const auto at = what.find(": "); at != std::string::npos && what.starts_with("[json.exception"))
            what.erase(0, at + 2);
        else if (const auto bracket = what.find("] "); bracket != std::string::npos)
            what.erase(0, bracket + 2);
        // Returning false ends the parse, so only one syntax error is recorded.
        syntax_error.emplace(position, std::move(what));
        return false;
    }

private:
    // At top level the value becomes the root; inside an array it is appended, and inside an
    // object it fills the member opened by the last key event.
    bool add(Value v) {
        if (stack_.empty()) {
            root = std::move(v);
            return true;
        }
        Value& top = *stack_.back();
        if (top.kind == Value::Kind::Array)
            top.items.push_back(std::move(v));
        else
            top.members.back().value = std::move(v);
        return true;
    }
    // Points to the value that add just stored, found the same way add placed it.
    Value* added() {
        if (stack_.empty()) return &root;
        Value& top = *stack_.back();
        return top.kind == Value::Kind::Array ? &top.items.back() : &top.members.back().value;
    }
    // With kMaxRequestDepth at 128, 128 nested containers are accepted and the 129th is refused,
    // before it is added.
    bool open(Value::Kind kind) {
        if (stack_.size() >= kMaxRequestDepth) {
            too_deep = true;
            return false;
        }
        add(Value::of(kind));
        // The new container is the last element of its parent, which stays put while the container is open.
        stack_.push_back(added());
        return true;
    }
    // Nothing is checked, since the reader pairs every end event with its start.
    bool close() {
        stack_.pop_back();
        return true;
    }

    // Pointers into the tree under `root`, one per open container, with the innermost last.
    std::vector<Value*> stack_;
};

// A read failure without its position; the position is where the reader stopped.
struct ReadError {
    std::string text;
};
template <class T>
using Read = std::variant<T, ReadError>;

// A tab, for example, is shown as "\t" inside quotes.
std::string json_quoted(std::string_view s) {
    // Shown as a JSON string so control characters stay readable.
    return nlohmann::json(std::string(s)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Describes the offending value for the error text, e.g. "integer `7`" or "string \"x\"".
std::string unexpected(const Value& v) {
    switch (v.kind) {
        case Value::Kind::Null: return "null";
        case Value::Kind::Bool: return std::string("boolean `") + (v.boolean ? "true" : "false") + "`";
        case Value::Kind::Unsigned: return "integer `" + std::to_string(v.unsigned_number) + "`";
        case Value::Kind::Signed: return "integer `" + std::to_string(v.signed_number) + "`";
        case Value::Kind::Float: return "floating point `" + v.text + "`";
        case Value::Kind::String: return "string " + json_quoted(v.text);
        case Value::Kind::Array: return "sequence";
        case Value::Kind::Object: return "map";
    }
    return "value";
}

ReadError invalid_type(const Value& v, std::string_view expected) {
    return {"invalid type: " + unexpected(v) + ", expected " + std::string(expected)};
}

ReadError invalid_length(std::size_t got, std::string_view expected) {
    return {"invalid length " + std::to_string(got) + ", expected " + std::string(expected)};
}

// E.g. port 70000 against max 65535 gives "invalid value: integer `70000`, expected u16"; -1 is
// refused the same way, and any non-number gets "invalid type".
Read<std::uint64_t> read_unsigned(const Value& v, std::uint64_t max, std::string_view expected) {
    if (v.kind == Value::Kind::Unsigned) {
        if (v.unsigned_number <= max) return v.unsigned_number;
        return ReadError{"invalid value: " + unexpected(v) + ", expected " + std::string(expected)};
    }
    if (v.kind == Value::Kind::Signed) {
        if (v.signed_number >= 0 && static_cast<std::uint64_t>(v.signed_number) <= max)
            return static_cast<std::uint64_t>(v.signed_number);  // "-0"
        return ReadError{"invalid value: " + unexpected(v) + ", expected " + std::string(expected)};
    }
    return invalid_type(v, expected);
}

Read<std::string> read_string(const Value& v) {
    if (v.kind != Value::Kind::String) return invalid_type(v, "a string");
    return v.text;
}

// A record read either from an object (by key; unknown keys skipped, a known key twice refused) or from an array
// (by position, exactly as many elements as fields).
struct Field {
    const char* key;
    bool required;
    std::function<std::optional<ReadError>(const Value&)> read;
};

// `skip_items` drops leading array elements and `skip_key` ignores one member, so the request tag
// is not read as a field. In the array form ["status", 1] read with no fields and skip 1 gives
// "invalid length 1, expected unit variant Request::Status with 0 elements".
std::optional<ReadError> read_record(const Value& v, std::string_view expected, std::vector<Field> fields,
                                     std::size_t skip_items = 0, const char* skip_key = nullptr) {
    if (v.kind == Value::Kind::Array) {
        // skip_items must not exceed the array's size; read_request passes 1 only after checking
        // the array is not empty.
        const std::size_t given = v.items.size() - skip_items;
        if (given != fields.size()) {
            const std::string count = std::to_string(fields.size()) + (fields.size() == 1 ? " element" : " elements");
            return invalid_length(given, std::string(expected) + " with " + count);
        }
        for (std::size_t i = 0; i < fields.size(); ++i)
            if (auto err = fields[i].read(v.items[skip_items + i])) return err;
        return std::nullopt;
    }
    if (v.kind != Value::Kind::Object) return invalid_type(v, expected);
    std::vector<bool> seen(fields.size(), false);
    for (const auto& m : v.members) {
        if (skip_key && m.key == skip_key) continue;
        // Unknown keys match no field and are skipped.
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (m.key != fields[i].key) continue;
            // The second occurrence of a known key is refused, after the first was already read.
            if (seen[i]) return ReadError{"duplicate field `" + m.key + "`"};
            seen[i] = true;
            if (auto err = fields[i].read(m.value)) return err;
        }
    }
    // Optional fields that were never seen leave their targets as they were.
    for (std::size_t i = 0; i < fields.size(); ++i)
        if (!seen[i] && fields[i].required) return ReadError{std::string("missing field `") + fields[i].key + "`"};
    return std::nullopt;
}

// Moves a read value into its target, or passes the error on.
template <class T>
std::optional<ReadError> assign(Read<T> r, T& out) {
    if (auto* err = std::get_if<ReadError>(&r)) return *err;
    out = std::move(std::get<T>(r));
    return std::nullopt;
}

// Null leaves `out` as it was; otherwise host and port are both required.
std::optional<ReadError> read_udp(const Value& v, std::optional<UdpEndpoint>& out) {
    if (v.kind == Value::Kind::Null) return std::nullopt;
    UdpEndpoint ep;
    std::uint64_t port = 0;
    auto err =
        read_record(v, "struct UdpEndpoint",
                    {{"host", true, [&](const Value& x) { return assign(read_string(x), ep.host); }},
                     {"port", true, [&](const Value& x) { return assign(read_unsigned(x, 65535, "u16"), port); }}});
    if (err) return err;
    // read_unsigned capped the port at 65535, so the narrowing keeps the value.
    ep.port = static_cast<std::uint16_t>(port);
    out = std::move(ep);
    return std::nullopt;
}

// Both members are optional, and a null or absent `ws` leaves out.ws unchanged.
std::optional<ReadError> read_relay(const Value& v, RelaySpec& out) {
    return read_record(v, "struct RelaySpec",
                       {{"ws", false,
                         [&](const Value& x) -> std::optional<ReadError> {
                             if (x.kind == Value::Kind::Null) return std::nullopt;
                             std::string ws;
                             if (auto err = assign(read_string(x), ws)) return err;
                             out.ws = std::move(ws);
                             return std::nullopt;
                         }},
                        {"udp", false, [&](const Value& x) { return read_udp(x, out.udp); }}});
}

// The readers write into `r` through references, so the fields must be used while `r` lives;
// read_request uses them in the same statement.
std::vector<Field> connect_fields(ConnectRequest& r) {
    return {
        {"lobbyId", true, [&](const Value& x) { return assign(read_unsigned(x, UINT64_MAX, "u64"), r.lobby_id); }},
        {"address", true, [&](const Value& x) { return assign(read_string(x), r.address); }},
        {"ticket", true, [&](const Value& x) { return assign(read_string(x), r.ticket); }},
        {"lobbyKey", true, [&](const Value& x) { return assign(read_string(x), r.lobby_key); }},
        {"relay", true, [&](const Value& x) { return read_relay(x, r.relay); }},
    };
}

enum class Cmd { Status, Connect, Refresh, Disconnect };

Read<Cmd> read_cmd(const Value& v) {
    if (v.kind != Value::Kind::String) return invalid_type(v, "variant identifier");
    if (v.text == "status") return Cmd::Status;
    if (v.text == "connect") return Cmd::Connect;
    if (v.text == "refresh") return Cmd::Refresh;
    if (v.text == "disconnect") return Cmd::Disconnect;
    return ReadError{"unknown variant `" + v.text + "`, expected one of `status`, `connect`, `refresh`, `disconnect`"};
}

// The array form puts the tag first, e.g. ["refresh", "t"]; the object form carries it as `cmd`,
// e.g. {"cmd":"refresh","ticket":"t"}.
Read<Request> read_request(const Value& v) {
    if (v.kind != Value::Kind::Object && v.kind != Value::Kind::Array)
        return invalid_type(v, "internally tagged enum Request");

    // The tag: the first element of the array form, or the one member `cmd` of the object form.
    std::optional<Cmd> cmd;
    if (v.kind == Value::Kind::Array) {
        if (v.items.empty()) return ReadError{"missing field `cmd`"};
        Read<Cmd> r = read_cmd(v.items.front());
        if (auto* err = std::get_if<ReadError>(&r)) return *err;
        cmd = std::get<Cmd>(r);
    } else {
        for (const auto& m : v.members) {
            if (m.key != "cmd") continue;
            // A second `cmd` is refused even when both name the same variant.
            if (cmd) return ReadError{"duplicate field `cmd`"};
            Read<Cmd> r = read_cmd(m.value);
            if (auto* err = std::get_if<ReadError>(&r)) return *err;
            cmd = std::get<Cmd>(r);
        }
        if (!cmd) return ReadError{"missing field `cmd`"};
    }

    // Each case either returns the request or leaves an error here, so `*err` below always has a
    // value.
    std::optional<ReadError> err;
    switch (*cmd) {
        case Cmd::Status:
            // In the object form, unknown keys are skipped, so {"cmd":"status","x":1} is accepted,
            // while the array form must hold the tag alone.
            err = read_record(v, "unit variant Request::Status", {}, 1, "cmd");
            if (!err) return request::Status{};
            break;
        case Cmd::Disconnect:
            err = read_record(v, "unit variant Request::Disconnect", {}, 1, "cmd");
            if (!err) return request::Disconnect{};
            break;
        case Cmd::Refresh: {
            request::Refresh r;
            err = read_record(v, "struct variant Request::Refresh",
                              {{"ticket", true, [&](const Value& x) { return assign(read_string(x), r.ticket); }}}, 1,
                              "cmd");
            if (!err) return r;
            break;
        }
        case Cmd::Connect: {
            request::Connect r;
            err = read_record(v, "struct ConnectRequest", connect_fields(r.request), 1, "cmd");
            if (!err) return r;
            break;
        }
    }
    return *err;
}

// The four bytes JSON itself treats as white space.
bool json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// " at line L column C" for a byte offset into the text (columns count bytes from 1).
std::string where(std::string_view text, std::size_t offset) {
    offset = std::min(offset, text.size());
    std::size_t line = 1, line_start = 0;
    for (std::size_t i = 0; i < offset; ++i)
        if (text[i] == '\n') ++line, line_start = i + 1;
    return " at line " + std::to_string(line) + " column " + std::to_string(offset - line_start);
}

}  // namespace

// Order: the byte order mark check, then the SAX read, then the depth, syntax and incomplete
// checks, then the variant read, and last the check for trailing text.
Result<Request> parse_request(std::string_view line) {
    // The JSON reader would skip a byte order mark; a request line has none.
    if (line.starts_with("\xEF\xBB\xBF"))
        return Error("syntax error while parsing value - unexpected byte order mark" + where(line, 1));
    const char* reached = line.data();
    TreeBuilder builder;
    // strict false lets the reader stop after the first value without demanding the end of input;
    // the trailing text is checked below instead.
    const bool complete = nlohmann::json::sax_parse(CountingIterator(line.data(), &reached),
                                                    CountingIterator(line.data() + line.size(), &reached), &builder,
                                                    nlohmann::json::input_format_t::json, /*strict=*/false);
    const auto offset = static_cast<std::size_t>(reached - line.data());
    // A handler that returns false stops the reader without a parse_error event, so the depth flag
    // is checked first.
    if (builder.too_deep) return Error("recursion limit exceeded" + where(line, offset));
    if (builder.syntax_error) return Error(builder.syntax_error->second + where(line, builder.syntax_error->first));
    // Any other stop by the reader without a recorded syntax error.
    if (!complete) return Error("unreadable request" + where(line, offset));

    Read<Request> read = read_request(builder.root);
    // Errors found in the built tree take the offset where the reader stopped.
    if (auto* err = std::get_if<ReadError>(&read)) return Error(err->text + where(line, offset));

    std::size_t rest = offset;
    while (rest < line.size() && json_space(line[rest])) ++rest;
    // The column counts the first trailing byte from 1: a trailing byte at index 17 of a one-line
    // request gives column 18.
    if (rest < line.size()) return Error("trailing characters" + where(line, rest + 1));
    return std::get<Request>(std::move(read));
}

// ---------------------------------------------------------------- writing replies

namespace {

// Compact; a text that is not UTF-8 (none should reach here) is mended rather than thrown over.
std::string compact(const nlohmann::json& j) {
    // dump(-1) writes no indentation or line breaks, and ensure_ascii false keeps non-ASCII text
    // as UTF-8.
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

// nlohmann::json objects sort their keys, so this gives {"ok":true,"status":{…}} and a line feed.
std::string ok_reply(const LanStatus& status) {
    nlohmann::json reply = {{"ok", true}, {"status", status_to_value(status)}};
    return compact(reply) + "\n";
}

std::string error_reply(std::string_view error, const LanStatus& status) {
    // The sorted keys put `error` first, then `ok` and `status`.
    nlohmann::json reply = {{"error", std::string(error)}, {"ok", false}, {"status", status_to_value(status)}};
    return compact(reply) + "\n";
}

}  // namespace varkolin::lan
