// The four writes against the fake tracker, with tampered answers.
#include "fake_linear_server.h"
#include "linear_test_support.h"

using namespace quillstone;
using namespace quillstone::testing;
using namespace lineartest;

namespace {

using Code = LinearError::Code;

// The identifiers are in upper case because answers carry them in lower case: the checks on
// returned values need toLower(), and the client has to match the two forms.
const QString kIssue = "AAAAAAAA-0000-4000-8000-00000000000A";
const QString kNewIssue = "CCCCCCCC-0000-4000-8000-00000000000C";
const QString kComment = "BBBBBBBB-0000-4000-8000-00000000000B";
const QString kNewComment = "DDDDDDDD-0000-4000-8000-00000000000D";
const QString kOther = "EEEEEEEE-0000-4000-8000-00000000000E";

class LinearMutations : public ::testing::Test {
protected:
    // A second team and a second project exist so that tampered answers can name a destination
    // that is real but wrong.
    LinearMutations() {
        server.addTeam({"team-1", "One", "ONE"});
        server.addTeam({"team-2", "Two", "TWO"});
        server.addProject({"project-1", "P1", "team-1"});
        server.addProject({"project-2", "P2", "team-1"});
        server.addIssue({kIssue, "ONE-1", "https://linear.test/i/ONE-1", "Old", "old", "team-1", "project-1"});
        server.addComment({kComment, "old body", "https://linear.test/c", kIssue.toLower()});
    }
    // Runs after each test of the fixture and fails it if the fake tracker noted anything
    // unexpected, even when the test's own checks passed.
    ~LinearMutations() override { EXPECT_TRUE(server.unexpected().empty()); }

    Destination destination() { return {"conn", "org-fake", "team-1", "project-1", DeliveryPolicy::onFinalization}; }

    FakeLinearServer server;
};

using Edit = std::function<void(QJsonObject&)>;

// Edits the object under data[payload][object].
Edit inPayload(const char* payload, const char* object, std::function<void(QJsonObject&)> edit) {
    // toObject() returns copies, so changes must be written back from the inside out: o into p,
    // then p into data. Without both steps the edit would be lost. The closure captures by value
    // because it runs long after this function has returned.
    return [=](QJsonObject& data) {
        QJsonObject p = data[payload].toObject();
        QJsonObject o = p[object].toObject();
        edit(o);
        p[object] = o;
        data[payload] = p;
    };
}

// Sets a field beside the object, such as the success flag, or replaces the object itself, for
// example with null.
Edit payloadField(const char* payload, const char* key, QJsonValue value) {
    return [=](QJsonObject& data) {
        QJsonObject p = data[payload].toObject();
        p[key] = value;
        data[payload] = p;
    };
}

}  // namespace

TEST_F(LinearMutations, WritesLandUnderTheCallersIdentifiers) {
    LinearClient client = server.client();
    LinearIssue created = client.createIssue(kNewIssue, "Title", "", destination(), {});
    // The caller chooses the identifier of a new issue, and the answer returns it in lower case.
    EXPECT_EQ(created.id, kNewIssue.toLower());
    // An empty description comes back as a present, empty text and not as none.
    EXPECT_EQ(created.description, QString(""));
    EXPECT_EQ(server.issue(kNewIssue)->projectID, "project-1");
    QJsonObject input = server.requests().back().variables["input"].toObject();
    // The request must turn the default template off explicitly; leaving the field out would fail
    // this comparison.
    EXPECT_EQ(input["useDefaultTemplate"], QJsonValue(false));

    EXPECT_EQ(client.updateIssue(kIssue, "New", "text", {}).title, "New");
    EXPECT_EQ(server.issue(kIssue)->description, "text");
    LinearComment comment = client.createComment(kNewComment, kIssue, "hello", {});
    EXPECT_EQ(comment.issue.id, kIssue.toLower());
    // Clearing a comment is a valid update: the empty body is sent and stored, not skipped.
    EXPECT_EQ(client.updateComment(kNewComment, "", {}).body, "");
    EXPECT_EQ(server.comment(kNewComment)->body, "");
}

