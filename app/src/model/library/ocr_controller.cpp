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

}  // namespace

OCRController::OCRController(OCRStore& store, const CaptureStorage& storage, TextRecognizing& recognizer,
                             Clock clock, OCRSceneRenderer render, QObject* parent)
    : QObject(parent),
      store_(store),
      recognizer_(recognizer),
      worker_(std::make_unique<OCRWorker>(store, storage, recognizer, std::move(render))),
      clock_(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); })) {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &OCRController::loopTick);
}

OCRController::~OCRController() {
    stop();
    for (QFuture<std::optional<QStringList>>& query : languageQueries_) query.waitForFinished();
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
    if (!operationRunning()) {
        try {
            store_.recoverOCR();
        } catch (const std::exception&) {
            setError(kRecoveryFailed);
            return;
        }
    }
    started_ = true;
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
        try {
            return recognizer->supportedLanguages();
        } catch (...) {
            return std::nullopt;
        }
    });
    languageQueries_.removeIf([](const QFuture<std::optional<QStringList>>& q) { return q.isFinished(); });
    languageQueries_.append(query);
    watcher->setFuture(query);
}

void OCRController::loopTick() {
    if (!started_) return;
    runPass();
    if (started_) timer_.start(kPause);
}

void OCRController::stop() {
    timer_.stop();
    started_ = false;
    ++loopGeneration_;
    operationStop_.request_stop();
    const bool hadOperation = operationID_ || activeItemID_;
    operationID_.reset();
    activeItemID_.reset();
    if (hadOperation) emit changed();
}

void OCRController::runPass() {
    refresh(false);
    if (operationRunning()) return;
    QStringList candidates;
    try {
        candidates = store_.ocrCandidates(kCandidatesPerPass);
    } catch (const std::exception&) {
        setError(kCandidatesFailed);
        return;
    }
    const QSet<QString> listed(candidates.begin(), candidates.end());
    observed_.removeIf([&](const QHash<QString, Sighting>::iterator& entry) { return !listed.contains(entry.key()); });

    for (const QString& itemID : candidates) {
        QString key;
        try {
            key = store_.ocrSource(itemID).key;
        } catch (...) {
            // A source that cannot be read is recorded as failed, so that it
            // leaves the candidates instead of holding a place in every pass.
            try {
                if (store_.failUnreadableOCR(itemID)) observed_.remove(itemID);
            } catch (...) {
            }
            continue;
        }
        const auto now = clock_();
        const auto seen = observed_.constFind(itemID);
        if (seen != observed_.constEnd() && seen->key == key) {
            if (now - seen->time >= kSettleTime) {
                run(itemID);
                return;
            }
            continue;
        }
        observed_.insert(itemID, Sighting{key, now});
    }
}

void OCRController::refresh(bool runEnded) {
    QStringList ids = records_.keys();
    if (activeItemID_ && !ids.contains(*activeItemID_)) ids.append(*activeItemID_);
    if (inspectedItemID_ && !ids.contains(*inspectedItemID_)) ids.append(*inspectedItemID_);
    QHash<QString, OCRRecord> next;
    for (const QString& itemID : ids) {
        try {
            if (std::optional<OCRRecord> row = store_.ocrResult(itemID)) next.insert(itemID, std::move(*row));
        } catch (...) {
            // An item whose row cannot be read drops out.
        }
    }
    const bool rowsChanged = next != records_;
    if (rowsChanged) {
        records_ = std::move(next);
        emit changed();
    }
    if (rowsChanged || runEnded) emit didChange();
}

void OCRController::run(const QString& itemID) {
    if (operationRunning()) return;
    const QString operationID = newIdentifier();
    activeItemID_ = itemID;
    operationID_ = operationID;
    operationStop_ = std::stop_source();
    auto* watcher = new QFutureWatcher<void>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, operationID] {
        watcher->deleteLater();
        if (operationID_ != operationID) return;  // stopped or superseded meanwhile
        operationID_.reset();
        activeItemID_.reset();
        emit changed();
        refresh(true);
    });
    watcher->setFuture(worker_->process(itemID, operationStop_.get_token()));
    emit changed();
}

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
    error_.reset();
    run(itemID);
    refresh(false);
}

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
