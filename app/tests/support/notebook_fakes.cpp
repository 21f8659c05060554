/*
 * Builds the fakes for the model and holds the scripted answers of the panel and file chooser.
 * Each controller gets the factory's shared log, and the factory keeps a raw pointer to it while
 * the caller takes ownership. Failure hooks run before the object is made, so one that throws
 * leaves the earlier pointer unchanged.
 */
#include "notebook_fakes.h"

#include "model/notebook/open_library.h"
#include "model/notebook/shell_model.h"

namespace glimmerpad::fakes {

std::unique_ptr<LinearSettingsControlling> FakeControllerFactory::makeLinearSettings(
    const std::shared_ptr<OpenLibrary>& library)
{
    libraryDirectory = library->directory();
    log->append(QStringLiteral("make.linear"));
    auto made = std::make_unique<FakeLinearSettings>(log);
    linearSettings = made.get();
    return made;
}

std::unique_ptr<DeliveryControlling> FakeControllerFactory::makeDelivery(const std::shared_ptr<OpenLibrary>&)
{
    log->append(QStringLiteral("make.delivery"));
    auto made = std::make_unique<FakeDelivery>(log);
    delivery = made.get();
    return made;
}

std::unique_ptr<PinnedImageControlling> FakeControllerFactory::makePins(const std::shared_ptr<OpenLibrary>&)
{
    log->append(QStringLiteral("make.pins"));
    auto made = std::make_unique<FakePins>(log);
    pins = made.get();
    return made;
}

std::unique_ptr<LinearConnectionSource> FakeControllerFactory::makeConnectionSource(const std::shared_ptr<OpenLibrary>&)
{
    // The lambda looks at the factory's fields on each read, so a test can change them after the
    // source is made. It captures `this`, so the factory must outlive the source.
    return std::make_unique<FakeConnectionSource>([this] {
        if (connectionReadFailure)
            connectionReadFailure();
        return enabledConnections;
    });
}

std::unique_ptr<GlobalShortcutsControlling> FakeControllerFactory::makeShortcuts(ShellModel&, const QString& directory)
{
    log->append(QStringLiteral("make.shortcuts"));
    // The log entry is already written here, so a failed attempt shows too; makeScrollCapture runs
    // its hook before logging, and a throw there leaves no entry.
    if (shortcutsFailure)
        shortcutsFailure();
    auto made = std::make_unique<FakeShortcuts>(log, directory);
    shortcuts = made.get();
    return made;
}

std::shared_ptr<ScrollCaptureHandle> FakeControllerFactory::makeScrollCapture(const std::shared_ptr<OpenLibrary>&,
                                                                              ScrollCaptureRequest request)
{
    if (scrollCaptureFailure)
        scrollCaptureFailure();
    log->append(QStringLiteral("scroll.made ") + request.target.id);
    // Moved only after the log line above has read the target's id.
    scrollRequest = std::move(request);
    scrollCapture = std::make_shared<FakeScrollCapture>();
    return scrollCapture;
}

void FakeQuickNotePanel::show(bool focusEditor)
{
    ++shows;
    visible = true;
    // The focus wish goes to the model, also when it is false.
    model_->requestNoteFocus(focusEditor);
}

void FakeFileChooser::chooseToOpen(const OpenRequest& request, std::function<void(const QStringList&)> done)
{
    openRequests.append(request);
    QStringList answer;
    if (!openAnswers.empty()) {
        // Answers are used up in order, one per request; with none left, `done` gets an empty
        // list. It is called before this method returns, so the caller must be ready for that.
        answer = openAnswers.front();
        openAnswers.pop_front();
    }
    done(answer);
}

void FakeFileChooser::chooseToSave(const SaveRequest& request, std::function<void(const std::optional<QString>&)> done)
{
    saveRequests.append(request);
    std::optional<QString> answer;
    if (!saveAnswers.empty()) {
        answer = saveAnswers.front();
        saveAnswers.pop_front();
    }
    done(answer);
}

// Ignores the image and the stop token and returns empty text with the requested languages.
quillstone::OCRRecognition IdleRecognizer::recognize(const QByteArray&, const QStringList& languages, std::stop_token)
{
    return {QString(), languages, 1};
}

}  // namespace glimmerpad::fakes
