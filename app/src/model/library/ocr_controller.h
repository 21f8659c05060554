#pragma once

#include "model/common/queued_pass.h"
#include "recognition/ocr_record.h"
#include "recognition/ocr_worker.h"

#include <QFuture>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace quillstone {
class CaptureStorage;
class OCRStore;
class Pasteboard;
class TextRecognizing;
}  // namespace quillstone

namespace glimmerpad {

// Schedules text recognition for one open library on the GUI thread. A
// polling loop lists the items still to recognise, waits until an item's
// source has stayed the same for a short settle time, and hands one item at a
// time to the recognition worker. It publishes the rows of the items being
// recognised or inspected, the engine's languages and a last error text, and
// offers the operations of the recognised-text view.
//
// `changed()` announces a change of any published property; `didChange()`
// tells the owner that recognition results may have changed: it fires when a
// published row changed or a recognition ended, never on idle passes.
class OCRController : public QObject {
    Q_OBJECT

public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    static constexpr std::int64_t kCandidatesPerPass = 100;
    static constexpr std::chrono::milliseconds kSettleTime{750};
    static constexpr std::chrono::milliseconds kPause{500};

    // `clock` measures the settle time; it must be monotonic (by default the
    // steady clock), so that a wall clock set back cannot hold recognition up.
    // `render` replaces the annotation renderer in tests.
    OCRController(quillstone::OCRStore& store, const quillstone::CaptureStorage& storage,
                  quillstone::TextRecognizing& recognizer, Clock clock = {}, quillstone::OCRSceneRenderer render = {},
                  QObject* parent = nullptr);
    ~OCRController() override;

    // The current rows of the items being recognised or inspected.
    const QHash<QString, quillstone::OCRRecord>& records() const { return records_; }
    const std::optional<QString>& activeItemID() const { return activeItemID_; }
    const QStringList& languages() const { return languages_; }
    const std::optional<QString>& error() const { return error_; }
    const std::optional<QString>& inspectedItemID() const { return inspectedItemID_; }
    // The view clears it when its sheet closes.
    void setInspectedItemID(const std::optional<QString>& itemID);

    // True from start() until stop(), also after the loop ended by itself
    // because the engine could not report its languages.
    bool isStarted() const { return started_; }

    // Starts the polling loop unless it is started.
    void start();
    // While held, passes start no recognition of their own (a recognition
    // under way ends normally; inspect and retry still run): a scrolling
    // capture holds it so that each frame costs the same. Released, the loop
    // goes on with every item it left.
    void setHeld(bool held) { held_ = held; }
    bool isHeld() const { return held_; }
    // Stops the loop and the running recognition.
    void stop();
    // Re-reads the published rows.
    void refresh() { refresh(false); }
    // Opens the item for the recognised-text sheet and recognises it at once
    // when it has no current row and nothing else is being recognised.
    void inspect(const QString& itemID);
    // Deletes the item's row and recognises it at once (not while another
    // recognition runs).
    void retry(const QString& itemID);
    // Cancels the running recognition of the item.
    void cancel(const QString& itemID);
    // Puts the text of the item's ready row of that generation on the
    // clipboard as plain text.
    void copy(const QString& itemID, const QString& generationID, quillstone::Pasteboard& pasteboard);

    // One pass of the loop: refresh, then (when nothing runs) list the
    // candidates and start the first whose source has settled. The library
    // is read on a background thread (the GUI thread never waits for a write
    // under way there); what was read is applied on the GUI thread, and
    // `done` is called then. A pass asked for while the library is read runs
    // after that read (a second one meanwhile only calls `done`). The loop
    // runs a pass 0.5 s after the previous one ended.
    void runPass(std::function<void()> done = {});

signals:
    void changed();
    void didChange();

private:
    struct Sighting {
        QString key;
        std::chrono::steady_clock::time_point time;
    };

    struct Survey;

    void refresh(bool runEnded);
    QStringList publishedIDs() const;
    void publishRows(QHash<QString, quillstone::OCRRecord> next, bool runEnded);
    // Reads the published rows, and the candidates with their sources when
    // `listCandidates`, off the GUI thread, then applies them.
    void survey(bool listCandidates, bool runEnded, std::function<void()> done);
    void chooseCandidate(const Survey& survey);
    void run(const QString& itemID);
    void setError(const QString& message);
    void loopTick();
    bool operationRunning() const { return operationID_.has_value(); }

    quillstone::OCRStore& store_;
    quillstone::TextRecognizing& recognizer_;
    std::unique_ptr<quillstone::OCRWorker> worker_;
    Clock clock_;

    QHash<QString, quillstone::OCRRecord> records_;
    std::optional<QString> activeItemID_;
    QStringList languages_;
    std::optional<QString> error_;
    std::optional<QString> inspectedItemID_;

    bool started_ = false;
    bool held_ = false;
    int loopGeneration_ = 0;
    QTimer timer_;
    std::optional<QString> operationID_;
    std::stop_source operationStop_;
    QHash<QString, Sighting> observed_;
    // The library read running for a pass or the end of a run (one at a
    // time, so that an older read never overwrites a newer one); the
    // destructor waits for it, since it reads the store.
    QFuture<std::shared_ptr<Survey>> survey_;
    bool surveying_ = false;
    // A run ended while a read was under way: its rows are read again after.
    bool runEndPending_ = false;
    // A pass asked for while a read was under way runs after it.
    QueuedPass queuedPass_;
    // Language queries still running; the destructor waits for them, since
    // they call the recogniser.
    QList<QFuture<std::optional<QStringList>>> languageQueries_;
};

}  // namespace glimmerpad
