#pragma once

#include "views/common/sheet_factories.h"

#include <QObject>
#include <QWidget>
#include <functional>

namespace glimmerpad {

class NotebookModel;
class OnboardingModel;

// Fills the screen-capture help card the sidebar presents.
void addPermissionHelpSheet(SheetFactories& sheets, OnboardingModel& onboarding);
// Fills the annotation editor of the model's open editing session.
void addAnnotationEditorSheet(SheetFactories& sheets, NotebookModel& model);

// Brings up the library window, whose view presents the capture-recovery
// sheet, each time the model starts asking for that sheet (a capture whose
// image could not be saved, or a capture refused while one waits), so that
// the sheet also appears when only the sidebar was open. `showLibrary`
// shows the window and returns it; sheets the window opened while it was
// still hidden are then centred over it and raised. GUI thread.
class CaptureRecoveryOpener : public QObject {
    Q_OBJECT

public:
    CaptureRecoveryOpener(NotebookModel& model, std::function<QWidget*()> showLibrary, QObject* parent = nullptr);

private:
    void sync();

    NotebookModel& model_;
    std::function<QWidget*()> showLibrary_;
    bool asking_ = false;
};

}  // namespace glimmerpad
