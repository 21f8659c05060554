// Status lines and row buttons as functions of a job, its record and the items.
#include "model/delivery/delivery_row_action.h"

#include "delivery/delivery_records.h"

#include <gtest/gtest.h>
#include <map>

using namespace quillstone;
using namespace glimmerpad;

namespace {

using Kind = DeliveryRowAction::Kind;
using S = TransferState;

// The plan's entry and the item from item() carry this same id, so they describe one capture.
const QString kItem = QStringLiteral("11111111-0000-4000-8000-000000000001");

// The default revision 3 and note match the defaults of item(), so a default plan checked against
// a default item counts as unchanged. A test makes a version outdated by altering just one side.
DeliveryPlan plan(DeliveryKind kind = DeliveryKind::createIssue, std::int64_t revision = 3,
                  const QString& note = QStringLiteral("메모")) {
    DeliveryPlan p;
    p.kind = kind;
    p.destination = {QStringLiteral("c"), QStringLiteral("o"), QStringLiteral("t"), QStringLiteral("p"),
                     DeliveryPolicy::manual};
    p.title = QStringLiteral("제목");
    p.entries = {{kItem, revision, std::nullopt, note}};
    // The two checks are independent: a kind that is both an update and a comment gets the target,
    // the owner and the parent.
    if (isUpdate(kind)) {
        p.targetObjectID = QStringLiteral("target");
        p.ownerJobID = QStringLiteral("owner");
    }
    if (isComment(kind)) p.parentIssueID = QStringLiteral("parent");
    return p;
}

// Builds a job that does have a record; a test that needs none resets it afterwards. The restored
// flag is set apart from the state, because a restored job can also be in an ordinary state such
// as preparing.
DeliveryStatus status(S state, std::optional<QString> code = std::nullopt, DeliveryPlan p = plan(),
                      bool restored = false) {
    DeliveryStatus s;
    s.job.id = QStringLiteral("JOB");
    s.job.state = state;
    s.job.restored = restored;
    DeliveryRecord record;
    record.jobID = s.job.id;
    // The plan is stored as JSON, so the functions under test have to decode it; tests overwrite
    // this string to get an undecodable plan.
    record.planJSON = p.toJson();
    record.errorCode = std::move(code);
    s.record = record;
    return s;
}

CaptureItem item(std::int64_t revision = 3, const QString& note = QStringLiteral("메모")) {
    CaptureItem i;
    i.id = kItem;
    i.revision = revision;
    i.note = note;
    return i;
}

// Answers with the same captured copy whatever id is asked for; nullopt stands for an item that no
// longer exists.
DeliveryItemReader reader(std::optional<CaptureItem> found) {
    return [found](const QString&) { return found; };
}

// Keeps the order of the actions, so comparing the result checks the order of the buttons as well
// as their presence.
std::vector<Kind> kinds(const DeliveryStatus& s, bool processing = false) {
    std::vector<Kind> result;
    for (const DeliveryRowAction& a : deliveryRowActions(s, processing, LinearHosts::forTests())) result.push_back(a.kind);
    return result;
}

}  // namespace

