/*
 * Drives the shell model through launch and shutdown in a fixed order and passes on its answer to
 * a quit request.
 */
#include "shell/glimmerpad_delegate.h"

#include "model/update/app_update_model.h"
#include "model/notebook/shell_model.h"

#include <QPointer>
#include <QTimer>

namespace glimmerpad {

GlimmerpadDelegate::GlimmerpadDelegate(ShellModel& model, AppUpdateModel* updates, QStringList arguments,
                                       std::function<void()> registerOnFirstLaunch)
    : model_(model),
      updates_(updates),
      arguments_(std::move(arguments)),
      registerOnFirstLaunch_(std::move(registerOnFirstLaunch)) {}

bool GlimmerpadDelegate::isQa() const { return arguments_.contains(QStringLiteral("--qa")); }

void GlimmerpadDelegate::applicationDidFinishLaunching() {
    if (updates_) updates_->start();
    model_.enableShortcuts();
    model_.runAutomaticPreviewCleanup();
    // A --qa run has updates, shortcuts and preview cleanup by now, but gets no delivery, OCR,
    // sidebar or first-launch request.
    if (isQa()) return;
    model_.startDelivery();
    model_.startOCR();
    model_.showQuickNote();
    if (registerOnFirstLaunch_) {
        QPointer<ShellModel> alive(&model_);
        auto request = registerOnFirstLaunch_;
        // The zero timer puts the request off until the event loop runs, after this method has
        // returned. It uses a copy of the function, so it does not depend on this delegate.
        QTimer::singleShot(0, &model_, [alive, request] {
            if (alive) request();
        });
    }
}

bool GlimmerpadDelegate::applicationShouldHandleReopen(bool hasVisibleWindows) {
    if (!hasVisibleWindows) model_.showQuickNote();
    return false;
}

bool GlimmerpadDelegate::applicationShouldTerminate() { return model_.prepareToQuit(); }

void GlimmerpadDelegate::applicationWillTerminate() {
    // After a --qa run the delivery and OCR stops are called without a matching start, so the
    // model has to accept that.
    model_.disableShortcuts();
    model_.stopDelivery();
    model_.stopOCR();
    model_.closePins();
}

}  // namespace glimmerpad
