#include "shell/workflow_sheets.h"

#include "model/annotation_editor_model.h"
#include "model/capture_recovery_model.h"
#include "model/notebook_model.h"
#include "model/onboarding_model.h"
#include "views/annotation/annotation_editor_view.h"
#include "views/library/capture_recovery_view.h"
#include "views/onboarding/capture_permission_help.h"

#include <QDialog>
#include <QVBoxLayout>

namespace glimmerpad {

namespace {

// Keeps a workflow object alive for as long as the window showing it exists:
// the model lets go of it when the workflow ends, while the window may still
// be closing.
void holdWhileShown(QObject* window, std::shared_ptr<WorkflowHandle> handle)
{
    QObject::connect(window, &QObject::destroyed, [handle = std::move(handle)] {});
}

}  // namespace

void addWorkflowSheets(SheetFactories& sheets, NotebookModel& model, OnboardingModel& onboarding)
{
    sheets.permissionHelp = [&onboarding](QWidget* parent, SheetFactories::Close close) -> QDialog* {
        auto* dialog = new QDialog(parent);
        dialog->setWindowTitle(QStringLiteral("화면 캡처 환경 확인"));
        auto* layout = new QVBoxLayout(dialog);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new CapturePermissionHelp(onboarding, std::move(close), dialog));
        layout->setSizeConstraint(QLayout::SetFixedSize);
        return dialog;
    };
    sheets.annotationEditor = [&model](QWidget* parent, SheetFactories::Close close) -> QDialog* {
        AnnotationEditorModel* editor = model.annotationEditor();
        if (!editor)
            return nullptr;
        auto* dialog = new AnnotationEditorDialog(
            *editor,
            [&model, close = std::move(close)] {
                model.closeAnnotationEditor();
                if (close)
                    close();
            },
            parent);
        holdWhileShown(dialog, model.workflows().annotationEditor);
        return dialog;
    };
}

CaptureRecoveryPresenter::CaptureRecoveryPresenter(NotebookModel& model, std::function<QWidget*()> host,
                                                   QObject* parent)
    : QObject(parent), model_(model), host_(std::move(host))
{
    connect(&model_, &ShellModel::changed, this, &CaptureRecoveryPresenter::sync);
    sync();
}

CaptureRecoveryPresenter::~CaptureRecoveryPresenter() { delete sheet_.data(); }

void CaptureRecoveryPresenter::sync()
{
    CaptureRecoveryModel* recovery = model_.showingCaptureRecovery() ? model_.captureRecovery() : nullptr;
    if (sheet_ && recovery == shown_)
        return;
    dismiss();
    if (!recovery)
        return;
    QWidget* window = host_ ? host_() : nullptr;
    auto* sheet = new CaptureRecoveryView(
        *recovery, [this] { model_.setShowingCaptureRecovery(false); }, window);
    holdWhileShown(sheet, model_.workflows().captureRecovery);
    sheet_ = sheet;
    shown_ = recovery;
    sheet->open();
}

void CaptureRecoveryPresenter::dismiss()
{
    shown_ = nullptr;
    if (!sheet_)
        return;
    QDialog* sheet = sheet_;
    sheet_ = nullptr;
    sheet->hide();
    sheet->deleteLater();
}

}  // namespace glimmerpad