TEST(DeliveryStateText, CodesBeforeStates) {
    struct Case {
        S state;
        const char* code;  // nullptr: none
        const char* text;
    };
    // The same code can read differently by state: rateLimited announces another send when ready,
    // a result check when outcomeUnknown, and plain cancellation when cancelled. A code without a
    // text of its own falls through to the state, as interrupted does with preparing. Codes such
    // as replacedBy:XYZ carry a value after the colon that the text leaves out.
    const Case cases[] = {
        {S::completed, "keptRemote", "원격 내용 유지 · 업데이트 취소됨"},
        {S::cancelled, "keptRemote", "원격 내용 유지 · 업데이트 취소됨"},
        {S::cancelled, "commentInstead:ABC", "업데이트 취소 · 새 댓글로 전송"},
        {S::completed, "linkedExisting", "기존 결과에 연결됨 · 새 전송 없음"},
        {S::cancelled, "replacedBy:XYZ", "새 전송으로 교체됨 · 이전 기록 보존"},
        {S::ready, "authentication", "Linear 재인증 필요"},
        {S::ready, "permission", "전송 대상·권한 확인 필요"},
        {S::ready, "destination", "전송 대상·권한 확인 필요"},
        {S::ready, "remoteChanged", "Linear에서 수정된 내용 확인 필요"},
        {S::ready, "notOwned", "앱이 만든 항목인지 확인 필요"},
        {S::pausedForEdit, "contentChanged", "수정한 이미지·설명 확인 필요"},
        {S::cancelled, "projectTrashed", "프로젝트 삭제로 전송 취소됨"},
        {S::outcomeUnknown, "projectTrashed", "프로젝트 삭제됨 · 원격 결과 확인 필요"},
        {S::cancelled, "workTrashed", "작업 삭제로 전송 취소됨"},
        {S::outcomeUnknown, "workTrashed", "작업 삭제됨 · 원격 결과 확인 필요"},
        {S::ready, "rateLimited", "연결 후 다시 전송 예정"},
        {S::preparing, "offline", "연결 후 다시 전송 예정"},
        {S::outcomeUnknown, "rateLimited", "연결 후 전송 결과 확인 예정"},
        {S::cancelled, "rateLimited", "전송 취소"},  // stopped while waiting: no send is coming
        {S::cancelled, "offline", "전송 취소"},
        {S::outcomeUnknown, "resultUnconfirmed", "원격 결과 확인 필요"},
        {S::outcomeUnknown, "responseUnconfirmed", "원격 결과 확인 필요"},
        {S::outcomeUnknown, "cancelledAfterStart", "원격 결과 확인 필요"},
        {S::preparing, "interrupted", "전송 대기"},
        {S::ready, "KeptRemote", "전송 대기"},  // codes are compared exactly
        {S::preparing, nullptr, "전송 대기"},
        {S::ready, nullptr, "전송 대기"},
        {S::pausedForEdit, nullptr, "수정 내용 확인 필요"},
        {S::needsReview, nullptr, "공유 내용 확인 필요"},
        {S::sending, nullptr, "전송 중"},
        {S::outcomeUnknown, nullptr, "결과 확인 필요"},
        {S::completed, nullptr, "전송 완료"},
        {S::cancelled, nullptr, "전송 취소"},
        {S::restoredReview, nullptr, "복원된 전송 확인 필요"},
    };
    for (const Case& c : cases) {
        // Many rows share a state or a code, so a failure needs both to identify its row.
        SCOPED_TRACE(std::string(rawValue(c.state).toStdString()) + " " + (c.code ? c.code : "-"));
        // The null pointer is turned into an empty optional by hand; QString::fromUtf8 would give
        // a present, empty code, which is a different input from no code.
        const auto code = c.code ? std::optional<QString>(QString::fromUtf8(c.code)) : std::nullopt;
        // The reader returns an unchanged item, so the sending row shows its plain text and not
        // the outdated one.
        EXPECT_EQ(deliveryStateText(status(c.state, code), reader(item())), QString::fromUtf8(c.text));
    }
    // A job without a record has neither code nor plan. The default-constructed reader adds that a
    // ready job's text must come without looking up an item.
    DeliveryStatus bare = status(S::ready);
    bare.record.reset();
    EXPECT_EQ(deliveryStateText(bare, {}), QStringLiteral("전송 대기"));
}

