/*
 * Keeps the recognition row of each item and moves it through its states. beginOCR opens a
 * recognizing row for a source read earlier; finishOCR, failOCR or cancelOCR then settles it,
 * while resetOCR, interruptOCR and recoverOCR delete rows so that ocrCandidates can list the item
 * again. Two values tie a result to its origin: generationID names the run and sourceKey the image
 * with its annotations. Each operation makes its checks and its write in one transaction, so
 * nothing can change between them.
 */
#include "recognition/ocr_store.h"

#include "annotation/annotation_error.h"
#include "annotation/annotation_store.h"
#include "db/database.h"
#include "db/database_error.h"
#include "storage/capture_journal.h"
#include "store/notebook_store.h"
#include "util/document_error.h"
#include "util/identifiers.h"
#include "util/sha256.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

namespace quillstone {

namespace {

// insertRecord binds its values in this order, and fetchRecord spells the same order and reads by
// index. A column added or moved here must change in both.
constexpr const char* kColumns =
    "itemID, sourceKey, generationID, state, text, searchText, languagesJSON, engineRevision, errorCode";

std::optional<OCRRecord> fetchRecord(const QString& itemID, db::Transaction& db) {
    db::Statement s = db.prepare(
        "SELECT itemID, sourceKey, generationID, state, text, searchText, languagesJSON, engineRevision, errorCode "
        "FROM ocr_results WHERE itemID=?");
    s.bindAll(itemID);
    if (!s.step()) return std::nullopt;
    OCRRecord record;
    record.itemID = s.text(0);
    record.sourceKey = s.text(1);
    record.generationID = s.text(2);
    const std::optional<OCRState> state = ocrStateFromRaw(s.text(3));
    // An unknown state name is an error, not a missing row; treating it as missing would let
    // beginOCR insert a second row for the item.
    if (!state) throw db::DecodingError(QStringLiteral("ocr_results.state"));
    record.state = *state;
    record.text = s.text(4);
    record.searchText = s.text(5);
    record.languagesJSON = s.text(6);
    record.engineRevision = s.integer(7);
    record.errorCode = s.optionalText(8);
    return record;
}

void insertRecord(const OCRRecord& r, db::Transaction& db) {
    db.execute(std::string("INSERT INTO ocr_results (") + kColumns + ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
               r.itemID, r.sourceKey, r.generationID, rawValue(r.state), r.text, r.searchText, r.languagesJSON,
               r.engineRevision, r.errorCode);
}

// Every new row gets a fresh generation, even one that is inserted already failed or cancelled.
OCRRecord newRecord(const QString& itemID, const QString& sourceKey, OCRState state,
                    std::optional<QString> errorCode = std::nullopt) {
    return OCRRecord{itemID, sourceKey, newIdentifier(), state, QString(), QString(), QStringLiteral("[]"), 0,
                     std::move(errorCode)};
}

// The state alone is not enough: after a reset and a new beginOCR the row is recognizing again,
// but for another generation, and a late result of the first run must not land in it.
bool isRunningRow(const std::optional<OCRRecord>& row, const OCRRecord& run) {
    return row && row->generationID == run.generationID && row->state == OCRState::recognizing;
}

}  // namespace

QString rawValue(OCRState state) {
    switch (state) {
    case OCRState::recognizing: return QStringLiteral("recognizing");
    case OCRState::ready: return QStringLiteral("ready");
    case OCRState::failed: return QStringLiteral("failed");
    case OCRState::cancelled: return QStringLiteral("cancelled");
    }
    return {};
}

// Searches through rawValue so that the names are spelled in one place. A new state must be added
// to this list as well, or its stored rows fail to decode.
std::optional<OCRState> ocrStateFromRaw(const QString& text) {
    for (OCRState state : {OCRState::recognizing, OCRState::ready, OCRState::failed, OCRState::cancelled})
        if (rawValue(state) == text) return state;
    return std::nullopt;
}

// The digest is stored in rows and compared later, so changing the order of these parts, or the
// JSON the scene produces, makes every existing row count as stale.
QString OCRSource::keyOf(const AnnotationScene& scene, const ImageAsset& asset) {
    Sha256 hash;
    hash.update(scene.toJson());
    hash.update(asset.id.toUtf8());
    hash.update(QByteArrayLiteral(":"));
    hash.update(asset.sha256.toUtf8());
    return hash.finishHex();
}

OCRStore::OCRStore(NotebookStore& store) : store_(&store) {}

OCRSource OCRStore::readOCRSource(const QString& itemID, db::Transaction& db) {
    const std::optional<CaptureItem> item = NotebookStore::activeItem(itemID, db);
    if (!item || item->isTrashed) throw StoreError(StoreError::Code::missingImage);
    const std::optional<Work> work = NotebookStore::activeWork(item->workID, db);
    if (!work || work->isTrashed || !item->assetID) throw StoreError(StoreError::Code::missingImage);
    std::optional<ImageAsset> asset = CaptureJournal::fetchAsset(*item->assetID, db);
    if (!asset || asset->status != AssetStatus::ready) throw StoreError(StoreError::Code::missingImage);

    OCRSource source;
    source.itemID = itemID;
    const std::optional<AnnotationDocument> saved = fetchAnnotations(itemID, db);
    // An item without saved annotations gets a blank scene of the image's size, so it still has a
    // well-defined key.
    source.scene = saved ? saved->scene() : AnnotationScene(asset->width, asset->height);
    source.scene.validate();
    if (source.scene.hasRedaction() != item->hasRedaction) throw AnnotationError(AnnotationError::Code::invalidScene);
    // The asset is moved only after its width and height were used above, and the key is computed
    // from source.asset because the local one has been moved from.
    source.asset = std::move(*asset);
    source.key = OCRSource::keyOf(source.scene, source.asset);
    return source;
}

OCRSource OCRStore::ocrSource(const QString& itemID) const {
    return store_->database().read([&](db::Transaction& db) { return readOCRSource(itemID, db); });
}

std::optional<OCRRecord> OCRStore::ocrResult(const QString& itemID) const {
    return store_->database().read([&](db::Transaction& db) -> std::optional<OCRRecord> {
        std::optional<OCRRecord> row = fetchRecord(itemID, db);
        if (!row) return std::nullopt;
        // The current key is computed in the same transaction that fetched the row, so both
        // describe one state of the library.
        if (row->sourceKey != readOCRSource(itemID, db).key) return std::nullopt;
        return row;
    });
}

QStringList OCRStore::ocrCandidates(std::int64_t limit) const {
    // The cached limit is compared after clamping, so requests for 0 and 1, or for 500 and 900,
    // share a listing.
    const std::int64_t clamped = std::clamp<std::int64_t>(limit, 1, 500);
    return store_->database().read([&](db::Transaction& db) {
        const db::ContentVersion version = db.contentVersion();
        if (lastCandidates_ && lastCandidates_->version == version && lastCandidates_->limit == clamped)
            return lastCandidates_->ids;
        // The left join with "o.itemID IS NULL" keeps items that have no row at all. The source
        // key plays no part: a row made from an older source still excludes its item until it is
        // deleted.
        db::Statement s = db.prepare(
            "SELECT i.id FROM items i JOIN works w ON w.id=i.workID JOIN image_assets a ON a.id=i.assetID\n"
            "LEFT JOIN ocr_results o ON o.itemID=i.id\n"
            "WHERE i.isTrashed=0 AND w.isTrashed=0 AND a.status='ready' AND o.itemID IS NULL\n"
            "AND NOT EXISTS (SELECT 1 FROM project_trash t WHERE t.projectID=w.projectID)\n"
            "ORDER BY w.createdAt DESC,i.position LIMIT ?");
        s.bindAll(clamped);
        QStringList ids;
        while (s.step()) ids.append(s.text(0));
        // The version was read in this same transaction, so it belongs to exactly these ids.
        lastCandidates_ = CandidateListing{version, clamped, ids};
        return ids;
    });
}

OCRRecord OCRStore::beginOCR(const OCRSource& source) const {
    return store_->database().write([&](db::Transaction& db) {
        // The caller read the source in an earlier transaction, so it is read again here; a change
        // in between would file the result under the wrong image or annotations.
        if (readOCRSource(source.itemID, db).key != source.key) throw StoreError(StoreError::Code::staleRevision);
        // Check and insert share one write transaction, so of two calls for the same item the
        // second finds the row of the first and throws.
        if (fetchRecord(source.itemID, db)) throw StoreError(StoreError::Code::invalidTransition);
        OCRRecord record = newRecord(source.itemID, source.key, OCRState::recognizing);
        insertRecord(record, db);
        return record;
    });
}

void OCRStore::finishOCR(const OCRRecord& record, const OCRRecognition& recognition) const {
    // The limit counts UTF-8 bytes, not characters: 1,000,000 characters of three bytes each make
    // 3,000,000 and are refused, while exactly 2,097,152 bytes pass. This and the conversions
    // below need no database, so they are done before the write transaction opens.
    if (recognition.text.toUtf8().size() > kMaxTextBytes)
        throw DocumentError(DocumentError::Code::tooLarge);
    QJsonArray languages;
    for (const QString& language : recognition.languages) languages.append(language);
    const QString languagesJSON = QString::fromUtf8(QJsonDocument(languages).toJson(QJsonDocument::Compact));
    const QString searchText = NotebookStore::searchable(recognition.text);
    store_->database().write([&](db::Transaction& db) {
        // Fails when the row was cancelled, deleted or replaced while recognition ran. Both checks
        // come before the update, so a stale result leaves the row as it is.
        if (!isRunningRow(fetchRecord(record.itemID, db), record)) throw StoreError(StoreError::Code::staleRevision);
        if (readOCRSource(record.itemID, db).key != record.sourceKey)
            throw StoreError(StoreError::Code::staleRevision);
        // generationID and sourceKey stay untouched, so the caller can pass the run's generation
        // on to validatedOCRText.
        db.execute(
            "UPDATE ocr_results SET state=?, text=?, searchText=?, languagesJSON=?, engineRevision=?, errorCode=NULL "
            "WHERE itemID=?",
            rawValue(OCRState::ready), recognition.text, searchText, languagesJSON, recognition.engineRevision,
            record.itemID);
    });
}

void OCRStore::failOCR(const OCRRecord& record, bool cancelled) const {
    store_->database().write([&](db::Transaction& db) {
        // A late failure is dropped silently so that it cannot overwrite a cancelled row or a
        // newer run. The source is not read here, so a run can be marked failed even when its
        // source no longer reads.
        if (!isRunningRow(fetchRecord(record.itemID, db), record)) return;
        db.execute("UPDATE ocr_results SET state=?, errorCode=?, text='', searchText='' WHERE itemID=?",
                   rawValue(cancelled ? OCRState::cancelled : OCRState::failed),
                   QString::fromLatin1(cancelled ? OCRRecord::cancelledCode : OCRRecord::recognitionFailed),
                   record.itemID);
    });
}

void OCRStore::resetOCR(const QString& itemID) const {
    store_->database().write([&](db::Transaction& db) { db.execute("DELETE FROM ocr_results WHERE itemID=?", itemID); });
}

void OCRStore::cancelOCR(const QString& itemID) const {
    store_->database().write([&](db::Transaction& db) {
        if (const std::optional<OCRRecord> row = fetchRecord(itemID, db)) {
            // Settled rows keep their state and text. For a running one the state change is also
            // what makes a later finishOCR throw staleRevision.
            if (row->state != OCRState::recognizing) return;
            db.execute("UPDATE ocr_results SET state=?, errorCode=?, text='', searchText='' WHERE itemID=?",
                       rawValue(OCRState::cancelled), QString::fromLatin1(OCRRecord::cancelledCode), itemID);
            return;
        }
        // The inserted row needs the current key, so a source that cannot be read throws here and
        // nothing is inserted.
        const OCRSource source = readOCRSource(itemID, db);
        insertRecord(newRecord(itemID, source.key, OCRState::cancelled, QString::fromLatin1(OCRRecord::cancelledCode)),
                     db);
    });
}

void OCRStore::interruptOCR(const OCRRecord& record) const {
    store_->database().write([&](db::Transaction& db) {
        // Deleting instead of marking cancelled lets the item be listed again. The generation and
        // state conditions leave a newer run or a settled row alone.
        db.execute("DELETE FROM ocr_results WHERE itemID=? AND generationID=? AND state=?", record.itemID,
                   record.generationID, rawValue(OCRState::recognizing));
    });
}

// Matches the recognizing rows of all runs, including one in progress, whose finishOCR would then
// throw staleRevision. It therefore belongs before the first beginOCR of a session.
void OCRStore::recoverOCR() const {
    store_->database().write(
        [&](db::Transaction& db) { db.execute("DELETE FROM ocr_results WHERE state=?", rawValue(OCRState::recognizing)); });
}

QString OCRStore::validatedOCRText(const QString& itemID, const QString& generationID) const {
    return store_->database().read([&](db::Transaction& db) {
        const std::optional<OCRRecord> row = fetchRecord(itemID, db);
        // Without a row the source is not read at all, and the test below dereferences row only
        // when current is true.
        const bool current = row && row->sourceKey == readOCRSource(itemID, db).key;
        if (!current || row->state != OCRState::ready || row->generationID != generationID)
            throw StoreError(StoreError::Code::staleRevision);
        return row->text;
    });
}

bool OCRStore::failUnreadableOCR(const QString& itemID) const {
    return store_->database().write([&](db::Transaction& db) {
        // Stands outside the try block, so a row with an undecodable state raises its error to the
        // caller instead of being counted as an unreadable source.
        if (fetchRecord(itemID, db)) return false;
        // The first matching handler decides: those that return leave the item without a row,
        // those with an empty body fall through to the insert. The general handler has to stay
        // last, or it would take the cases meant for the others.
        try {
            readOCRSource(itemID, db);
            return false;  // readable now: an ordinary candidate
        } catch (const StoreError&) {
            return false;
        } catch (const db::DecodingError&) {
            // A stored row that cannot be read stays unreadable.
        } catch (const db::DatabaseError&) {
            return false;
        } catch (const std::exception&) {
            // Undecodable or invalid annotations, or any other lasting fault.
        }
        // Any row excludes the item from ocrCandidates, so this one is enough to let the listing
        // move on to the items behind it.
        insertRecord(newRecord(itemID, QString(), OCRState::failed, QString::fromLatin1(OCRRecord::sourceUnreadable)),
                     db);
        return true;
    });
}

}  // namespace quillstone
