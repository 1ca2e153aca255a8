// The alert's rules without I/O: the strict list reader, the statuses that end the alert, the choice of the
// notice, and the launch URL.
#include "alert.hpp"

#include <gtest/gtest.h>

using namespace varkolin::desktop;

namespace {

// Builds one notification object as JSON text with id 1. For example, item("1", false) gives
// {"id":1,"title":"t","read":false,"createdAt":"1"}. The title and time are spliced in without
// escaping, so they must not hold quotes or backslashes.
std::string item(std::string_view created, bool read, std::string_view title = "t") {
    return R"({"id":1,"title":")" + std::string(title) + R"(","read":)" + (read ? "true" : "false") +
           R"(,"createdAt":")" + std::string(created) + R"("})";
}

TEST(NotificationList, ReadsTheFieldsAndSkipsOtherKeys) {
    // The first item is an object whose unknown keys (id, type, a friendRequest with a repeated
    // key, extra with a nested title) are skipped without effect. The second item is an array read
    // by position: title, body, link, read, createdAt.
    auto list = read_notification_list(
        R"({"status":"ok","message":null,"data":[{"id":7,"type":"friend","friendRequest":{"a":1,"a":2},
            "title":"سلام","body":"<b>x</b>","link":"/lobbies/3","read":false,"createdAt":"2025-01-02T03:04:05Z",
            "extra":[1,{"title":5}]},
           ["t2",null,null,true,"2025"]]}
          )");
    // The result has two layers: the outer one fails when the text is unreadable, and the inner
    // optional is empty when there is no list at all.
    ASSERT_TRUE(list) << list.error().full();
    ASSERT_TRUE(*list);
    ASSERT_EQ((*list)->size(), 2u);
    const auto& a = (**list)[0];
    EXPECT_EQ(a.title, "سلام");
    EXPECT_EQ(a.body, "<b>x</b>");
    EXPECT_EQ(a.link, "/lobbies/3");
    EXPECT_FALSE(a.read);
    EXPECT_EQ(a.created_at, "2025-01-02T03:04:05Z");
    const auto& b = (**list)[1];
    EXPECT_EQ(b.title, "t2");
    EXPECT_EQ(b.body, std::nullopt);
    EXPECT_EQ(b.link, std::nullopt);
    EXPECT_TRUE(b.read);
}

TEST(NotificationList, NoListWhenDataIsAbsentOrNull) {
    // A missing data key, data set to null, or a top-level array starting with null are all
    // readable and give no list, not an error.
    for (std::string body : {R"({})", R"({"data":null})", R"({"status":"x","message":"m"})", R"([null])"}) {
        auto list = read_notification_list(body);
        ASSERT_TRUE(list) << body << ": " << list.error().full();
        EXPECT_FALSE(*list) << body;
    }
    // A top-level array is also accepted, and its first element is read as the list. Here that
    // element holds one item and the trailing 5 does not spoil it.
    auto from_array = read_notification_list("[[" + item("1", false) + "], 5]");
    ASSERT_TRUE(from_array && *from_array);
    EXPECT_EQ((*from_array)->size(), 1u);
    // An empty data array is a list of zero items, which is kept apart from having no list.
    auto empty = read_notification_list(R"({"data":[]})");
    ASSERT_TRUE(empty && *empty);
    EXPECT_TRUE((*empty)->empty());
}

TEST(NotificationList, UnreadableLists) {
    const std::string ok = item("1", false);
    // Each body must fail as a whole. The cases are: a required field missing; any field or data
    // given twice, even when one copy is null; wrong JSON types, including a null title; array
    // items without exactly five elements; one bad item among good ones; data that is not a list;
    // trailing text; truncated or empty input; nesting two levels past kMaxNotificationListDepth;
    // and padding that pushes the body over kMaxNotificationListBytes.
    const std::vector<std::string> cases = {
        R"({"data":[{"title":"t","read":false}]})",                              // no createdAt
        R"({"data":[{"read":false,"createdAt":"1"}]})",                          // no title
        R"({"data":[{"title":"t","createdAt":"1"}]})",                           // no read
        R"({"data":[{"title":"t","title":"u","read":false,"createdAt":"1"}]})",  // a field twice
        R"({"data":[{"title":"t","read":false,"createdAt":"1","createdAt":"2"}]})",
        R"({"data":[{"title":"t","body":null,"body":"b","read":false,"createdAt":"1"}]})",
        R"({"data":[)" + ok + R"(],"data":[]})",                   // data twice
        R"({"data":[{"title":1,"read":false,"createdAt":"1"}]})",  // wrong types
        R"({"data":[{"title":"t","read":"false","createdAt":"1"}]})",
        R"({"data":[{"title":"t","read":0,"createdAt":"1"}]})",
        R"({"data":[{"title":"t","read":false,"createdAt":1}]})",
        R"({"data":[{"title":"t","body":3,"read":false,"createdAt":"1"}]})",
        R"({"data":[{"title":"t","link":{},"read":false,"createdAt":"1"}]})",
        R"({"data":[{"title":null,"read":false,"createdAt":"1"}]})",
        R"({"data":[["t",null,null,false]]})",  // an array item with four elements
        R"({"data":[["t",null,null,false,"1","x"]]})",
        R"({"data":[)" + ok + R"(,"x"]})",  // one bad item spoils the list
        R"({"data":{"title":"t"}})",        // data not a list
        R"({"data":"x"})",
        R"("data")",
        R"([])",
        R"({"data":[)" + ok + R"(]} x)",  // trailing text
        R"({"data":[)",
        "",
        std::string(kMaxNotificationListDepth + 2, '[') + std::string(kMaxNotificationListDepth + 2, ']'),
        R"({"data":[)" + ok + "]," + R"("pad":")" + std::string(kMaxNotificationListBytes, 'x') + R"("})",
    };
    for (const auto& body : cases) {
        auto list = read_notification_list(body);
        // EXPECT_FALSE on the outer result means a read error, which is stricter than an empty
        // inner optional.
        EXPECT_FALSE(list) << body.substr(0, 120);
    }
    // Trailing whitespace is fine; a known key twice inside a skipped value is not the item's own.
    EXPECT_TRUE(read_notification_list(R"({"data":[)" + ok + "]} \n\t "));
    EXPECT_TRUE(read_notification_list(R"({"meta":{"data":1,"data":2},"data":[)" + ok + "]}"));
}