// A job being sent carries an outdated version when an item changed since.
TEST(DeliveryStateText, OutdatedVersionWhileSending) {
    const QString outdated = QStringLiteral("이전 버전 전송 중 · 수정 내용은 아직 반영되지 않음");
    CaptureItem trashed = item();
    trashed.isTrashed = true;
    // For a redacted item the entry is compared with the shared note, not the private one. An
    // entry of "메모" matches redactedShared, an empty entry matches the item that has no shared
    // note, and an entry equal to the private note still counts as outdated.
    CaptureItem redacted = item(3, QStringLiteral("가리기 전 메모"));
    redacted.hasRedaction = true;
    CaptureItem redactedShared = redacted;
    redactedShared.sharedNote = QStringLiteral("메모");
    struct Case {
        const char* name;
        std::optional<CaptureItem> item;
        QString entryNote;
        const char* code;
        QString text;
    };
    // Revision and note are each enough on their own: item(4) is outdated with an equal note, and
    // item(3) is outdated with a different one. The two authentication rows fix the precedence: an
    // outdated version hides the code, while an unchanged item lets the code's text through.
    const Case cases[] = {
        {"unchanged", item(), QStringLiteral("메모"), nullptr, QStringLiteral("전송 중")},
        {"edited", item(4), QStringLiteral("메모"), nullptr, outdated},
        {"edited, despite a code", item(4), QStringLiteral("메모"), "authentication", outdated},
        {"note differs", item(3, QStringLiteral("다른 메모")), QStringLiteral("메모"), nullptr, outdated},
        {"trashed", trashed, QStringLiteral("메모"), nullptr, outdated},
        {"missing", std::nullopt, QStringLiteral("메모"), nullptr, outdated},
        {"redacted, shared note sent", redactedShared, QStringLiteral("메모"), nullptr, QStringLiteral("전송 중")},
        {"redacted without shared note, empty entry", redacted, QString(), nullptr, QStringLiteral("전송 중")},
        {"redacted, private note never matches", redacted, QStringLiteral("가리기 전 메모"), nullptr, outdated},
        {"unchanged with a code", item(), QStringLiteral("메모"), "authentication", QStringLiteral("Linear 재인증 필요")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto code = c.code ? std::optional<QString>(QString::fromUtf8(c.code)) : std::nullopt;
        // The plan stays at revision 3 with the row's entry note, as queued, while the reader
        // supplies the item as it is now.
        EXPECT_EQ(deliveryStateText(status(S::sending, code, plan(DeliveryKind::createIssue, 3, c.entryNote)),
                                    reader(c.item)),
                  c.text);
    }
    // A plan that does not decode skips the test; other states never read items.
    DeliveryStatus broken = status(S::sending);
    broken.record->planJSON = QStringLiteral("{");
    // The counting reader reports a missing item, which would make a sending job with a readable
    // plan outdated. A wrong lookup would therefore show in the first text below as well as in the
    // count.
    int reads = 0;
    const DeliveryItemReader counting = [&reads](const QString&) {
        ++reads;
        return std::optional<CaptureItem>();
    };
    EXPECT_EQ(deliveryStateText(broken, counting), QStringLiteral("전송 중"));
    EXPECT_EQ(deliveryStateText(status(S::ready), counting), QStringLiteral("전송 대기"));
    EXPECT_EQ(reads, 0);
}

TEST(DeliveryRowActions, ButtonsByStateAndWhileProcessing) {
    DeliveryStatus restoredPreparing = status(S::preparing, std::nullopt, plan(), true);
    // An update plan together with remoteChanged is what turns the retry button of a ready job
    // into the change review.
    DeliveryStatus reviewable = status(S::ready, QStringLiteral("remoteChanged"), plan(DeliveryKind::updateComment));
    DeliveryStatus restoredReviewable = reviewable;
    // Being restored takes precedence over the stopped update: the first button becomes
    // checkResult instead of reviewChange.
    restoredReviewable.job.restored = true;
    struct Case {
        const char* name;
        DeliveryStatus status;
        std::vector<Kind> kinds;
    };
    // Resolve is offered for outcomeUnknown and restoredReview, but not for a job that is merely
    // flagged as restored while preparing. A paused job with contentChanged keeps the ordinary
    // retry, so a code alone does not bring up the change review.
    const Case cases[] = {
        {"cancelled", status(S::cancelled), {}},
        {"completed without link or digest", status(S::completed), {}},
        {"sending", status(S::sending), {Kind::cancel}},
        {"ready", status(S::ready), {Kind::retry, Kind::cancel}},
        {"paused", status(S::pausedForEdit, QStringLiteral("contentChanged")), {Kind::retry, Kind::cancel}},
        {"outcome unknown", status(S::outcomeUnknown), {Kind::checkResult, Kind::resolve, Kind::cancel}},
        {"restored review", status(S::restoredReview, std::nullopt, plan(), true),
         {Kind::checkResult, Kind::resolve, Kind::cancel}},
        {"restored preparing", restoredPreparing, {Kind::checkResult, Kind::cancel}},
        {"stopped update", reviewable, {Kind::reviewChange, Kind::cancel}},
        {"restored stopped update", restoredReviewable, {Kind::checkResult, Kind::cancel}},
    };
    // Each row is checked twice: first the kinds with no pass running, then the enabled flags
    // during one. Rows without buttons make the inner loop empty.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(kinds(c.status), c.kinds);
        // While a pass runs only the change review and the resolution are disabled.
        for (const DeliveryRowAction& a : deliveryRowActions(c.status, true, LinearHosts::forTests()))
            EXPECT_EQ(a.enabled, a.kind != Kind::reviewChange && a.kind != Kind::resolve) << a.label.toStdString();
    }
    const std::vector<DeliveryRowAction> labelled = deliveryRowActions(reviewable, false, LinearHosts::forTests());
    EXPECT_EQ(labelled[0].label, QStringLiteral("원격 내용과 비교"));
    EXPECT_EQ(labelled[1].label, QStringLiteral("전송 중지"));
}

