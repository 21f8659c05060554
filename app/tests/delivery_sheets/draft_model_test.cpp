// The delivery draft against a real library and the fake tracker.
#include "util/background_thread.h"
#include "sheets_fixture.h"

#include "delivery/delivery_error.h"
#include "linear/linear_error.h"
#include "model/delivery/delivery_draft_model.h"
#include "store/store_error.h"

using glimmerpad::DeliveryDraftModel;
using namespace sheetstest;

namespace {

// The tracker's own id of the issue. Tests type ONE-7 or a link to it, but a comment plan must
// carry this id as its parentIssueID.
const QString kIssueID = QStringLiteral("1a1a1a1a-0000-4000-8000-00000000000a");

// Each test starts with a fresh tracker and a library holding two captured items, so every draft
// it makes has exactly two entries.
class DraftModelTest : public ::testing::Test {
protected:
    // The order of the two captures is what the entry order is later checked against. The second
    // colour makes the two images differ.
    DraftModelTest() {
        library.capture(QStringLiteral("첫 화면"));
        library.capture(QStringLiteral("둘째 화면"), 0xff22aa44);
    }
    // The destructor body runs before the members are torn down, so the server can still be asked
    // whether it met a request it did not expect.
    ~DraftModelTest() override { EXPECT_TRUE(server.unexpected().empty()); }

    std::unique_ptr<DeliveryDraftModel> makeDraft(const Destination& destination = SheetsLibrary::destination()) {
        // The document is prepared at this call. A note changed in the library afterwards leaves
        // the draft on the old revision, which the test of edited work relies on.
        return std::make_unique<DeliveryDraftModel>(library.document(), destination, QStringLiteral("디자인 검토"),
                                                    library.store, library.provider, LinearHosts::forTests());
    }

    // Looks up `input` and waits for the lookup to end (a refusal ends it at once).
    static void resolve(DeliveryDraftModel& draft, const QString& input) {
        // The input has to be set before the lookup, because setting it drops a parent found
        // earlier. A failed ASSERT_TRUE leaves just this helper and not the calling test, so
        // callers still check the outcome themselves.
        draft.setMode(DeliveryDraftModel::Mode::comment);
        draft.setIssueInput(input);
        draft.resolveParent();
        ASSERT_TRUE(waitUntil([&] { return !draft.isResolving(); }));
    }

    // Reads the plan back from the stored job, so a test sees what was really queued and not what
    // the draft holds. The job must exist, since record() dereferences its result.
    DeliveryPlan planOf(const QString& jobID) { return library.record(jobID).plan(); }

    // The server comes first because the library keeps a reference to it. Members are destroyed in
    // reverse, so the library can wait for background work while the server is still alive.
    FakeLinearServer server;
    SheetsLibrary library{server};
};

}  // namespace

TEST_F(DraftModelTest, NewIssueQueuesEveryItemInOrder) {
    auto draft = makeDraft();
    // The proposed title is the name of the fixture's work, not that of its project.
    EXPECT_EQ(draft->title(), QStringLiteral("로그인 화면 점검"));
    // A title of nothing but spaces and line breaks counts as empty: submit() returns false and no
    // job is written.
    draft->setTitle(QStringLiteral("  \n "));
    EXPECT_FALSE(draft->canSubmit());
    EXPECT_FALSE(draft->submit());
    EXPECT_TRUE(library.store->jobs().empty());

    // The title is trimmed on its way into the plan, at both ends and including the newline, while
    // the space inside it stays.
    draft->setTitle(QStringLiteral("  로그인 오류 \n"));
    ASSERT_TRUE(draft->submit());
    ASSERT_TRUE(draft->submittedJobID());
    const DeliveryPlan plan = planOf(*draft->submittedJobID());
    EXPECT_EQ(plan.kind, DeliveryKind::createIssue);
    EXPECT_EQ(plan.title, QStringLiteral("로그인 오류"));
    // ASSERT and not EXPECT, because the next lines index both entries.
    ASSERT_EQ(plan.entries.size(), 2u);
    EXPECT_EQ(plan.entries[0].note, QStringLiteral("첫 화면"));
    EXPECT_EQ(plan.entries[1].note, QStringLiteral("둘째 화면"));

    // One draft queues one job.
    EXPECT_FALSE(draft->canSubmit());
    EXPECT_FALSE(draft->submit());
    // Comment mode is no way round the rule: after a submission even a well-formed reference
    // starts no lookup.
    draft->setMode(DeliveryDraftModel::Mode::comment);
    draft->setIssueInput(QStringLiteral("ONE-1"));
    draft->resolveParent();
    EXPECT_FALSE(draft->isResolving());
    EXPECT_EQ(library.store->jobs().size(), 1u);
    // Submitting only writes the job to the store. Nothing goes to the tracker until a worker pass
    // runs it.
    EXPECT_EQ(server.requests().size(), 0u);
}