TEST(NotificationList, StatusesThatEndTheAlert) {
    // The samples run from 400 to 599, and each of them ends the alert. The 1xx to 3xx codes and
    // 600 do not.
    for (unsigned s : {400u, 401u, 403u, 404u, 429u, 499u, 500u, 503u, 599u})
        EXPECT_TRUE(notification_status_ends_alert(s)) << s;
    for (unsigned s : {100u, 200u, 201u, 204u, 301u, 304u, 399u, 600u})
        EXPECT_FALSE(notification_status_ends_alert(s)) << s;
}

TEST(NotificationChoice, FirstUnreadAfterTheThreshold) {
    // Builds a notification from only its time, read flag and title; the body and link stay empty.
    auto n = [](std::string created, bool read, std::string title) {
        return ServerNotification{std::move(title), std::nullopt, std::nullopt, read, std::move(created)};
    };
    struct Case {
        std::vector<ServerNotification> list;
        std::optional<std::string> threshold;
        std::optional<std::string> chosen;  // title
    };
    // Times compare as byte strings, not dates. An equal time is not later, and a longer text that
    // starts with the threshold is later. When there is no threshold, the first unread item in
    // list order wins.
    const std::vector<Case> cases = {
        // the first unread is older than the threshold, the second newer
        {{n("2025-01-01", false, "old"), n("2025-03-01", false, "new")}, "2025-02-01", "new"},
        // equal times are not later
        {{n("2025-02-01", false, "same"), n("2025-02-02", false, "later")}, "2025-02-01", "later"},
        {{n("2025-02-01", false, "same")}, "2025-02-01", std::nullopt},
        // a longer text that begins with the threshold is later
        {{n("2025-02-01.5", false, "longer")}, "2025-02-01", "longer"},
        // no threshold: the first unread, whatever its time
        {{n("3", true, "read"), n("1", false, "first"), n("2", false, "second")}, std::nullopt, "first"},
        // list order, not time order
        {{n("2025-05", false, "five"), n("2025-09", false, "nine")}, "2025-01", "five"},
        // none unread
        {{n("9", true, "a"), n("8", true, "b")}, std::nullopt, std::nullopt},
        {{n("9", true, "a")}, "1", std::nullopt},
        {{}, std::nullopt, std::nullopt},
        // bytes compare unsigned: a Persian digit's bytes sort above ASCII
        {{n("۱۴۰۳", false, "persian")}, "2025", "persian"},
    };
    for (const auto& c : cases) {
        // The result is a pointer into c.list, or null when nothing qualifies, so it is valid only
        // while the list lives.
        const ServerNotification* got = choose_notification(c.list, c.threshold);
        EXPECT_EQ(got ? std::optional<std::string>(got->title) : std::nullopt, c.chosen)
            << "threshold " << c.threshold.value_or("none");
    }
}

TEST(NotificationChoice, NoticeTakesTitleBodyAndLink) {
    // The brace order of ServerNotification is title, body, link, read, created_at.
    const ServerNotification s{"t", "b", "/x", false, "1"};
    const auto notice = popup_notice_of(s);
    EXPECT_EQ(write_popup_notice(notice).dump(), R"({"title":"t","body":"b","link":"/x"})");
    // An empty title is kept as "", and an absent body or link is written as JSON null, not left
    // out.
    EXPECT_EQ(write_popup_notice(popup_notice_of({"", std::nullopt, std::nullopt, false, "1"})).dump(),
              R"({"title":"","body":null,"link":null})");
}

TEST(LaunchUrl, FormEncodesTheSitePath) {
    // The link is form-encoded. A space becomes '+', letters, digits and "*-._" stay as they are,
    // and every other byte, '~' and UTF-8 bytes included, becomes %XX in uppercase hex. A null
    // link gives no query, while an empty link gives "link=" with nothing after it.
    const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
        {std::nullopt, "varkolin://open"},
        {"/lobbies/42", "varkolin://open?link=%2Flobbies%2F42"},
        {"", "varkolin://open?link="},
        {"/a b~c", "varkolin://open?link=%2Fa+b%7Ec"},
        {"*-._AZaz09", "varkolin://open?link=*-._AZaz09"},
        {"/p?x=1&y=2#f+%", "varkolin://open?link=%2Fp%3Fx%3D1%26y%3D2%23f%2B%25"},
        {"/پیام", "varkolin://open?link=%2F%D9%BE%DB%8C%D8%A7%D9%85"},
    };
    for (const auto& [link, url] : cases) EXPECT_EQ(launch_url(link), url) << link.value_or("null");
}

}  // namespace
