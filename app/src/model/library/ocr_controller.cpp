/*
 * Recognizes the text of library items in the background and publishes their stored rows. start()
 * recovers interrupted work, asks for the engine's languages and begins a loop of passes; a pass
 * surveys the store off the GUI thread, then publishes the rows and may run one candidate. A run
 * hands back no result: its end triggers another survey, which reads what was stored. surveying_
 * keeps surveys to one at a time, and loopGeneration_ lets the callbacks of a stopped loop notice
 * that they are stale.
 */
#include "model/library/ocr_controller.h"

#include "model/common/background_task.h"
#include "recognition/ocr_store.h"
#include "recognition/text_recognizing.h"
#include "sharing/pasteboard.h"
#include "util/document_error.h"
#include "util/error.h"
#include "util/identifiers.h"

#include <QFutureWatcher>
#include <QSet>

namespace glimmerpad {

using namespace quillstone;

namespace {

const QString kRecoveryFailed = QStringLiteral("중단된 글자 인식을 복구하지 못했습니다.");
const QString kEngineUnavailable = QStringLiteral("이 컴퓨터에서 글자 인식을 준비하지 못했습니다.");
const QString kCandidatesFailed = QStringLiteral("이미지 검색을 준비하지 못했습니다.");

// The stored rows of `ids`; an item whose row cannot be read drops out.
QHash<QString, OCRRecord> readRows(OCRStore& store, const QStringList& ids) {
    QHash<QString, OCRRecord> rows;
    for (const QString& itemID : ids) {
        try {
            if (std::optional<OCRRecord> row = store.ocrResult(itemID)) rows.insert(itemID, std::move(*row));
        } catch (...) {
        }
    }
    return rows;
}

}  // namespace

// What one read of the library gave, off the GUI thread.
struct OCRController::Survey {
    QStringList ids;  // the published items whose rows were read
    QHash<QString, OCRRecord> rows;
    bool listingFailed = false;
    // The candidates whose source could be read, in order, with its key.
    QList<std::pair<QString, QString>> sources;
    // Candidates recorded as unreadable by this read.
    QStringList recordedUnreadable;

    // Runs on a background thread and touches only its arguments, not the controller. The rows
    // come first, so they reach the caller even when listing the candidates fails.
    static std::shared_ptr<Survey> read(OCRStore& store, const QStringList& ids, bool listCandidates) {
        auto survey = std::make_shared<Survey>();
        survey->ids = ids;
        survey->rows = readRows(store, ids);
        if (!listCandidates) return survey;
        QStringList candidates;
        try {
            candidates = store.ocrCandidates(kCandidatesPerPass);
        } catch (const std::exception&) {
            survey->listingFailed = true;
            return survey;
        }
        for (const QString& itemID : candidates) {
            try {
                survey->sources.append({itemID, store.ocrSource(itemID).key});
            } catch (...) {
                // A source that cannot be read is recorded as failed, so that it
                // leaves the candidates instead of holding a place in every pass.
                try {
                    if (store.failUnreadableOCR(itemID)) survey->recordedUnreadable.append(itemID);
                } catch (...) {
                }
            }
        }
        return survey;
    }
};

OCRController::OCRController(OCRStore& store, const CaptureStorage& storage, TextRecognizing& recognizer,
                             Clock clock, OCRSceneRenderer render, QObject* parent)
    : QObject(parent),
      store_(store),
      recognizer_(recognizer),
      worker_(std::make_unique<OCRWorker>(store, storage, recognizer, std::move(render))),
      clock_(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); })) {
    // Single shot and armed again only after a pass, so a slow pass delays the next one instead of
    // piling up.
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &OCRController::loopTick);
}

// The tasks hold plain pointers to the store and the recognizer, so each is waited for before the
// members go. survey_ holds just the latest survey, which is enough because the earlier ones have
// finished. stop() comes first, so that a run is already asked to end when the wait begins.
OCRController::~OCRController() {
    stop();
    for (QFuture<std::optional<QStringList>>& query : languageQueries_) query.waitForFinished();
    survey_.waitForFinished();
    worker_.reset();  // waits for a run that is still winding down
}

void OCRController::setInspectedItemID(const std::optional<QString>& itemID) {
    inspectedItemID_ = itemID;
    emit changed();
}

void OCRController::setError(const QString& message) {
    error_ = message;
    emit changed();
}