// Each row lets the fake tracker answer a write, alters that answer and checks how the client
// judges it.
TEST_F(LinearMutations, AnswerCheckTable) {
    enum class Op { createIssue, updateIssue, createComment, updateComment };
    struct Case {
        const char* name;
        Op op;
        Edit tamper;
        std::optional<LinearError> expected;
    };
    const LinearError mismatch(Code::destinationMismatch), rejected(Code::rejected), invalid(Code::invalidResponse);
    // Builds an edit that sets one key; inPayload then applies it to the nested object.
    auto set = [](const char* key, QJsonValue value) { return [=](QJsonObject& o) { o[key] = value; }; };
    // A new issue must match the requested identifier, team and project, and a new comment its
    // identifier and issue, or the result is destinationMismatch. Updates check only the
    // identifier, and the outcome differs: rejected for an issue, invalidResponse for a comment. A
    // false success or a null object is rejected, whereas a null payload or a success of the wrong
    // type is invalidResponse.
    const std::vector<Case> cases = {
        {"created in another team", Op::createIssue, inPayload("issueCreate", "issue", set("team", QJsonObject{{"id", "team-2"}})), mismatch},
        {"created without project", Op::createIssue, inPayload("issueCreate", "issue", set("project", QJsonValue())), mismatch},
        {"created in another project", Op::createIssue, inPayload("issueCreate", "issue", set("project", QJsonObject{{"id", "project-2"}})), mismatch},
        {"created under another id", Op::createIssue, inPayload("issueCreate", "issue", set("id", kOther)), mismatch},
        {"create not successful", Op::createIssue, payloadField("issueCreate", "success", false), rejected},
        {"created issue null", Op::createIssue, payloadField("issueCreate", "issue", QJsonValue()), rejected},
        {"issueCreate null", Op::createIssue, [](QJsonObject& d) { d["issueCreate"] = QJsonValue(); }, invalid},
        {"success a text", Op::createIssue, payloadField("issueCreate", "success", "true"), invalid},
        {"updated another issue", Op::updateIssue, inPayload("issueUpdate", "issue", set("id", kOther)), rejected},
        {"update moved team (not checked)", Op::updateIssue, inPayload("issueUpdate", "issue", set("team", QJsonObject{{"id", "team-2"}})), std::nullopt},
        {"update not successful", Op::updateIssue, payloadField("issueUpdate", "success", false), rejected},
        {"comment under another id", Op::createComment, inPayload("commentCreate", "comment", set("id", kOther)), mismatch},
        {"comment on another issue", Op::createComment, inPayload("commentCreate", "comment", set("issue", issueNode(kOther, "team-1"))), mismatch},
        {"created comment without issue", Op::createComment, inPayload("commentCreate", "comment", set("issue", QJsonValue())), invalid},
        {"refused comment without issue", Op::createComment, [](QJsonObject& d) {
             // Two edits are applied to one answer. The row expects rejected and not invalid,
             // which fixes the order: success is judged before the comment is decoded, so a
             // missing issue doesn't hide the refusal.
             inPayload("commentCreate", "comment", [](QJsonObject& o) { o["issue"] = QJsonValue(); })(d);
             payloadField("commentCreate", "success", false)(d);
         }, rejected},
        {"created comment body null", Op::createComment, inPayload("commentCreate", "comment", set("body", QJsonValue())), std::nullopt},
        {"updated another comment", Op::updateComment, inPayload("commentUpdate", "comment", set("id", kOther)), invalid},
        {"updated comment on another issue (not checked)", Op::updateComment, inPayload("commentUpdate", "comment", set("issue", issueNode(kOther))), std::nullopt},
        {"updated comment null", Op::updateComment, payloadField("commentUpdate", "comment", QJsonValue()), rejected},
    };
    int fresh = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one server, so each gets an identifier of its own and can't collide with
        // what an earlier create left behind. The counter is padded to the twelve digits of the
        // last group: 1 gives 000000000001.
        const QString newID = QString("CCCCCCCC-0000-4000-8000-%1").arg(++fresh, 12, 10, QChar('0'));
        // Indexed by the value of Op, so the names must stay in the order of the enumerators.
        const char* operation[] = {"GlimmerpadIssueCreate", "GlimmerpadIssueUpdate", "GlimmerpadCommentCreate",
                                   "GlimmerpadCommentUpdate"};
        // Drops the previous row's tampering, which could otherwise reach this row when both use
        // the same operation.
        server.clearScripts();
        server.script(operation[int(c.op)], {.tamper = c.tamper});
        LinearClient client = server.client();
        auto run = [&] {
            switch (c.op) {
            case Op::createIssue: client.createIssue(newID, "t", "d", destination(), {}); break;
            // The issue is named in lower case here and in upper case in the comment rows, so both
            // spellings are exercised.
            case Op::updateIssue: client.updateIssue(kIssue.toLower(), "t", "d", {}); break;
            case Op::createComment: client.createComment(newID, kIssue, "b", {}); break;
            case Op::updateComment: client.updateComment(kComment, "b", {}); break;
            }
        };
        if (c.expected)
            EXPECT_EQ(linearErrorOf(run), c.expected);
        else
            EXPECT_NO_THROW(run());
    }
}