TEST_F(DraftModelTest, CommentOnAVerifiedIssue) {
    library.addIssue(kIssueID, QStringLiteral("ONE-7"), QStringLiteral("로그인 버그"));
    auto draft = makeDraft();
    draft->setMode(DeliveryDraftModel::Mode::comment);
    // The title proposed for a new issue does not count here; comment mode needs a parent that has
    // been looked up.
    EXPECT_FALSE(draft->canSubmit());

    resolve(*draft, QStringLiteral(" https://linear.test/fake/issue/ONE-7/login-bug "));
    ASSERT_TRUE(draft->parentIssue());
    EXPECT_EQ(draft->parentIssue()->identifier, QStringLiteral("ONE-7"));
    EXPECT_FALSE(draft->error());
    EXPECT_TRUE(draft->canSubmit());

    // The parent survives a trip to issue mode; editing the field drops it.
    draft->setMode(DeliveryDraftModel::Mode::issue);
    draft->setMode(DeliveryDraftModel::Mode::comment);
    EXPECT_TRUE(draft->canSubmit());
    // Assigning the very same text still counts as an edit, so the parent has to be looked up
    // again before submitting.
    draft->setIssueInput(draft->issueInput());
    EXPECT_FALSE(draft->parentIssue());
    EXPECT_FALSE(draft->canSubmit());

    resolve(*draft, QStringLiteral("ONE-7"));
    // In comment mode this title is ignored: the plan takes the title of the parent issue instead.
    draft->setTitle(QStringLiteral("무시되는 제목"));
    ASSERT_TRUE(draft->submit());
    const DeliveryPlan plan = planOf(*draft->submittedJobID());
    EXPECT_EQ(plan.kind, DeliveryKind::createComment);
    EXPECT_EQ(plan.title, QStringLiteral("로그인 버그"));
    EXPECT_EQ(plan.parentIssueID, kIssueID);
}

TEST_F(DraftModelTest, LookupFailuresShowTheirMessages) {
    library.addIssue(kIssueID, QStringLiteral("ONE-7"), QStringLiteral("다른 곳"));
    // The issue exists, but it now sits in project-2 while the destination names project-1, so
    // finding it is not enough.
    server.editIssue(kIssueID, [](FakeLinearServer::Issue& issue) { issue.projectID = QStringLiteral("project-2"); });
    const QString mismatch = LinearError(LinearError::Code::destinationMismatch).description();
    const QString notFound = LinearError(LinearError::Code::notFound).description();
    const struct {
        QString input;
        QString message;
        // False for input that is refused by its form alone, before a request is sent.
        bool asksTracker;
    } cases[] = {
        {QStringLiteral("ONE-7"), mismatch, true},                       // another project
        {QStringLiteral("ONE-99"), notFound, true},                      // no such issue
        {QStringLiteral("http://linear.test/a/issue/ONE-7"), mismatch, false},
        {QStringLiteral("ONE_7"), notFound, false},
    };
    auto draft = makeDraft();
    for (const auto& c : cases) {
        // The server's request list keeps growing over the cases, so each one is compared with the
        // count just before it.
        const std::size_t before = server.requests().size();
        resolve(*draft, c.input);
        EXPECT_EQ(draft->error(), c.message) << c.input.toStdString();
        EXPECT_FALSE(draft->parentIssue());
        EXPECT_EQ(server.requests().size() > before, c.asksTracker) << c.input.toStdString();
    }

    // Another account behind the key.
    server.setAccount({QStringLiteral("org-other"), QStringLiteral("Other"), QStringLiteral("user-fake"),
                       QStringLiteral("Fake User")});
    // The account now belongs to org-other while the destination was made for org-fake.
    resolve(*draft, QStringLiteral("ONE-7"));
    EXPECT_EQ(draft->error(), mismatch);
}

