/*
 * Records what the model asks of its surroundings and answers from public fields that a test sets.
 * The four library controllers share one event log, handed on by FakeControllerFactory, so their
 * entries stand in the order they happened, destruction included. The factory gives ownership to
 * its caller and keeps raw pointers, through which a test reaches a controller to change its
 * answers. The panel, composition, file chooser, frontmost application and workflow fakes write no
 * log; they keep counts, states or argument lists instead.
 */
#pragma once

// Fakes of the notebook model's seams, shared by the model and shell tests.
// Every fake writes what is done to it into one event log, so a test can check
// the order of stops, closes and creations across controllers.

#include "capture/scroll_frame_capturing.h"
#include "model/common/file_chooser.h"
#include "model/notebook/frontmost_application.h"
#include "model/notebook/library_controller_factory.h"
#include "model/notebook/note_input_committing.h"
#include "model/notebook/quick_note_panel_controlling.h"
#include "model/notebook/workflow_handles.h"
#include "recognition/text_recognizing.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace glimmerpad::fakes {

using EventLog = std::shared_ptr<QStringList>;

// Copies of the returned pointer share one list, so what a fake appends is visible to the test
// that holds another copy.
inline EventLog makeLog() { return std::make_shared<QStringList>(); }

// Logs its destruction, which lets a test place the release of the settings among the other
// controllers' stops and closes.
class FakeLinearSettings : public LinearSettingsControlling {
public:
    explicit FakeLinearSettings(EventLog log) : log_(std::move(log)) {}
    ~FakeLinearSettings() override { log_->append(QStringLiteral("linear.destroyed")); }
    bool isBusy() const override { return busy; }
    bool busy = false;

private:
    EventLog log_;
};

// Only start() and stop() change state here, through `started`. The busy and review answers are
// plain fields that stay as the test set them, whatever is called. Destruction does not log a
// stop, so a missing "delivery.stop" before "delivery.destroyed" means that stop() was not called.
class FakeDelivery : public DeliveryControlling {
public:
    explicit FakeDelivery(EventLog log) : log_(std::move(log)) {}
    ~FakeDelivery() override { log_->append(QStringLiteral("delivery.destroyed")); }
    void start() override { started = true; log_->append(QStringLiteral("delivery.start")); }
    void stop() override { started = false; log_->append(QStringLiteral("delivery.stop")); }
    bool isStarted() const override { return started; }
    void refresh() override { log_->append(QStringLiteral("delivery.refresh")); }
    void connectionRestored(const QString& id) override { log_->append(QStringLiteral("delivery.restored ") + id); }
    bool hasChangeReview() const override { return changeReview; }
    bool isChangeReviewBusy() const override { return changeReviewBusy; }
    bool hasResolution() const override { return resolution; }
    bool isResolutionBusy() const override { return resolutionBusy; }
    bool isProcessing() const override { return processing; }

    bool started = false;
    bool processing = false;
    bool changeReview = false;
    bool changeReviewBusy = false;
    bool resolution = false;
    bool resolutionBusy = false;

private:
    EventLog log_;
};

// Pinning does not look for duplicates: pinning "a" twice lists it twice, and one close("a")
// removes both. closeAll() writes a single entry however many items were pinned, and the flag
// given to pinItem() is dropped.
class FakePins : public PinnedImageControlling {
public:
    explicit FakePins(EventLog log) : log_(std::move(log)) {}
    ~FakePins() override { log_->append(QStringLiteral("pins.destroyed")); }
    void pinItem(const QString& id, bool) override { pinned.append(id); log_->append(QStringLiteral("pins.pin ") + id); }
    void close(const QString& id) override { pinned.removeAll(id); log_->append(QStringLiteral("pins.close ") + id); }
    void closeAll() override { pinned.clear(); log_->append(QStringLiteral("pins.closeAll")); }
    void invalidate(const QString& id) override { log_->append(QStringLiteral("pins.invalidate ") + id); }
    void refresh() override { log_->append(QStringLiteral("pins.refresh")); }
    QStringList pinnedItemIDs() const override { return pinned; }
    QStringList pinned;

private:
    EventLog log_;
};

