// Key checks, answer evaluation and decoding of the tracker client.
#include "linear_test_support.h"

#include "linear/linear_documents.h"

#include <QJsonArray>

using namespace quillstone;
using namespace lineartest;

namespace {

using Code = LinearError::Code;

LinearClient clientOver(const std::shared_ptr<ScriptedTransport>& transport) {
    return LinearClient(kKey, transport, LinearHosts::forTests());
}

}  // namespace

TEST(LinearClientKey, TrimsAndRefusesKeys) {
    auto transport = std::make_shared<ScriptedTransport>();
    // Trimming covers Unicode white space at both ends, here the ideographic space U+3000 and the
    // line separator U+2028, as well as tab, space, CR and LF.
    EXPECT_EQ(LinearClient::checkedKey(QString::fromUtf16(u" \t\u3000lin_key\u2028\r\n")), "lin_key");
    // The upper limit is inclusive: 4096 passes and the 4097 in the refused list does not.
    EXPECT_EQ(LinearClient::checkedKey(QString(4096, 'k')).size(), 4096);
    // The limit counts UTF-8 bytes, not characters. U+AC00 takes three bytes, so 1365 of them make
    // 4095 and one "k" brings the key to exactly 4096. The refused twin with "kk" is 4097 bytes
    // but only 1367 characters, so a check on size() would let it through.
    EXPECT_EQ(LinearClient::checkedKey(QString(1365, QChar(0xAC00)) + "k"), QString(1365, QChar(0xAC00)) + "k");
    // A key that is empty after trimming is refused, and so is a line break inside the key, which
    // trimming can't reach. The key travels as a header value, where a line break can't stand.
    const QString refused[] = {"", "   \n ", "lin\nkey", "lin\rkey", QString(4097, 'k'),
                               QString(1365, QChar(0xAC00)) + "kk"};
    for (const QString& key : refused) {
        // The constructor itself runs the key check, so a bad key fails here and not at the first
        // call. It reports the same authentication error that a 401 answer gives.
        auto error = linearErrorOf([&] { LinearClient(key, transport); });
        EXPECT_EQ(error, LinearError(Code::authentication)) << key.left(10).toStdString();
    }
    EXPECT_TRUE(transport->requests.empty());
}

TEST(LinearClientCore, SendsOnePostWithTheKeyAndBody) {
    auto transport = std::make_shared<ScriptedTransport>();
    transport->answerData({{"organization", QJsonObject{{"id", "O"}, {"name", "Org"}}},
                           {"viewer", QJsonObject{{"id", "U"}, {"name", "User"}}}});
    // The key is padded on purpose: the header check below expects the bare kKey, which proves
    // that the client sends the trimmed form and not the text it was given.
    LinearClient client(QStringLiteral("  %1 \n").arg(kKey), transport, LinearHosts::forTests());
    EXPECT_EQ(client.account({}), (LinearAccount{"O", "Org", "U", "User"}));
    // This has to be an ASSERT, because the next line indexes the first request and would read
    // past the end of an empty list.
    ASSERT_EQ(transport->requests.size(), 1u);
    const LinearHTTPRequest& request = transport->requests[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.url, "https://api.linear.test/graphql");
    using Headers = std::vector<std::pair<QByteArray, QByteArray>>;
    // Comparing the whole vector pins the order, the spelling and the absence of further headers.
    // Adding a header to the client means changing this line.
    EXPECT_EQ(request.headers, (Headers{{"Authorization", kKey}, {"Content-Type", "application/json"}}));
    QJsonObject body = QJsonDocument::fromJson(request.body).object();
    // The body is compared as parsed JSON, so key order and spacing don't matter. A call without
    // arguments must still send "variables" as an empty object; leaving the key out fails here.
    EXPECT_EQ(body, (QJsonObject{{"query", linear_documents::account}, {"variables", QJsonObject()}}));
}