void OCRController::start() {
    if (started_) return;
    // A recognition already under way is not an interrupted one, so recovery is skipped then.
    if (!operationRunning()) {
        try {
            store_.recoverOCR();
        } catch (const std::exception&) {
            // started_ is still false here, so start() can be called again after a failed
            // recovery.
            setError(kRecoveryFailed);
            return;
        }
    }
    started_ = true;
    // Tags the reply to the query below. If this start() gets 5, a stop() makes it 6 and the next
    // start() 7; the reply tagged 5 is then ignored although started_ is true again.
    const int generation = ++loopGeneration_;
    auto* watcher = new QFutureWatcher<std::optional<QStringList>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation] {
        watcher->deleteLater();
        if (!started_ || generation != loopGeneration_) return;
        const std::optional<QStringList> languages = watcher->result();
        if (!languages) {
            // The loop ends here; it stays started until stop().
            setError(kEngineUnavailable);
            return;
        }
        languages_ = *languages;
        emit changed();
        loopTick();
    });
    TextRecognizing* recognizer = &recognizer_;
    const QFuture<std::optional<QStringList>> query = runOnBackgroundThread([recognizer]() -> std::optional<QStringList> {
        // An engine that throws becomes an empty optional, which ends the loop; an empty list of
        // languages does not.
        try {
            return recognizer->supportedLanguages();
        } catch (...) {
            return std::nullopt;
        }
    });
    // Unfinished queries stay listed, even those of stopped loops, because the destructor has to
    // wait for them.
    languageQueries_.removeIf([](const QFuture<std::optional<QStringList>>& q) { return q.isFinished(); });
    languageQueries_.append(query);
    // The future is set after the handler is connected, so that an early finish is not missed.
    watcher->setFuture(query);
}

// start() makes the first pass at once, the timer the later ones. kPause counts from the end of a
// pass's survey; a run chosen by that pass may still be going.
void OCRController::loopTick() {
    if (!started_) return;
    const int generation = loopGeneration_;
    runPass([this, generation] {
        // A loop stopped (and perhaps started again) meanwhile is not re-armed here.
        if (started_ && generation == loopGeneration_ && !timer_.isActive()) timer_.start(kPause);
    });
}

// Waits for nothing and makes the work in flight stale instead: the new generation keeps a survey
// from choosing a candidate, and the cleared operationID_ silences the run's end handler. A survey
// under way still publishes its rows.
void OCRController::stop() {
    timer_.stop();
    started_ = false;
    ++loopGeneration_;
    operationStop_.request_stop();
    queuedPass_.drop();
    const bool hadOperation = operationID_ || activeItemID_;
    operationID_.reset();
    activeItemID_.reset();
    if (hadOperation) emit changed();
}

// A pass asked for during a survey is queued, and that survey's end handler starts it.
void OCRController::runPass(std::function<void()> done) {
    if (surveying_) {
        queuedPass_.add(std::move(done));
        return;
    }
    survey(true, false, std::move(done));
}

// The active and the inspected item may have no row yet and are added so that their first row is
// found. An item with a row stays followed for as long as the row can be read.
QStringList OCRController::publishedIDs() const {
    QStringList ids = records_.keys();
    if (activeItemID_ && !ids.contains(*activeItemID_)) ids.append(*activeItemID_);
    if (inspectedItemID_ && !ids.contains(*inspectedItemID_)) ids.append(*inspectedItemID_);
    return ids;
}

void OCRController::survey(bool listCandidates, bool runEnded, std::function<void()> done) {
    surveying_ = true;
    const int generation = loopGeneration_;
    // Decided before the read and checked again after it, since a run or a hold may begin in
    // between.
    const bool list = listCandidates && !operationRunning() && !held_;
    auto* watcher = new QFutureWatcher<std::shared_ptr<Survey>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this,
            [this, watcher, generation, list, runEnded, done = std::move(done)] {
                watcher->deleteLater();
                surveying_ = false;
                const std::shared_ptr<Survey> read = watcher->result();
                // Should such an item become a candidate again, its settle time starts over.
                for (const QString& itemID : read->recordedUnreadable) observed_.remove(itemID);
                // Items published meanwhile (an inspection) keep the row read for them.
                for (const QString& itemID : publishedIDs()) {
                    if (read->ids.contains(itemID)) continue;
                    // publishRows() replaces the whole map, so a row left out here would vanish
                    // from it.
                    if (const auto kept = records_.constFind(itemID); kept != records_.constEnd())
                        read->rows.insert(itemID, *kept);
                }
                publishRows(std::move(read->rows), runEnded);
                // A pass of a loop stopped meanwhile starts nothing, nor one
                // that finds a recognition started meanwhile (by the user).
                if (list && !held_ && generation == loopGeneration_ && !operationRunning()) chooseCandidate(*read);
                if (done) done();
                // `done` may have started a survey itself; its handler then takes over the waiting
                // work.
                if (surveying_) return;
                // The end of a run goes before a queued pass, which the handler of that extra
                // survey picks up afterwards.
                if (runEndPending_) {
                    runEndPending_ = false;
                    survey(false, true, {});
                } else if (queuedPass_.waiting()) {
                    survey(true, false, queuedPass_.take());
                }
            });
    OCRStore* store = &store_;
    // publishedIDs() is evaluated here on the GUI thread; the task gets its own copy of the list.
    survey_ = runOnBackgroundThread([store, ids = publishedIDs(), list] { return Survey::read(*store, ids, list); });
    watcher->setFuture(survey_);
}