// Keeps assignments in hashes without looking for conflicts, so two projects may hold the same
// slot. Setting a slot or key is not logged; a test reads it back from the fields.
class FakeShortcuts : public GlobalShortcutsControlling {
public:
    FakeShortcuts(EventLog log, QString folder) : directory(std::move(folder)), log_(std::move(log)) {}
    ~FakeShortcuts() override { log_->append(QStringLiteral("shortcuts.destroyed")); }
    // A project without an assignment gives 0, the value QHash makes for a missing int.
    int slot(const QString& projectID) const override { return projectSlots.value(projectID); }
    QString key(ShortcutCommand command) const override {
        // Falls back to the command's default until setGlobal() or the test stores a key, so an
        // untouched fake answers with the defaults.
        return keys.value(command, shortcutCommandDefaultKey(command));
    }
    std::optional<QString> failureMessage() const override { return failure; }
    void setProject(const QString& projectID, int slot) override { projectSlots[projectID] = slot; }
    void setGlobal(ShortcutCommand command, const QString& key) override { keys[command] = key; }
    void retryFailed() override { log_->append(QStringLiteral("shortcuts.retry")); }
    void invalidate() override { log_->append(QStringLiteral("shortcuts.invalidate")); }

    QString directory;
    QHash<QString, int> projectSlots;
    QHash<ShortcutCommand, QString> keys;
    std::optional<QString> failure;

private:
    EventLog log_;
};

// Runs the given function on each call instead of storing a list, so later changes show and an
// exception from it reaches the caller.
class FakeConnectionSource : public LinearConnectionSource {
public:
    explicit FakeConnectionSource(std::function<QStringList()> read) : read_(std::move(read)) {}
    QStringList enabledConnectionIDs() override { return read_(); }

private:
    std::function<QStringList()> read_;
};

// Declared early because the factory holds a shared pointer to it, while the class itself is
// defined further down.
class FakeScrollCapture;

// Makes the fakes above and keeps a pointer to the latest of each kind (null
// once it is destroyed is not tracked: read them only while the model lives).
class FakeControllerFactory : public LibraryControllerFactory {
public:
    // Without an argument the factory makes its own log, reachable through `log`. Inside the
    // initializer the parameter hides the member of the same name, so it is the parameter that is
    // moved.
    explicit FakeControllerFactory(EventLog log = makeLog()) : log(std::move(log)) {}

    std::unique_ptr<LinearSettingsControlling> makeLinearSettings(const std::shared_ptr<OpenLibrary>& library) override;
    std::unique_ptr<DeliveryControlling> makeDelivery(const std::shared_ptr<OpenLibrary>& library) override;
    std::unique_ptr<PinnedImageControlling> makePins(const std::shared_ptr<OpenLibrary>& library) override;
    std::unique_ptr<LinearConnectionSource> makeConnectionSource(const std::shared_ptr<OpenLibrary>& library) override;
    std::unique_ptr<GlobalShortcutsControlling> makeShortcuts(ShellModel& model, const QString& directory) override;
    std::shared_ptr<ScrollCaptureHandle> makeScrollCapture(const std::shared_ptr<OpenLibrary>& library,
                                                           ScrollCaptureRequest request) override;

    EventLog log;
    // The folder of the library the last controllers were made for.
    QString libraryDirectory;
    // Not owned: the unique pointer returned by the make method decides how long each lives. A
    // second make call overwrites the pointer with the newer fake.
    FakeLinearSettings* linearSettings = nullptr;
    FakeDelivery* delivery = nullptr;
    FakePins* pins = nullptr;
    FakeShortcuts* shortcuts = nullptr;
    // The enabled connection identifiers every source reads; a set error is
    // thrown instead.
    QStringList enabledConnections;
    // Called before the identifiers are returned. The function has to throw by itself; if it
    // returns normally, the read goes on and gives `enabledConnections`.
    std::function<void()> connectionReadFailure;
    // Thrown by makeShortcuts when set.
    std::function<void()> shortcutsFailure;
    // The last scrolling-capture panel made and the request it was made for;
    // makeScrollCapture throws `scrollCaptureFailure` when set.
    std::shared_ptr<FakeScrollCapture> scrollCapture;
    // Empty until the first scrolling capture is made; a call that fails leaves the previous
    // request here.
    std::optional<ScrollCaptureRequest> scrollRequest;
    std::function<void()> scrollCaptureFailure;
};

