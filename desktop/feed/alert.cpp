#include "alert.hpp"

#include <array>
#include <set>

namespace varkolin::desktop {

using json = nlohmann::ordered_json;

namespace {

// The order matters: array-form items are read by position in this order, and read_item's at[]
// uses the same indexes.
constexpr std::array<std::string_view, 5> kItemFields{"title", "body", "link", "read", "createdAt"};

// Builds the reply's value while refusing a known key given twice: `data` in the envelope, the five fields in an
// item. Other keys are kept as they come (and skipped later).
class StrictReader final : public nlohmann::json_sax<json> {
public:
    json root;
    std::optional<std::string> error;

    // Every scalar goes into the slot the innermost open container expects; put never stops the
    // parse.
    bool null() override { return put(json(nullptr)); }
    bool boolean(bool v) override { return put(json(v)); }
    bool number_integer(number_integer_t v) override { return put(json(v)); }
    bool number_unsigned(number_unsigned_t v) override { return put(json(v)); }
    bool number_float(number_float_t v, const string_t&) override { return put(json(v)); }
    bool string(string_t& v) override { return put(json(std::move(v))); }
    // Binary values come only from binary formats, never from JSON text.
    bool binary(binary_t&) override { return fail("binary values are not JSON text"); }
    bool start_object(std::size_t) override { return open(json::object()); }
    bool start_array(std::size_t) override { return open(json::array()); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }
    // Only keys with meaning are checked for repeats. For any other key, a later value replaces
    // the earlier one in the slot.
    bool key(string_t& k) override {
        Frame& f = stack_.back();
        const bool known =
            (f.role == Role::Envelope && k == "data") ||
            (f.role == Role::Item && std::find(kItemFields.begin(), kItemFields.end(), k) != kItemFields.end());
        if (known && !f.seen.insert(k).second)
            return fail("duplicate field `" + k + "` in " +
                        (f.role == Role::Envelope ? "struct ApiResponse" : "struct ServerNotification"));
        f.key = k;
        return true;
    }
    // The byte position and the library's message become the first recorded error.
    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& e) override {
        return fail("at byte " + std::to_string(position) + ": " + e.what());
    }

private:
    // The root is Envelope; its `data` (or its first element when the root is an array) is Data;
    // each element of a Data array is Item; everything else is Other.
    enum class Role { Envelope, Data, Item, Other };
    struct Frame {
        json* value;
        Role role;
        std::size_t index = 0;  // arrays: elements so far
        std::string key;        // objects: the key of the next value
        // The known keys already met in this object.
        std::set<std::string> seen;
    };

    // Keeps only the first message, and returns false so the parser stops.
    bool fail(std::string text) {
        if (!error) error = std::move(text);
        return false;
    }

    Role child_role() const {
        if (stack_.empty()) return Role::Envelope;
        const Frame& p = stack_.back();
        switch (p.role) {
            case Role::Envelope:
                // child_role runs before insert counts the new element, so index 0 means the
                // envelope's first element. Example: in [[...]], the inner array is Data.
                return (p.value->is_object() ? p.key == "data" : p.index == 0) ? Role::Data : Role::Other;
            // A Data value that is an object gives its children no role; read_server_notification
            // refuses it later.
            case Role::Data: return p.value->is_array() ? Role::Item : Role::Other;
            default: return Role::Other;
        }
    }

    json* insert(json v) {
        if (stack_.empty()) {
            root = std::move(v);
            return &root;
        }
        Frame& p = stack_.back();
        if (p.value->is_array()) {
            ++p.index;
            p.value->push_back(std::move(v));
            return &p.value->back();
        }
        // An object value goes to the pending key's slot, creating it or overwriting a repeated
        // unknown key.
        json& slot = (*p.value)[p.key];
        slot = std::move(v);
        return &slot;
    }

    bool put(json v) {
        (void)insert(std::move(v));
        return true;
    }

    bool open(json v) {
        // Counts the containers already open, and refuses a new one once the limit is reached.
        if (stack_.size() >= static_cast<std::size_t>(kMaxNotificationListDepth)) return fail("nested too deeply");
        const Role role = child_role();
        // The new value is the parent's last, and nothing is added beside it until it closes: its address holds.
        stack_.push_back(Frame{insert(std::move(v)), role, 0, {}, {}});
        return true;
    }

    bool close() {
        // The parser's balanced start/end calls mean a frame is always there to pop.
        stack_.pop_back();
        return true;
    }