TEST_F(LinearMutations, IdentifiersAreCheckedBeforeAnythingIsSent) {
    LinearClient client = server.client();
    const LinearError invalid(Code::invalidResponse);
    // Only the plain form with hyphens is accepted; the same identifier in braces is refused.
    EXPECT_EQ(linearErrorOf([&] { client.createIssue("{" + kNewIssue + "}", "t", "d", destination(), {}); }), invalid);
    // A readable key such as ONE-1 is refused for writes, although issue() takes one for reading.
    EXPECT_EQ(linearErrorOf([&] { client.updateIssue("ONE-1", "t", "d", {}); }), invalid);
    EXPECT_EQ(linearErrorOf([&] { client.createComment(kNewComment, "ONE-1", "b", {}); }), invalid);
    // One character short of the full 36.
    EXPECT_EQ(linearErrorOf([&] { client.updateComment(kComment.left(35), "b", {}); }), invalid);
    // All four refusals happen in the client, before the transport is used.
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(LinearMutations, LostAnswersLeaveTheWriteAppliedOrNot) {
    LinearClient client = server.client();
    // The last argument picks the call: the first create is lost before the tracker applies it,
    // the second after.
    server.script("GlimmerpadIssueCreate", {.drop = FakeLinearScript::Drop::beforeApplying}, 1);
    server.script("GlimmerpadIssueCreate", {.drop = FakeLinearScript::Drop::afterApplying}, 2);
    // Both losses look the same to the caller, a transport error. Only the server's state, checked
    // after each, tells whether the write landed.
    EXPECT_EQ(linearErrorOf([&] { client.createIssue(kNewIssue, "t", "d", destination(), {}); }),
              LinearError(Code::transport));
    EXPECT_FALSE(server.issue(kNewIssue));
    // The same identifier can be used again because the first attempt left nothing behind.
    EXPECT_EQ(linearErrorOf([&] { client.createIssue(kNewIssue, "t", "d", destination(), {}); }),
              LinearError(Code::transport));
    EXPECT_TRUE(server.issue(kNewIssue));
    // A tracker-side edit is what the next read sees.
    server.editIssue(kNewIssue, [](FakeLinearServer::Issue& issue) { issue.title = "edited"; });
    // The read returns the tracker's present title and not the "t" that the client sent.
    EXPECT_EQ(client.issue(kNewIssue, {}).title, "edited");
}