// Counts show() and showAgain() apart, so a test can tell a fresh opening from a return. Only
// show() passes a focus request to the model, which is held by pointer and must outlive the panel.
class FakeQuickNotePanel : public QuickNotePanelControlling {
public:
    explicit FakeQuickNotePanel(ShellModel& model) : model_(&model) {}
    void show(bool focusEditor) override;
    void hide() override { visible = false; }
    // Shown again as it was; takes the focus as `focusedAgain` says.
    bool showAgain() override {
        ++showsAgain;
        visible = true;
        return focusedAgain;
    }
    bool isVisible() const override { return visible; }
    bool visible = false;
    int shows = 0;
    int showsAgain = 0;
    bool focusedAgain = false;

private:
    ShellModel* model_;
};

// Counts the model's requests for the composition, and runs `onCommit` (once
// set, once) at its next draft write: where the text composed would come in.
class FakeInputCommit : public NoteInputCommitting {
public:
    void commitComposition() override { ++commits; }
    void draftsDue() override {
        ++writes;
        if (onCommit) {
            // Taken out and cleared before it runs, so a callback that leads to another
            // draftsDue() does not run itself again. The explicit null is needed because a
            // moved-from std::function has no specified content.
            auto once = std::move(onCommit);
            onCommit = nullptr;
            once();
        }
    }
    std::function<void()> onCommit;
    int commits = 0;
    int writes = 0;
};

// A test queues the answers before the model asks; each request is recorded, also when no answer
// is left. For saving, a queued nullopt and an empty queue give the caller the same result.
class FakeFileChooser : public FileChooser {
public:
    void chooseToOpen(const OpenRequest& request, std::function<void(const QStringList&)> done) override;
    void chooseToSave(const SaveRequest& request, std::function<void(const std::optional<QString>&)> done) override;
    std::deque<QStringList> openAnswers;
    std::deque<std::optional<QString>> saveAnswers;
    QList<OpenRequest> openRequests;
    QList<SaveRequest> saveRequests;
};

class FakeFrontmostApplication : public FrontmostApplication {
public:
    std::optional<Handle> current() override { return front; }
    bool isThisProcess(const Handle& handle) const override { return handle.processID == ownProcessID; }
    // The activated application also becomes the front one, so a following current() returns it as
    // a real switch would.
    void activate(const Handle& handle) override { activated.push_back(handle); front = handle; }
    std::optional<Handle> front;
    // A handle counts as this process only when its processID equals this value: with the default,
    // 1 matches and 2 does not.
    qint64 ownProcessID = 1;
    std::vector<Handle> activated;
};

// An open workflow window; `busy` answers isBusy().
class FakeWorkflow : public WorkflowHandle {
public:
    bool isBusy() const override { return busy; }
    bool busy = false;
};

// Keeps the argument of each call in order: show(true) followed by show(false) leaves `shown` as
// {true, false}. Closing changes no other field, so `busy` and `pendingFrame` stay as the test set
// them.
class FakeScrollCapture : public ScrollCaptureHandle {
public:
    bool isBusy() const override { return busy; }
    bool hasPendingFrame() const override { return pendingFrame; }
    void show(bool present) override { shown.push_back(present); }
    void close(bool viewOriginals) override { closed.push_back(viewOriginals); }
    bool busy = false;
    bool pendingFrame = false;
    std::vector<bool> shown;
    std::vector<bool> closed;
};

// A recogniser that reads nothing; the model tests never start recognition.
class IdleRecognizer : public quillstone::TextRecognizing {
public:
    // A fixed list; recognize() does not check the languages it is given against it.
    QStringList supportedLanguages() override { return {QStringLiteral("ko-KR"), QStringLiteral("en-US")}; }
    quillstone::OCRRecognition recognize(const QByteArray&, const QStringList&, std::stop_token) override;
};

}  // namespace glimmerpad::fakes
