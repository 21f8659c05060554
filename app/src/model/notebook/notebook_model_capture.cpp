// The screen capture: the refusals, the journal ticket, the capture service's
// PNG, the save on a worker thread and the outcomes on the GUI thread.
#include "capture/capture_service_error.h"
#include "capture/screen_capturing.h"
#include "model/common/background_task.h"
#include "model/settings/capture_preferences.h"
#include "model/library/capture_recovery_model.h"
#include "model/common/error_text.h"
#include "model/notebook/notebook_model.h"
#include "storage/capture_journal.h"
#include "storage/capture_storage.h"
#include "store/notebook_store.h"

#include <QFuture>
#include <QFutureWatcher>

namespace glimmerpad {

namespace {

const QString kDefaultWorkTitle = QStringLiteral("원래 작업");

}  // namespace

// What one capture copied from the model when it began.
struct NotebookModel::CaptureRun {
    quillstone::CaptureTicket ticket;
    quillstone::CaptureStorage storage;
    QString workTitle;
    bool continuous = false;
    bool panelWasVisible = false;
    std::optional<FrontmostApplication::Handle> frontmost;
    // The image is in hand and being filed: nothing waits for the person.
    bool filing = false;
    // Why the model was asked to cancel, when it was.
    std::optional<QString> cancelCause;
};

// How one capture ended: saved (item), cancelled, or failed with a text;
// `png` is set once the service gave the image.
struct NotebookModel::CaptureEnd {
    std::optional<QByteArray> png;
    std::optional<quillstone::CaptureItem> item;
    bool cancelled = false;
    bool permissionDenied = false;
    QString error;
    // What made a cancel, as far as the service told.
    QString cancelCause;

