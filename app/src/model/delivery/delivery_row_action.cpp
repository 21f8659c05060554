/*
 * Turns the state of a delivery job into what its queue row shows: a title, a status line and an
 * ordered list of buttons. The functions keep no state and work from the DeliveryStatus they are
 * given; only the status line also reads capture items, through a callback. The buttons follow
 * from the job's state, while the status line looks at the record's error code first and falls
 * back to the state. The title, the update button and the check for outdated content go through
 * one helper that treats an undecodable plan as no plan.
 */
#include "model/delivery/delivery_row_action.h"

#include "linear/linear_link.h"

namespace glimmerpad {

using quillstone::DeliveryPlan;
using quillstone::DeliveryStatus;
using quillstone::TransferState;

namespace {

// Decoding can throw on a damaged record. The exception ends here, so one bad record costs its row
// the plan's details and does not break the whole queue.
std::optional<DeliveryPlan> decodedPlan(const DeliveryStatus& status) {
    if (!status.record) return std::nullopt;
    try {
        return status.record->plan();
    } catch (...) {
        return std::nullopt;
    }
}

// The items no longer match what the sending job carries.
bool sendsOutdatedVersion(const DeliveryStatus& status, const DeliveryItemReader& readItem) {
    const std::optional<DeliveryPlan> plan = decodedPlan(status);
    // Without a plan there is nothing to compare, so the job counts as current and the plain
    // status text is used.
    if (!plan) return false;
    for (const quillstone::DeliveryEntry& entry : plan->entries) {
        // An empty reader yields no item, which the next line counts as outdated; a plan without
        // entries never gets that far and returns false.
        const std::optional<quillstone::CaptureItem> item = readItem ? readItem(entry.itemID) : std::nullopt;
        // Any difference in revision counts, in either direction: an entry planned at revision 3
        // is outdated once the item stands at 4, even if the note reads the same.
        if (!item || item->revision != entry.revision || item->isTrashed) return true;
        // A redacted item is compared by its shared note, since that is the text meant to leave
        // the app. A missing shared note compares as empty, not as the private note.
        const QString shared = item->hasRedaction ? item->sharedNote.value_or(QString()) : item->note;
        if (shared != entry.note) return true;
    }
    return false;
}

QString stateOnlyText(TransferState state) {
    switch (state) {
    case TransferState::preparing:
    case TransferState::ready: return QStringLiteral("전송 대기");
    case TransferState::pausedForEdit: return QStringLiteral("수정 내용 확인 필요");
    case TransferState::needsReview: return QStringLiteral("공유 내용 확인 필요");
    case TransferState::sending: return QStringLiteral("전송 중");
    case TransferState::outcomeUnknown: return QStringLiteral("결과 확인 필요");
    case TransferState::completed: return QStringLiteral("전송 완료");
    case TransferState::cancelled: return QStringLiteral("전송 취소");
    case TransferState::restoredReview: return QStringLiteral("복원된 전송 확인 필요");
    }
    // Reached only by a value outside the enumeration; the switch has no default, so a compiler
    // can warn about a state added later.
    return {};
}

}  // namespace

QString DeliveryRowAction::labelFor(Kind kind) {
    switch (kind) {
    case Kind::openLink: return QStringLiteral("Linear에서 열기");
    case Kind::update: return QStringLiteral("현재 내용으로 업데이트");
    case Kind::reviewChange: return QStringLiteral("원격 내용과 비교");
    case Kind::checkResult: return QStringLiteral("원격 결과 확인");
    case Kind::retry: return QStringLiteral("내용 확인 후 다시 전송");
    case Kind::resolve: return QStringLiteral("직접 확인·새 전송");
    case Kind::cancel: return QStringLiteral("전송 중지");
    }
    return {};
}

// Cancelled, completed and sending jobs return early with their own buttons. The others get
// exactly one main action, then perhaps resolve, then cancel. For example, outcomeUnknown without
// reviewable changes gives checkResult, resolve, cancel, while pausedForEdit, neither reviewable
// nor restored, gives retry, cancel.
std::vector<DeliveryRowAction> deliveryRowActions(const DeliveryStatus& status, bool isProcessing,
                                                  const quillstone::LinearHosts& hosts) {
    using Kind = DeliveryRowAction::Kind;
    std::vector<DeliveryRowAction> actions;
    const auto add = [&](Kind kind, bool enabled = true, const QString& url = {}) {
        // The values are matched to the struct's fields by position, so reordering the fields
        // means changing this line too.
        actions.push_back({kind, DeliveryRowAction::labelFor(kind), enabled, url});
    };
    const TransferState state = status.job.state;
    switch (state) {
    case TransferState::cancelled: return actions;
    case TransferState::completed: {
        if (status.record && status.record->remoteURL) {
            // An address that LinearLink refuses for these hosts leaves the row without a link
            // instead of showing one that leads elsewhere.
            if (const std::optional<QString> url = quillstone::LinearLink::destination(*status.record->remoteURL, hosts))
                add(Kind::openLink, true, *url);
        }
        const std::optional<DeliveryPlan> plan = decodedPlan(status);
        // A plan exists only when the record does, so the record can be read here unchecked. A job
        // that was itself an update gets no update button, nor does one without a stored hash of
        // the remote body.
        if (plan && !quillstone::isUpdate(plan->kind) && status.record->remoteBodyHash) add(Kind::update);
        return actions;
    }
    case TransferState::sending: add(Kind::cancel); return actions;
    default: break;
    }
    // A reviewable change takes precedence even when the outcome is unknown, so comparing replaces
    // the plain result check.
    if (status.canReviewChanges())
        add(Kind::reviewChange, !isProcessing);
    else if (state == TransferState::outcomeUnknown || status.job.restored)
        add(Kind::checkResult);
    else
        add(Kind::retry);
    if (state == TransferState::outcomeUnknown || state == TransferState::restoredReview)
        add(Kind::resolve, !isProcessing);
    add(Kind::cancel);
    return actions;
}

// The order of the checks decides the text. Codes that settle how a job ended come first, then the
// outdated version in flight, then the remaining codes, and the bare state last; an unrecognised
// code therefore shows the state's text.
QString deliveryStateText(const DeliveryStatus& status, const DeliveryItemReader& readItem) {
    const QString code = status.record ? status.record->errorCode.value_or(QString()) : QString();
    const TransferState state = status.job.state;
    if (code == QLatin1String("keptRemote")) return QStringLiteral("원격 내용 유지 · 업데이트 취소됨");
    // Matched by prefix because more text may follow the colon; the same holds for replacedBy
    // below.
    if (code.startsWith(QLatin1String("commentInstead:"))) return QStringLiteral("업데이트 취소 · 새 댓글로 전송");
    if (code == QLatin1String("linkedExisting")) return QStringLiteral("기존 결과에 연결됨 · 새 전송 없음");
    if (code.startsWith(QLatin1String("replacedBy:"))) return QStringLiteral("새 전송으로 교체됨 · 이전 기록 보존");
    // Checked before the failure codes, so a code left from an earlier attempt does not hide that
    // old content is being sent now.
    if (state == TransferState::sending && status.record && sendsOutdatedVersion(status, readItem))
        return QStringLiteral("이전 버전 전송 중 · 수정 내용은 아직 반영되지 않음");
    if (code == QLatin1String("authentication")) return QStringLiteral("Linear 재인증 필요");
    if (code == QLatin1String("permission") || code == QLatin1String("destination"))
        return QStringLiteral("전송 대상·권한 확인 필요");
    if (code == QLatin1String("remoteChanged")) return QStringLiteral("Linear에서 수정된 내용 확인 필요");
    if (code == QLatin1String("notOwned")) return QStringLiteral("앱이 만든 항목인지 확인 필요");
    if (code == QLatin1String("contentChanged")) return QStringLiteral("수정한 이미지·설명 확인 필요");
    if (code == QLatin1String("projectTrashed"))
        return state == TransferState::cancelled ? QStringLiteral("프로젝트 삭제로 전송 취소됨")
                                                 : QStringLiteral("프로젝트 삭제됨 · 원격 결과 확인 필요");
    if (code == QLatin1String("workTrashed"))
        return state == TransferState::cancelled ? QStringLiteral("작업 삭제로 전송 취소됨")
                                                 : QStringLiteral("작업 삭제됨 · 원격 결과 확인 필요");
    // A stopped job keeps the code of its last failure but is never sent again:
    // it does not promise a send after the connection returns.
    if ((code == QLatin1String("offline") || code == QLatin1String("rateLimited")) &&
        state != TransferState::cancelled)
        return state == TransferState::outcomeUnknown ? QStringLiteral("연결 후 전송 결과 확인 예정")
                                                      : QStringLiteral("연결 후 다시 전송 예정");
    if (code == QLatin1String("resultUnconfirmed") || code == QLatin1String("responseUnconfirmed") ||
        code == QLatin1String("cancelledAfterStart"))
        return QStringLiteral("원격 결과 확인 필요");
    return stateOnlyText(state);
}

QString deliveryRowTitle(const DeliveryStatus& status) {
    const std::optional<DeliveryPlan> plan = decodedPlan(status);
    if (plan && !plan->title.isEmpty()) return plan->title;
    return QStringLiteral("캡처 항목");
}

}  // namespace glimmerpad