// Runs an item only when a later pass finds its source key unchanged for at least kSettleTime, so
// an image still being edited is left alone. With a settle time of 2 s, key k1 seen at 0 s and 1 s
// waits, k2 at 2 s restarts the count, and k2 at 4 s runs.
void OCRController::chooseCandidate(const Survey& survey) {
    if (survey.listingFailed) {
        setError(kCandidatesFailed);
        return;
    }
    QSet<QString> listed;
    for (const auto& [itemID, key] : survey.sources) listed.insert(itemID);
    // Items that left the candidates are forgotten, which keeps the map small and makes them wait
    // anew if they return.
    observed_.removeIf([&](const QHash<QString, Sighting>::iterator& entry) { return !listed.contains(entry.key()); });

    for (const auto& [itemID, key] : survey.sources) {
        const auto now = clock_();
        const auto seen = observed_.constFind(itemID);
        if (seen != observed_.constEnd() && seen->key == key) {
            if (now - seen->time >= kSettleTime) {
                // The first settled item in list order wins, one for each pass; the later ones
                // keep their sightings for the next.
                run(itemID);
                return;
            }
            continue;
        }
        observed_.insert(itemID, Sighting{key, now});
    }
}

// Reads on the calling thread, unlike survey(), so that the caller can rely on records_ right
// afterwards.
void OCRController::refresh(bool runEnded) {
    publishRows(readRows(store_, publishedIDs()), runEnded);
}

void OCRController::publishRows(QHash<QString, OCRRecord> next, bool runEnded) {
    const bool rowsChanged = next != records_;
    if (rowsChanged) {
        records_ = std::move(next);
        emit changed();
    }
    // The end of a run is reported even when no row differs; if both hold, didChange() is still
    // sent once.
    if (rowsChanged || runEnded) emit didChange();
}

void OCRController::run(const QString& itemID) {
    if (operationRunning()) return;
    // A new identifier for each run: if one is stopped and another started, the first one's end
    // handler finds a different identifier and leaves the new run's state alone.
    const QString operationID = newIdentifier();
    activeItemID_ = itemID;
    operationID_ = operationID;
    // A stop request cannot be withdrawn, so a used source would stop the new run at once.
    operationStop_ = std::stop_source();
    auto* watcher = new QFutureWatcher<void>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, operationID] {
        watcher->deleteLater();
        if (operationID_ != operationID) return;  // stopped or superseded meanwhile
        operationID_.reset();
        activeItemID_.reset();
        emit changed();
        // The rows are read again off the GUI thread, after a read under way.
        if (surveying_) {
            // The read under way may have passed this item before the run stored its result, so
            // another read follows it.
            runEndPending_ = true;
        } else {
            survey(false, true, {});
        }
    });
    watcher->setFuture(worker_->process(itemID, operationStop_.get_token()));
    emit changed();
}

// The item is set as inspected first, so that refresh() reads its row too. A stored row of
// whatever state, a failed one included, is just shown; running it again takes retry().
void OCRController::inspect(const QString& itemID) {
    setInspectedItemID(itemID);
    refresh(false);
    if (records_.contains(itemID)) return;
    if (!operationRunning()) run(itemID);
}

void OCRController::retry(const QString& itemID) {
    if (operationRunning()) return;
    try {
        store_.resetOCR(itemID);
    } catch (const std::exception& failure) {
        setError(errorDescription(failure));
        return;
    }
    // Needs no signal of its own, because run() sends changed().
    error_.reset();
    run(itemID);
    // Read after run(), when activeItemID_ already makes the item one of the published ones.
    refresh(false);
}

// The cancellation is stored before the worker is told to stop; if storing fails, the run goes on.
// operationID_ stays set, unlike in stop(), so the run's end handler still clears the state and
// reads the rows once more.
void OCRController::cancel(const QString& itemID) {
    if (activeItemID_ != itemID) return;
    try {
        store_.cancelOCR(itemID);
    } catch (const std::exception& failure) {
        setError(errorDescription(failure));
        return;
    }
    operationStop_.request_stop();
    refresh(false);
}

void OCRController::copy(const QString& itemID, const QString& generationID, Pasteboard& pasteboard) {
    QString text;
    try {
        // Read from the store for the given generation, not taken from records_; if this throws,
        // the clipboard is not touched.
        text = store_.validatedOCRText(itemID, generationID);
    } catch (const std::exception& failure) {
        setError(errorDescription(failure));
        return;
    }
    // One plain-text item replaces the clipboard's content in one write; a
    // refused write leaves the earlier content in place.
    PasteboardItem item;
    item.set(QStringLiteral("text/plain"), text.toUtf8());
    if (pasteboard.write(item)) {
        error_.reset();
        emit changed();
    } else {
        setError(DocumentError(DocumentError::Code::writingFailed).description());
    }
}

}  // namespace glimmerpad