    // The capture service's failure.
    static CaptureEnd captureFailed(const std::exception_ptr& failure)
    {
        CaptureEnd end;
        try {
            std::rethrow_exception(failure);
        } catch (const quillstone::CaptureServiceError& error) {
            end.cancelled = error.code() == quillstone::CaptureServiceError::Code::cancelled;
            end.error = error.description();
            end.cancelCause = error.cause();
        } catch (const quillstone::Cancelled&) {
            end.cancelled = true;
            end.cancelCause = QStringLiteral("캡처 대기가 취소되었습니다.");
        } catch (...) {
            end.error = currentErrorText();
        }
        end.permissionDenied = !end.cancelled && quillstone::CaptureServiceError::isPermissionDenied(failure);
        return end;
    }
};

CaptureRecoveryModel* NotebookModel::captureRecovery() const
{
    return dynamic_cast<CaptureRecoveryModel*>(workflows_.captureRecovery.get());
}

void NotebookModel::capture(quillstone::CaptureMode mode, const std::optional<QString>& attachingToItemID)
{
    if (workflows_.captureRecovery) {
        setShowingCaptureRecovery(true);
        setCaptureErrorMessage(QStringLiteral("저장하지 못한 이미지를 먼저 보관해 주세요."));
        return;
    }
    if (isReadOnly()) {
        setErrorMessage(savingUnavailableReason());
        return;
    }
    // The capture before is being filed: this one starts once it ends.
    if (isCapturing_ && captureRun_ && captureRun_->filing) {
        nextCapture_ = NextCapture{mode, attachingToItemID};
        return;
    }
    if (workflows_.storageRepair || workflows_.scrollCapture || isCapturing_ || isImporting_ || isBackingUp_ ||
        !selectedWorkID_ || !store() || !storage() || !services_.captureService)
        return;
    // The capture is the screen as the person sees it at this instant, with
    // the sidebar still up: taken before anything below puts it away.
    services_.captureService->beginAtPress();

    std::optional<quillstone::CaptureTicket> ticket;
    try {
        flushDrafts();
        ticket = quillstone::CaptureJournal(*store()).beginCapture(*selectedWorkID_, attachingToItemID);
    } catch (const std::exception& error) {
        setCaptureErrorMessage(errorText(error));
        return;
    }

    QuickNotePanelControlling* const panel = quickPanel();
    QString title = kDefaultWorkTitle;
    for (const quillstone::Work& work : works_) {
        if (work.id == *selectedWorkID_) {
            title = work.title;
            break;
        }
    }
    const bool panelShown = panel && (panel->isVisible() || panelOwed_);
    panelOwed_ = false;
    auto run = std::make_shared<CaptureRun>(CaptureRun{
        *ticket, *storage(), title, continuousCapture_, panelShown,
        services_.frontmostApplication ? services_.frontmostApplication->current() : std::nullopt});
    const int delay = captureDelay_;

    captureRun_ = run;
    publish(isCapturing_, true);
    setErrorMessage(std::nullopt);
    setStatusMessage(delay < 1 ? QStringLiteral("캡처할 화면을 선택하세요.")
                               : QStringLiteral("선택 후 ") + QString::number(delay) +
                                     QStringLiteral("초 뒤 캡처합니다."));
    if (panel)
        panel->hide();

    // A watcher owned by the model: its end is not delivered once the model is
    // gone (a continuation with a context object would be, and fail).
    auto* watcher = new QFutureWatcher<QByteArray>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, run, watcher] {
        watcher->deleteLater();
        const QFuture<QByteArray> done = watcher->future();
        QByteArray png;
        try {
            png = done.result();
        } catch (...) {
            finishCapture(run, CaptureEnd::captureFailed(std::current_exception()));
            return;
        }
        // The save is not part of the capture: cancelling the capture leaves it
        // running, and its result still arrives here.
        run->filing = true;
        runInBackground(
            this, [png, ticket = run->ticket, storage = run->storage] { return storage.save(png, ticket); },
            [this, run, png](TaskOutcome<quillstone::CaptureItem> outcome) {
                CaptureEnd end;
                end.png = png;
                end.item = std::move(outcome.value);
                end.cancelled = outcome.cancelled;
                if (end.cancelled) end.cancelCause = QStringLiteral("저장 작업이 취소되었습니다.");
                end.error = outcome.error.value_or(QString());
                finishCapture(run, end);
            });
    });
    watcher->setFuture(services_.captureService->capture(mode, delay));
}