TEST_F(DraftModelTest, DisabledConnectionAsksNothing) {
    // The refusal comes from the stored state of the connection, so the provider's count stays at
    // 0 and no request goes out.
    LinearConnections(*library.store).disableLinearConnection(kConnection);
    auto draft = makeDraft();
    resolve(*draft, QStringLiteral("ONE-7"));
    EXPECT_EQ(draft->error(), LinearError(LinearError::Code::authentication).description());
    EXPECT_EQ(library.provider->asked, 0);
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(DraftModelTest, EditedWorkIsRefusedAndTheDraftStays) {
    auto draft = makeDraft();
    // The draft took its document before this change, so its revision is now behind the store. The
    // refusal queues nothing and does not use up the draft: canSubmit() stays true.
    library.store->updateNote(draft->document().snapshot.sources[0].item.id, QStringLiteral("고친 설명"));
    EXPECT_FALSE(draft->submit());
    EXPECT_EQ(draft->error(), StoreError(StoreError::Code::staleRevision).description());
    EXPECT_FALSE(draft->submittedJobID());
    EXPECT_TRUE(draft->canSubmit());
    EXPECT_TRUE(library.store->jobs().empty());
}

TEST_F(DraftModelTest, AnEditDuringTheLookupDropsItsOutcome) {
    library.addIssue(kIssueID, QStringLiteral("ONE-7"), QStringLiteral("로그인 버그"));
    auto draft = makeDraft();
    // Runs once with an issue that exists and once with one that does not, since a late success
    // and a late failure must both be dropped.
    for (const bool succeeds : {true, false}) {
        // Holding the issue query stops the lookup halfway, after its account query, so the edit
        // surely falls inside it.
        server.script(QStringLiteral("GlimmerpadIssue"), {.hold = true});
        draft->setMode(DeliveryDraftModel::Mode::comment);
        draft->setIssueInput(succeeds ? QStringLiteral("ONE-7") : QStringLiteral("ONE-99"));
        draft->resolveParent();
        ASSERT_TRUE(server.waitForHeld());
        draft->resolveParent();  // one lookup at a time
        draft->setIssueInput(QStringLiteral("ONE-8"));
        server.clearScripts();
        server.release();
        ASSERT_TRUE(waitUntil([&] { return !draft->isResolving(); }));
        EXPECT_FALSE(draft->parentIssue());
        EXPECT_FALSE(draft->error());
    }
    // One account query for each of the two rounds. A third would mean that the repeated
    // resolveParent() or the edit had started a lookup of its own.
    EXPECT_EQ(server.count(QStringLiteral("GlimmerpadAccount")), 2);
}

TEST_F(DraftModelTest, ClosingTheDraftStopsItsLookup) {
    library.addIssue(kIssueID, QStringLiteral("ONE-7"), QStringLiteral("로그인 버그"));
    // The account query comes before the issue query. Holding it lets the count of issue queries
    // show whether the lookup went on after the draft was gone.
    server.script(QStringLiteral("GlimmerpadAccount"), {.hold = true});
    auto draft = makeDraft();
    draft->setMode(DeliveryDraftModel::Mode::comment);
    draft->setIssueInput(QStringLiteral("ONE-7"));
    draft->resolveParent();
    ASSERT_TRUE(server.waitForHeld());
    draft.reset();
    // The stopped request gives up without waiting for the tracker.
    quillstone::backgroundPool()->waitForDone();
    EXPECT_EQ(server.count(QStringLiteral("GlimmerpadIssue")), 0);
    // The release has to come after the wait and the count. Earlier, it would let the lookup
    // finish by itself and the test would show nothing about stopping.
    server.clearScripts();
    server.release();
}
