#pragma once

#include <QString>
#include <functional>

class QDialog;
class QWidget;

namespace quillstone {
struct CaptureItem;
}

namespace glimmerpad {

class NotebookModel;

// The sheets and shell hooks that the sidebar and library views present but
// other parts of the application build. The shell fills what exists; tests
// fill it with recorders. A sheet factory returns a new QDialog parented to
// `parent` (the view opens it window-modal with open()) and calls `close`
// when the user closes it; the presenting view then writes its binding back.
// A null factory, or one returning null, presents nothing.
struct SheetFactories {
    using Close = std::function<void()>;

    std::function<QDialog*(QWidget* parent, Close close)> permissionHelp;
    std::function<QDialog*(QWidget* parent, const quillstone::CaptureItem& item, Close close)> sharedNoteReview;
    std::function<QDialog*(QWidget* parent, Close close)> handoff;
    // Draft when the model has one, else the queue.
    std::function<QDialog*(QWidget* parent, Close close)> deliveryDraft;
    std::function<QDialog*(QWidget* parent, Close close)> deliveryQueue;
    std::function<QDialog*(QWidget* parent, Close close)> annotationEditor;
    std::function<QDialog*(QWidget* parent, Close close)> imageImport;

    // Capture rows of the library window: the image drag-out of an item,
    // started from `source` once the pointer left the handle's threshold,
    // and the file manager showing the PNG last saved for an item.
    std::function<void(QWidget* source, const QString& itemID)> dragImageOut;
    std::function<void(const QString& itemID)> revealSavedImage;

    // Shell hooks of the work menu and the onboarding switch.
    std::function<void()> openLibrary;
    std::function<void()> openSettings;
    std::function<void()> checkForUpdates;
    std::function<bool()> canCheckForUpdates;
    std::function<QString()> versionLabel;
    std::function<void()> showOnboardingAgain;
    // Whether screen capture can run (the onboarding model's X11 check).
    std::function<bool()> screenCaptureAvailable;
    // The application's onboarding state; true when no onboarding is wired.
    std::function<bool()> onboardingCompleted;
    // The first-use guide shown instead of the quick notes (owned by the root).
    std::function<QWidget*(QWidget* parent)> onboardingView;
    // A note was opened in the sidebar for typing (a row opened, a new note):
    // the panel makes room for its editor as when it is shown for a note.
    std::function<void()> noteOpenedForTyping;
};

}  // namespace glimmerpad
