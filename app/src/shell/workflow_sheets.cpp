/*
 * Connects model workflows to the windows that show them. Two functions install sheet factories,
 * replacing what was set before, and the sheets take their close callbacks from whoever opens
 * them. CaptureRecoveryOpener works the other way round: it watches the model and, when a capture
 * recovery starts to be asked about, has the library window shown and its sheets brought forward.
 */
#include "shell/workflow_sheets.h"

#include "model/annotation/annotation_editor_model.h"
#include "model/notebook/notebook_model.h"
#include "model/settings/onboarding_model.h"
#include "views/annotation/annotation_editor_view.h"
#include "views/onboarding/capture_permission_help.h"

#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace glimmerpad {

void addPermissionHelpSheet(SheetFactories& sheets, OnboardingModel& onboarding)
{
    // The onboarding model is captured by reference, so it has to outlive both this factory and
    // the dialogs it makes.
    sheets.permissionHelp = [&onboarding](QWidget* parent, SheetFactories::Close close) -> QDialog* {
        auto* dialog = new QDialog(parent);
        dialog->setWindowTitle(QStringLiteral("화면 캡처 환경 확인"));
        auto* layout = new QVBoxLayout(dialog);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new CapturePermissionHelp(onboarding, std::move(close), dialog));
        // The dialog follows the size hint of its content and cannot be resized by hand.
        layout->setSizeConstraint(QLayout::SetFixedSize);
        return dialog;
    };
}

void addAnnotationEditorSheet(SheetFactories& sheets, NotebookModel& model)
{
    QPointer<NotebookModel> notebook(&model);
    sheets.annotationEditor = [notebook](QWidget* parent, SheetFactories::Close close) -> QDialog* {
        // A null notebook and a notebook without an open editor both end in no sheet; past this
        // check the notebook is known to be alive.
        AnnotationEditorModel* editor = notebook ? notebook->annotationEditor() : nullptr;
        if (!editor)
            return nullptr;
        auto* dialog = new AnnotationEditorDialog(
            *editor,
            [notebook, close = std::move(close)] {
                // The model's session is closed before the sheet, so the dialog still exists when
                // the model drops its handle.
                if (notebook)
                    notebook->closeAnnotationEditor();
                if (close)
                    close();
            },
            parent);
        // The model lets go of the session when it closes, while the dialog
        // may still be closing: the dialog keeps it until it is gone.
        QObject::connect(dialog, &QObject::destroyed, [hold = notebook->workflows().annotationEditor] {});
        return dialog;
    };
}

CaptureRecoveryOpener::CaptureRecoveryOpener(NotebookModel& model, std::function<QWidget*()> showLibrary,
                                             QObject* parent)
    : QObject(parent), model_(model), showLibrary_(std::move(showLibrary))
{
    connect(&model_, &ShellModel::changed, this, &CaptureRecoveryOpener::sync);
    // The model may already be asking, in which case no change signal need follow.
    sync();
}

void CaptureRecoveryOpener::sync()
{
    const bool asking = model_.showingCaptureRecovery() && model_.captureRecovery() != nullptr;
    // Only the step from not asking to asking opens the library; further changes during the same
    // question do not bring it forward again.
    const bool started = asking && !asking_;
    // Stored before showLibrary_ runs, so a change signal raised inside that call does not count
    // as a second start.
    asking_ = asking;
    if (!started || !showLibrary_)
        return;
    QPointer<QWidget> window = showLibrary_();
    if (!window)
        return;
    // The window's view may present its sheets on its next turn.
    const auto bringSheets = [window] {
        if (!window)
            return;
        for (QDialog* sheet : window->findChildren<QDialog*>()) {
            // findChildren() searches the whole tree, so embedded and hidden dialogs have to be
            // passed over.
            if (!sheet->isWindow() || !sheet->isVisible())
                continue;
            const QRect frame = window->geometry();
            // With the window's centre at (500, 400), a 300 by 200 sheet goes to (350, 300).
            sheet->move(frame.center() - QPoint(sheet->width() / 2, sheet->height() / 2));
            sheet->raise();
        }
    };
    bringSheets();
    // With the window as context the call is dropped if the window is destroyed first.
    QTimer::singleShot(0, window, bringSheets);
}

}  // namespace glimmerpad
