#pragma once

#include "views/common/sheet_factories.h"

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

class QWidget;

namespace glimmerpad {

class NotebookModel;
class OnboardingModel;
class WorkflowHandle;

// Fills the sheets of the workflows the sidebar presents: the screen-capture
// help card and the annotation editor of the model's open editing session.
void addWorkflowSheets(SheetFactories& sheets, NotebookModel& model, OnboardingModel& onboarding);

// Presents the capture-recovery sheet while the model asks for it
// (showingCaptureRecovery with an unsaved capture), over the window `host`
// returns (shown by it first). Closing the sheet only hides it; the finished
// recovery closes it. GUI thread.
class CaptureRecoveryPresenter : public QObject {
    Q_OBJECT

public:
    CaptureRecoveryPresenter(NotebookModel& model, std::function<QWidget*()> host, QObject* parent = nullptr);
    ~CaptureRecoveryPresenter() override;

    // The sheet shown now, if any.
    QDialog* sheet() const { return sheet_; }

private:
    void sync();
    void dismiss();

    NotebookModel& model_;
    std::function<QWidget*()> host_;
    QPointer<QDialog> sheet_;
    // The recovery the sheet shows.
    const void* shown_ = nullptr;
};

}  // namespace glimmerpad