    std::vector<Frame> stack_;
};

Error wrong(std::string_view what, std::string_view record) {
    return Error("invalid " + std::string(what) + ", expected " + std::string(record));
}

// An absent field and a null field both give no value.
Result<std::optional<std::string>> optional_text(const json* v, std::string_view field) {
    if (v == nullptr || v->is_null()) return std::optional<std::string>();
    if (!v->is_string()) return wrong("type of field `" + std::string(field) + "`", "a string or null");
    return std::optional<std::string>(v->get<std::string>());
}

Result<ServerNotification> read_item(const json& item) {
    // Pointers into item, one per field in kItemFields order; a null pointer means the field is
    // absent.
    std::array<const json*, 5> at{};
    if (item.is_object()) {
        for (std::size_t i = 0; i < kItemFields.size(); ++i) {
            auto it = item.find(kItemFields[i]);
            if (it != item.end()) at[i] = &*it;
        }
    } else if (item.is_array()) {
        if (item.size() != kItemFields.size())
            return wrong("length " + std::to_string(item.size()), "struct ServerNotification with 5 elements");
        for (std::size_t i = 0; i < kItemFields.size(); ++i) at[i] = &item[i];
    } else {
        return wrong("type", "struct ServerNotification");
    }
    // title, read and createdAt are required. body and link may be absent, which can happen only
    // in object form, since the array form fills every slot.
    for (std::size_t i : {0u, 3u, 4u})
        if (at[i] == nullptr) return Error("missing field `" + std::string(kItemFields[i]) + "`");
    ServerNotification out;
    if (!at[0]->is_string()) return wrong("type of field `title`", "a string");
    out.title = at[0]->get<std::string>();
    auto body = optional_text(at[1], "body");
    if (!body) return std::move(body).error();
    out.body = std::move(*body);
    auto link = optional_text(at[2], "link");
    if (!link) return std::move(link).error();
    out.link = std::move(*link);
    if (!at[3]->is_boolean()) return wrong("type of field `read`", "a boolean");
    out.read = at[3]->get<bool>();
    if (!at[4]->is_string()) return wrong("type of field `createdAt`", "a string");
    out.created_at = at[4]->get<std::string>();
    return out;
}

}  // namespace

// The first bad item stops the read, and its index is added to the error.
Result<std::vector<ServerNotification>> read_server_notification(const json& data) {
    if (!data.is_array()) return wrong("type of field `data`", "a sequence");
    std::vector<ServerNotification> out;
    out.reserve(data.size());
    for (std::size_t i = 0; i < data.size(); ++i) {
        auto item = read_item(data[i]);
        if (!item) return std::move(item).error().context("item " + std::to_string(i));
        out.push_back(std::move(*item));
    }
    return out;
}

Result<std::optional<std::vector<ServerNotification>>> read_notification_list(std::string_view body) {
    using List = std::optional<std::vector<ServerNotification>>;
    // The size is checked before parsing starts.
    if (body.size() > kMaxNotificationListBytes) return Error("the notification list is too large");
    StrictReader reader;
    // Strict parsing requires the whole body to be consumed, and comments are not allowed.
    // reader.error is also checked, because the handler can record a failure.
    if (!json::sax_parse(body, &reader, json::input_format_t::json, true, false) || reader.error)
        return Error(reader.error.value_or("unreadable JSON")).context("struct ApiResponse");
    const json& envelope = reader.root;
    const json* data = nullptr;
    if (envelope.is_object()) {
        auto it = envelope.find("data");
        if (it != envelope.end()) data = &*it;
    } else if (envelope.is_array()) {
        // An empty array envelope is refused, while an object without `data` gives no list.
        if (envelope.empty()) return wrong("length 0", "struct ApiResponse with 1 element");
        data = &envelope[0];
    } else {
        return wrong("type", "struct ApiResponse");
    }
    // A missing or null `data` gives an empty optional, which is distinct from an empty list.
    if (data == nullptr || data->is_null()) return List();
    auto list = read_server_notification(*data);
    if (!list) return std::move(list).error().context("struct ApiResponse");
    return List(std::move(*list));
}

// Any 4xx or 5xx status ends the alert.
bool notification_status_ends_alert(unsigned status) { return status >= 400 && status <= 599; }

const ServerNotification* choose_notification(const std::vector<ServerNotification>& list,
                                              const std::optional<std::string>& threshold) {
    // Returns the first match in list order, not necessarily the newest; with no threshold, any
    // unread item qualifies.
    for (const auto& n : list) {
        // std::string orders bytes as unsigned values; a longer text that begins with the other is greater.
        if (!n.read && (!threshold || n.created_at > *threshold)) return &n;
    }
    return nullptr;
}

PopupNotice popup_notice_of(const ServerNotification& notification) {
    return PopupNotice{notification.title, notification.body, notification.link};
}

std::string launch_url(const std::optional<std::string>& link) {
    std::string out = "varkolin://open";
    if (!link) return out;
    // Form-encodes the link: letters, digits and "*-._" are kept, a space becomes '+', and every
    // other byte becomes %XX in upper case. For example, "a b/c" gives "?link=a+b%2Fc".
    out += "?link=";
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (unsigned char c : *link) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
            c == '.' || c == '_') {
            out.push_back(static_cast<char>(c));
        } else if (c == ' ') {
            out.push_back('+');
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0x0f]);
        }
    }
    return out;
}

}  // namespace varkolin::desktop