// Each row scripts a single answer and reads it through account(). The rows also fix the order of
// the checks: the status is judged first, then the body's size and shape, then the error list, and
// the data comes last.
TEST(LinearClientCore, StatusAndErrorCodeTable) {
    struct Case {
        const char* name;
        std::int64_t status;
        QByteArray body;
        // The delay in seconds given with the answer. It counts for a 429 and equally for a
        // RATELIMITED code under status 200: with 30 both wait 30, without it both fall back to
        // 60.
        std::optional<std::int64_t> retryAfter;
        std::optional<LinearError> expected;  // none: the data decodes
    };
    // This body decodes without error, so a row that carries it and still fails does so because of
    // its status or its size alone.
    const QByteArray good = R"({"data":{"organization":{"id":"O","name":"N"},"viewer":{"id":"U","name":"V"}}})";
    // Wraps a JSON list as the answer's errors, with null data as a failed GraphQL query would
    // have.
    auto errors = [](const QByteArray& list) { return R"({"errors":)" + list + R"(,"data":null})"; };
    // Waits are held between 1 and 3600 seconds: -4 and 0 become 1, and 7200 becomes 3600. A 400
    // stays invalidResponse even though its body names FORBIDDEN. Among several error codes the
    // authentication one wins over an earlier FORBIDDEN, codes match by exact case, and an error
    // without a known code is rejected even when data is present. Null or empty errors count as
    // none. The 9 MiB row is valid JSON behind leading blanks, so only a size limit can refuse it.
    const std::vector<Case> cases = {
        {"429 without delay", 429, good, {}, LinearError::rateLimited(60)},
        {"429 zero", 429, good, 0, LinearError::rateLimited(1)},
        {"429 negative", 429, good, -4, LinearError::rateLimited(1)},
        {"429 long", 429, good, 7200, LinearError::rateLimited(3600)},
        {"429 thirty", 429, good, 30, LinearError::rateLimited(30)},
        {"401 whatever the body", 401, good, {}, LinearError(Code::authentication)},
        {"403", 403, good, {}, LinearError(Code::forbidden)},
        {"503", 503, good, {}, LinearError(Code::transport)},
        {"500", 500, good, {}, LinearError(Code::transport)},
        {"600", 600, good, {}, LinearError(Code::invalidResponse)},
        {"302", 302, good, {}, LinearError(Code::invalidResponse)},
        {"400 with GraphQL errors", 400, errors(R"([{"extensions":{"code":"FORBIDDEN"}}])"), {},
         LinearError(Code::invalidResponse)},
        {"204 empty", 204, "", {}, LinearError(Code::invalidResponse)},
        {"201 valid", 201, good, {}, std::nullopt},
        {"RATELIMITED code", 200, errors(R"([{"extensions":{"code":"RATELIMITED"}}])"), 30, LinearError::rateLimited(30)},
        {"RATELIMITED no header", 200, errors(R"([{"extensions":{"code":"RATELIMITED"}}])"), {},
         LinearError::rateLimited(60)},
        {"FORBIDDEN then UNAUTHENTICATED", 200,
         errors(R"([{"extensions":{"code":"FORBIDDEN"}},{"extensions":{"code":"UNAUTHENTICATED"}}])"), {},
         LinearError(Code::authentication)},
        {"AUTHENTICATION_ERROR", 200, errors(R"([{"extensions":{"code":"AUTHENTICATION_ERROR"}}])"), {},
         LinearError(Code::authentication)},
        {"NOT_FOUND after a codeless entry", 200, errors(R"([{"message":"x"},{"extensions":{"code":"NOT_FOUND"}}])"),
         {}, LinearError(Code::notFound)},
        {"ENTITY_NOT_FOUND", 200, errors(R"([{"extensions":{"code":"ENTITY_NOT_FOUND"}}])"), {},
         LinearError(Code::notFound)},
        {"code in another case", 200, errors(R"([{"extensions":{"code":"forbidden"}}])"), {},
         LinearError(Code::rejected)},
        {"messages only, data present", 200,
         R"({"errors":[{"message":"boom"}],"data":{"organization":{"id":"O","name":"N"},"viewer":{"id":"U","name":"V"}}})",
         {}, LinearError(Code::rejected)},
        {"errors null", 200, R"({"errors":null,"data":{"organization":{"id":"O","name":"N"},"viewer":{"id":"U","name":"V"}}})",
         {}, std::nullopt},
        {"errors empty", 200, R"({"errors":[],"data":{"organization":{"id":"O","name":"N"},"viewer":{"id":"U","name":"V"}}})",
         {}, std::nullopt},
        {"errors a text", 200, R"({"errors":"x","data":{}})", {}, LinearError(Code::invalidResponse)},
        {"errors holding a text", 200, R"({"errors":["x"],"data":{}})", {}, LinearError(Code::invalidResponse)},
        {"data null", 200, R"({"data":null})", {}, LinearError(Code::invalidResponse)},
        {"no data", 200, R"({})", {}, LinearError(Code::invalidResponse)},
        {"data a list", 200, R"({"data":[]})", {}, LinearError(Code::invalidResponse)},
        {"empty body", 200, "", {}, LinearError(Code::invalidResponse)},
        {"top-level list", 200, "[]", {}, LinearError(Code::invalidResponse)},
        {"not JSON", 200, "{", {}, LinearError(Code::invalidResponse)},
        {"deeply nested", 200, QByteArray(100000, '['), {}, LinearError(Code::invalidResponse)},
        {"9 MiB", 200, QByteArray(9 * 1024 * 1024, ' ') + good, {}, LinearError(Code::invalidResponse)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new transport for each row keeps an answer that one row left unread from being served
        // to the next.
        auto transport = std::make_shared<ScriptedTransport>();
        transport->answer(c.status, c.body, c.retryAfter);
        if (c.expected) {
            EXPECT_EQ(linearErrorOf([&] { clientOver(transport).account({}); }), c.expected);
        } else {
            // Reading one decoded field is enough here: it shows that no error was thrown and that
            // the data part was reached.
            EXPECT_EQ(clientOver(transport).account({}).organizationID, "O");
        }
    }
}

TEST(LinearClientCore, RateLimitTextHasNothingBetweenDigitsAndWords) {
    // The number is followed directly by its unit, and 3600 is written without a group separator,
    // so formatting it by locale would break this text.
    EXPECT_EQ(LinearError::rateLimited(3600).description(),
              QString::fromUtf8("Linear 요청이 많습니다. 3600초 뒤 다시 확인합니다."));
    // The wait is part of equality. Without that, the rate limit rows of the status table would
    // pass with any number of seconds.
    EXPECT_NE(LinearError::rateLimited(1), LinearError::rateLimited(2));
    EXPECT_EQ(LinearError(Code::rejected), LinearError(Code::rejected));
}

TEST(LinearClientDecoding, IssueAndCommentTable) {
    struct Case {
        const char* name;
        // Each edit changes one field of an otherwise complete node, so a row's outcome can be put
        // down to that field.
        std::function<void(QJsonObject&)> edit;  // applied to the issue node
        std::optional<LinearIssue> expected;     // none: invalidResponse
    };
    // This has to mirror what issueNode() builds, since the "complete" row compares the unedited
    // node with it. Change the two together.
    LinearIssue base{"8d0c5a1e-0000-4000-8000-000000000001", "ENG-1", "https://linear.test/x/issue/ENG-1", "t", "d",
                     "T", "P"};
    // Works on a copy, so base stays intact for the rows that follow and for the comment checks
    // further down.
    auto with = [&](auto change) {
        LinearIssue issue = base;
        change(issue);
        return issue;
    };
    // Project and description may be null, and a null or missing project both give an empty
    // optional. An empty description stays a present, empty text, distinct from none. Team, title
    // and url are required, and a value of the wrong JSON type fails instead of being converted.
    // Decoding doesn't mind an empty id.
    const std::vector<Case> cases = {
        {"complete", [](QJsonObject&) {}, base},
        {"project null", [](QJsonObject& o) { o["project"] = QJsonValue(); },
         with([](LinearIssue& i) { i.projectID.reset(); })},
        {"project missing", [](QJsonObject& o) { o.remove("project"); },
         with([](LinearIssue& i) { i.projectID.reset(); })},
        {"description null", [](QJsonObject& o) { o["description"] = QJsonValue(); },
         with([](LinearIssue& i) { i.description.reset(); })},
        {"description empty", [](QJsonObject& o) { o["description"] = ""; },
         with([](LinearIssue& i) { i.description = QString(); })},
        {"empty id decodes", [](QJsonObject& o) { o["id"] = ""; }, with([](LinearIssue& i) { i.id.clear(); })},
        {"extra keys ignored", [](QJsonObject& o) { o["priority"] = 3; }, base},
        {"team null", [](QJsonObject& o) { o["team"] = QJsonValue(); }, std::nullopt},
        {"team missing", [](QJsonObject& o) { o.remove("team"); }, std::nullopt},
        {"title a number", [](QJsonObject& o) { o["title"] = 1; }, std::nullopt},
        {"url missing", [](QJsonObject& o) { o.remove("url"); }, std::nullopt},
        {"project a text", [](QJsonObject& o) { o["project"] = "P"; }, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The node is built anew for each row because the edit changes it in place.
        QJsonObject node = issueNode();
        c.edit(node);
        auto transport = std::make_shared<ScriptedTransport>();
        transport->answerData({{"issue", node}});
        if (c.expected)
            EXPECT_EQ(clientOver(transport).issue("ENG-1", {}), *c.expected);
        else
            EXPECT_EQ(linearErrorOf([&] { clientOver(transport).issue("ENG-1", {}); }),
                      LinearError(Code::invalidResponse));
    }
    // Equality has to look at the project, or the project rows above would pass whatever was
    // decoded.
    EXPECT_NE(base, with([](LinearIssue& i) { i.projectID = QString(); }));

    // Comments: a null body is empty text; a missing or null issue fails.
    auto commentAnswer = [&](const QJsonValue& body, const QJsonValue& issue) {
        // The client that is returned goes on using this transport after the lambda ends, which
        // works because ownership is shared.
        auto transport = std::make_shared<ScriptedTransport>();
        QJsonObject comment{{"id", "C"}, {"url", "https://linear.test/c"}, {"body", body}, {"issue", issue}};
        // An undefined value means that the key is missing, so it is taken out; a null value stays
        // in the object and is sent as null. The loop below needs both forms.
        if (issue.isUndefined()) comment.remove("issue");
        transport->answerData({{"comment", comment}});
        return clientOver(transport);
    };
    // The nested issue goes through the same decoding as a directly read one, hence the comparison
    // with base.
    LinearComment comment = commentAnswer(QJsonValue(), issueNode()).comment("C", {});
    EXPECT_EQ(comment, (LinearComment{"C", "", "https://linear.test/c", base}));
    // Unlike an issue's project, a comment's issue is not optional: null and missing both fail the
    // whole comment.
    for (const QJsonValue& issue : {QJsonValue(), QJsonValue(QJsonValue::Undefined)})
        EXPECT_EQ(linearErrorOf([&] { commentAnswer("b", issue).comment("C", {}); }), LinearError(Code::invalidResponse));
    LinearComment other = comment;
    // Changing only the nested title shows that comment equality reaches into the issue.
    other.issue.title = "another";
    EXPECT_NE(comment, other);
}

namespace {

// Builds one page of a team listing. An undefined hasNext or cursor leaves its key out, while a
// null is written as null, so the table can tell the two apart.
QJsonObject teamsPage(const QJsonArray& nodes, const QJsonValue& hasNext, const QJsonValue& cursor) {
    QJsonObject info{{"hasNextPage", hasNext}};
    if (!cursor.isUndefined()) info["endCursor"] = cursor;
    if (hasNext.isUndefined()) info.remove("hasNextPage");
    return {{"teams", QJsonObject{{"nodes", nodes}, {"pageInfo", info}}}};
}

// Marks a key to be left out; a default QJsonValue() would be null instead.
QJsonValue none() { return QJsonValue(QJsonValue::Undefined); }

// Numbers the teams from first, so that pages can continue each other: teamNodes(0, 2) gives T0
// and T1, and teamNodes(2, 1) goes on with T2.
QJsonArray teamNodes(int first, int count) {
    QJsonArray nodes;
    for (int i = first; i < first + count; ++i)
        nodes.append(QJsonObject{{"id", QString("T%1").arg(i)}, {"name", "n"}, {"key", "K"}});
    return nodes;
}

}  // namespace

TEST(LinearClientPaging, CursorTable) {
    struct Case {
        const char* name;
        std::vector<QJsonObject> pages;
        std::optional<int> teams;  // none: invalidResponse
        // The number of pages asked for, which shows where a listing stopped and not merely that
        // it did. A request too many fails the row even when the result is right.
        size_t requests;
    };
    // The cursor matters only while hasNextPage is true: a last page may carry one, but a page
    // that promises more must have a non-empty one. In the repeated cursor row page three returns
    // "a" again, so comparing with just the previous cursor "b" would miss the loop. A bad node on
    // page two fails the whole listing; the teams of page one are not returned.
    const std::vector<Case> cases = {
        {"empty first page", {teamsPage({}, false, none())}, 0, 1},
        {"last page with a cursor", {teamsPage(teamNodes(0, 2), false, "c1")}, 2, 1},
        {"two pages", {teamsPage(teamNodes(0, 2), true, "c1"), teamsPage(teamNodes(2, 1), false, QJsonValue())}, 3, 2},
        {"more without cursor", {teamsPage(teamNodes(0, 1), true, none())}, std::nullopt, 1},
        {"more with null cursor", {teamsPage(teamNodes(0, 1), true, QJsonValue())}, std::nullopt, 1},
        {"more with empty cursor", {teamsPage(teamNodes(0, 1), true, "")}, std::nullopt, 1},
        {"no hasNextPage", {teamsPage(teamNodes(0, 1), none(), "c")}, std::nullopt, 1},
        {"an earlier cursor again",
         {teamsPage(teamNodes(0, 1), true, "a"), teamsPage(teamNodes(1, 1), true, "b"),
          teamsPage(teamNodes(2, 1), true, "a")},
         std::nullopt, 3},
        {"a node without key on page two",
         {teamsPage(teamNodes(0, 1), true, "a"), teamsPage({QJsonObject{{"id", "x"}, {"name", "n"}}}, false, none())},
         std::nullopt, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto transport = std::make_shared<ScriptedTransport>();
        for (const QJsonObject& page : c.pages) transport->answerData(page);
        if (c.teams)
            EXPECT_EQ(clientOver(transport).teams({}).size(), size_t(*c.teams));
        else
            EXPECT_EQ(linearErrorOf([&] { clientOver(transport).teams({}); }), LinearError(Code::invalidResponse));
        EXPECT_EQ(transport->requests.size(), c.requests);
    }
}

TEST(LinearClientPaging, AfterIsNullFirstThenTheCursorAndEachCallStartsAfresh) {
    auto transport = std::make_shared<ScriptedTransport>();
    for (int call = 0; call < 2; ++call) {
        // The page object is borrowed from teamsPage and placed under team.projects, as both
        // listings share the same page shape. Each of the two calls gets a first page that leads
        // on and a last one, four answers in all. Both calls meet the cursor "c1", so a set of
        // seen cursors kept between calls would take the second for a repeat and fail.
        transport->answerData({{"team", QJsonObject{{"projects", teamsPage({}, true, "c1")["teams"]}}}});
        transport->answerData({{"team", QJsonObject{{"projects", teamsPage({}, false, none())["teams"]}}}});
    }
    LinearClient client = clientOver(transport);
    EXPECT_TRUE(client.projects("TEAM", {}).empty());
    EXPECT_TRUE(client.projects("TEAM", {}).empty());
    ASSERT_EQ(transport->requests.size(), 4u);
    // The first page is asked for with an explicit null, not by leaving "after" out.
    EXPECT_EQ(transport->variables(0), (QJsonObject{{"team", "TEAM"}, {"after", QJsonValue()}}));
    EXPECT_EQ(transport->variables(1), (QJsonObject{{"team", "TEAM"}, {"after", "c1"}}));
    // The third request opens the second call. It must start from null again and not resume at
    // "c1".
    EXPECT_EQ(transport->variables(2), transport->variables(0));
}

TEST(LinearClientPaging, FiveHundredAndOneDistinctCursorsStopTheListing) {
    auto transport = std::make_shared<ScriptedTransport>();
    // The cursors c0 to c500 all differ, so the rule against repeats can't be what ends this
    // listing; only the cap on their number can.
    for (int i = 0; i < 501; ++i) transport->answerData(teamsPage(teamNodes(i, 1), true, QString("c%1").arg(i)));
    EXPECT_EQ(linearErrorOf([&] { clientOver(transport).teams({}); }), LinearError(Code::invalidResponse));
    // The cap is noticed when the 501st cursor arrives, so the page carrying it has already been
    // fetched, but a 502nd request is never made.
    EXPECT_EQ(transport->requests.size(), 501u);

    // 500 cursors pass: the 501st page ends the listing.
    transport = std::make_shared<ScriptedTransport>();
    // Here the cursors run from c0 to c499, exactly at the cap. The closing page adds one more
    // team, which makes 501.
    for (int i = 0; i < 500; ++i) transport->answerData(teamsPage(teamNodes(i, 1), true, QString("c%1").arg(i)));
    transport->answerData(teamsPage(teamNodes(500, 1), false, none()));
    EXPECT_EQ(clientOver(transport).teams({}).size(), 501u);
}