// The link needs an address on the web host; the update needs a create plan
// and a stored body digest.
TEST(DeliveryRowActions, CompletedJobsLinkAndUpdate) {
    struct Case {
        const char* name;
        DeliveryKind kind;
        std::optional<QString> url;
        std::optional<QString> digest;
        std::vector<Kind> kinds;
    };
    // The host matches the web host of LinearHosts::forTests(). The path and the comment fragment
    // show that only the origin decides whether the link appears.
    const QString web = QStringLiteral("https://linear.test/fake/issue/ONE-1#comment-1");
    // Link and update are decided separately: the row with the other host loses its link but keeps
    // the update, because its digest is present and its plan creates an issue. The last three rows
    // each change one part of the origin: host, scheme or port.
    const Case cases[] = {
        {"comment with link and digest", DeliveryKind::createComment, web, QStringLiteral("ab"),
         {Kind::openLink, Kind::update}},
        {"linked existing, no digest", DeliveryKind::createIssue, web, std::nullopt, {Kind::openLink}},
        {"an update is never updated", DeliveryKind::updateIssue, web, QStringLiteral("ab"), {Kind::openLink}},
        {"other host", DeliveryKind::createIssue, QStringLiteral("https://evil.test/x"), QStringLiteral("ab"),
         {Kind::update}},
        {"insecure scheme", DeliveryKind::createIssue, QStringLiteral("http://linear.test/x"), std::nullopt, {}},
        {"other port", DeliveryKind::createIssue, QStringLiteral("https://linear.test:8443/x"), std::nullopt, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeliveryStatus s = status(S::completed, std::nullopt, plan(c.kind));
        s.record->remoteURL = c.url;
        s.record->remoteBodyHash = c.digest;
        EXPECT_EQ(kinds(s), c.kinds);
        // A running pass must not change which buttons a completed job has.
        EXPECT_EQ(kinds(s, true), c.kinds);
    }
    DeliveryStatus undecodable = status(S::completed);
    // This is valid JSON but not a plan. With the digest set, a default create plan would offer
    // the update, so the empty list comes from the failed decoding; no address is set, so no link
    // is expected either.
    undecodable.record->planJSON = QStringLiteral("[]");
    undecodable.record->remoteBodyHash = QStringLiteral("ab");
    EXPECT_TRUE(kinds(undecodable).empty());
    // The title is also read from the plan, so an undecodable one falls back to a generic name
    // instead of an empty row.
    EXPECT_EQ(deliveryRowTitle(undecodable), QStringLiteral("캡처 항목"));
    EXPECT_EQ(deliveryRowTitle(status(S::ready)), QStringLiteral("제목"));
}