void NotebookModel::finishCapture(const std::shared_ptr<CaptureRun>& run, const CaptureEnd& end)
{
    quillstone::NotebookStore* const open = store();
    const QString& ticketWork = run->ticket.workID;
    QuickNotePanelControlling* const panel = services_.presentsCapturePanels ? quickPanel() : nullptr;
    // A capture asked for meanwhile starts at the end: the panel it would put
    // away again stays hidden, and counts as shown for it.
    std::optional<NextCapture> next = std::exchange(nextCapture_, std::nullopt);
    const auto showPanel = [&](bool focusEditor) {
        if (!panel) return;
        if (next) panelOwed_ = true;
        else panel->show(focusEditor);
    };

    if (end.item) {
        try {
            CapturePreferences& preferences =
                services_.capturePreferences ? *services_.capturePreferences : CapturePreferences::shared();
            preferences.saveCaptureCopy(*end.png, run->workTitle);
        } catch (const std::exception& error) {
            setCaptureErrorMessage(QStringLiteral("앱에는 저장했지만 지정 폴더에 복사하지 못했습니다. ") + errorText(error));
        }
        setStatusMessage(QStringLiteral("캡처를 저장했습니다."));
        publish(savedCaptureSequence_, savedCaptureSequence_ + 1);
        try {
            refreshWorkDetails();
            if (open && selectedWorkID_ == ticketWork) {
                setItems(open->items(ticketWork));
                setSelectedItemID(end.item->id);
                showPanel(!run->continuous);
            }
        } catch (const std::exception& error) {
            setCaptureErrorMessage(QStringLiteral("캡처는 저장했지만 목록을 새로 읽지 못했습니다. ") + errorText(error));
        }
    } else if (end.cancelled) {
        // Every cancel names its cause on the ticket: the person's request
        // to the model, else what the service said ended it.
        QString cause = run->cancelCause.value_or(end.cancelCause);
        if (cause.isEmpty()) cause = QStringLiteral("캡처가 이미지 없이 끝났습니다.");
        try {
            if (open)
                quillstone::CaptureJournal(*open).cancelCapture(run->ticket.id, cause);
        } catch (const std::exception& error) {
            setCaptureErrorMessage(errorText(error));
        }
        setStatusMessage(QStringLiteral("캡처를 취소했습니다."));
        // Nothing came of it: the person is back where they were. The sidebar
        // comes back as it was (its place, its page, its focus); a capture
        // begun from another window of ours (a pinned image, the library)
        // gives that window the focus again, which the overlay had taken.
        if (next && panel && run->panelWasVisible) panelOwed_ = true;
        const bool sidebarFocused = !next && panel && run->panelWasVisible && panel->showAgain();
        FrontmostApplication* const front = services_.frontmostApplication.get();
        if (!sidebarFocused && run->frontmost && front && front->isThisProcess(*run->frontmost))
            front->activate(*run->frontmost);
    } else if (end.png) {
        // The image is in hand: it stays in memory until the user keeps it.
        const QString workID = ticketWork;
        auto recovery = std::make_shared<CaptureRecoveryModel>(
            *end.png, run->ticket, run->workTitle, run->storage, end.error,
            [this, workID](std::optional<quillstone::CaptureItem> item) { finishCaptureRecovery(workID, item); },
            services_.fileChooser);
        workflows_.captureRecovery = recovery;
        setCaptureErrorMessage(QStringLiteral(
            "촬영한 이미지를 저장하지 못했습니다. 저장 복구에서 다시 저장하거나 다른 위치에 보관해 주세요."));
        setShowingCaptureRecovery(true);
        setStatusMessage(std::nullopt);
    } else {
        try {
            if (open)
                quillstone::CaptureJournal(*open).stopCapture(run->ticket.id, end.error);
        } catch (const std::exception&) {
            // The capture's own failure below is what the user needs to read.
        }
        if (end.permissionDenied) {
            setCaptureErrorMessage(
                quillstone::CaptureServiceError(quillstone::CaptureServiceError::Code::permissionRequired)
                    .description());
            setShowingScreenPermissionHelp(true);
        } else {
            setCaptureErrorMessage(QStringLiteral("캡처하지 못했습니다. ") + end.error);
        }
        showPanel(false);
        setStatusMessage(std::nullopt);
    }

    FrontmostApplication* const front = services_.frontmostApplication.get();
    if (run->continuous && run->frontmost && front && !front->isThisProcess(*run->frontmost)) {
        const std::optional<FrontmostApplication::Handle> now = front->current();
        if (now && front->isThisProcess(*now))
            front->activate(*run->frontmost);
    }
    if (captureRun_ == run)
        captureRun_.reset();
    publish(isCapturing_, false);
    if (next) {
        capture(next->mode, next->attachingToItemID);
        // Refused after all (a recovery waits, the work went): the panel
        // comes back as it would have.
        if (std::exchange(panelOwed_, false) && !isCapturing_ && panel)
            panel->show(false);
    }
}

bool NotebookModel::captureAwaitsPerson() const
{
    return isCapturing_ && !(captureRun_ && captureRun_->filing);
}

void NotebookModel::cancelCaptureFor(const QString& cause)
{
    // A capture being filed cannot be cancelled: nothing to explain.
    if (captureRun_ && !captureRun_->filing && !captureRun_->cancelCause)
        captureRun_->cancelCause = cause;
    if (services_.captureService)
        services_.captureService->cancel();
}

}  // namespace glimmerpad
