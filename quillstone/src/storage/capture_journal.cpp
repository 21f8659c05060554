/*
 * Records the progress of captures and image imports in the database, from the first ticket to the
 * finished item. A ticket is begun, then prepared with a pending asset, then committed, which
 * creates the item or fills an existing note; an import must also have its source recorded before
 * the commit. Ticket, asset and imported source share one identifier, and that is how each step
 * finds the others' rows. Every change checks the current state and writes within a single write
 * transaction, so a refused step leaves nothing half done.
 */
#include "storage/capture_journal.h"

#include "db/database.h"
#include "db/database_error.h"
#include "store/notebook_store.h"
#include "store/record_mapping.h"
#include "storage/image_storage_error.h"
#include "store/store_error.h"
#include "util/identifiers.h"

namespace quillstone {

namespace {

// readTicket picks columns by their index in this list, so a column moved or inserted here must be
// moved there too. The asset list below and readAsset are tied in the same way.
constexpr std::string_view kTicketColumns =
    "id,itemID,workID,destinationJSON,attachesToNote,status,createdAt,failure,source";
constexpr std::string_view kAssetColumns = "id,sha256,width,height,byteCount,status";

// Being noreturn, it lets callers use an optional directly after the check that calls it.
[[noreturn]] void invalidTransition() { throw StoreError(StoreError::Code::invalidTransition); }

CaptureTicket readTicket(const db::Statement& row) {
    CaptureTicket ticket;
    ticket.id = row.text(0);
    ticket.itemID = row.text(1);
    ticket.workID = row.text(2);
    ticket.destinationJSON = row.optionalText(3);
    ticket.attachesToNote = row.boolean(4);
    const auto status = captureStatusFromRaw(row.text(5));
    // An unknown status is reported with its column name instead of being replaced by a default,
    // which could reopen or close a ticket wrongly.
    if (!status) throw db::DecodingError(QStringLiteral("capture_tickets.status"));
    ticket.status = *status;
    ticket.createdAt = row.date(6);
    ticket.failure = row.optionalText(7);
    const auto source = sourceKindFromRaw(row.text(8));
    if (!source) throw db::DecodingError(QStringLiteral("capture_tickets.source"));
    ticket.source = *source;
    return ticket;
}

ImageAsset readAsset(const db::Statement& row) {
    ImageAsset asset;
    asset.id = row.text(0);
    asset.sha256 = row.text(1);
    asset.width = row.integer(2);
    asset.height = row.integer(3);
    asset.byteCount = row.integer(4);
    const auto status = assetStatusFromText(row.text(5));
    if (!status) throw db::DecodingError(QStringLiteral("image_assets.status"));
    asset.status = *status;
    return asset;
}

void insertTicket(const CaptureTicket& t, db::Transaction& db) {
    db.execute("INSERT INTO capture_tickets (id,itemID,workID,destinationJSON,attachesToNote,status,createdAt,failure,"
               "source) VALUES (?,?,?,?,?,?,?,?,?)",
               t.id, t.itemID, t.workID, t.destinationJSON, t.attachesToNote, rawValue(t.status), t.createdAt,
               t.failure, rawValue(t.source));
}

// Overwrites every column except the identifier. The ticket must therefore have been read in the
// same transaction, or a newer change would be lost.
void updateTicket(const CaptureTicket& t, db::Transaction& db) {
    db.execute("UPDATE capture_tickets SET itemID=?,workID=?,destinationJSON=?,attachesToNote=?,status=?,createdAt=?,"
               "failure=?,source=? WHERE id=?",
               t.itemID, t.workID, t.destinationJSON, t.attachesToNote, rawValue(t.status), t.createdAt, t.failure,
               rawValue(t.source), t.id);
}

void insertAsset(const ImageAsset& a, db::Transaction& db) {
    db.execute("INSERT INTO image_assets (id,sha256,width,height,byteCount,status) VALUES (?,?,?,?,?,?)", a.id,
               a.sha256, a.width, a.height, a.byteCount, assetStatusText(a.status));
}

void updateAsset(const ImageAsset& a, db::Transaction& db) {
    db.execute("UPDATE image_assets SET sha256=?,width=?,height=?,byteCount=?,status=? WHERE id=?", a.sha256,
               a.width, a.height, a.byteCount, assetStatusText(a.status), a.id);
}

// The note item a ticket may attach to: in `workID`, a note without an image,
// not trashed.
bool attachableNote(const std::optional<CaptureItem>& item, const QString& workID) {
    // An absent item gives false, so a fetch result can be passed without a check. Once an image
    // is committed to a note, its source and asset both fail this test, so a note takes one image
    // only.
    return item && item->workID == workID && item->source == SourceKind::note && !item->assetID && !item->isTrashed;
}

// Counts the unfinished tickets that aim at one item. exceptID keeps a ticket from counting itself
// when it may be open too.
std::int64_t openTicketsFor(const QString& itemID, const QString& exceptID, db::Transaction& db) {
    db::Statement s = db.prepare(
        "SELECT COUNT(*) FROM capture_tickets WHERE itemID=? AND id<>? AND status IN ('capturing','prepared')");
    s.bindAll(itemID, exceptID);
    s.step();
    return s.integer(0);
}

}  // namespace

// These texts are stored in the database and also written out in SQL, here and in
// workHasPendingCapture. Changing one means changing those queries and the existing rows.
QString rawValue(CaptureStatus status) {
    switch (status) {
    case CaptureStatus::capturing: return QStringLiteral("capturing");
    case CaptureStatus::prepared: return QStringLiteral("prepared");
    case CaptureStatus::ready: return QStringLiteral("ready");
    case CaptureStatus::cancelled: return QStringLiteral("cancelled");
    case CaptureStatus::failed: return QStringLiteral("failed");
    }
    return {};
}

std::optional<CaptureStatus> captureStatusFromRaw(const QString& text) {
    // Searching through rawValue keeps both directions in agreement. A new status must be added to
    // this list, or its rows will fail to decode.
    for (CaptureStatus s : {CaptureStatus::capturing, CaptureStatus::prepared, CaptureStatus::ready,
                            CaptureStatus::cancelled, CaptureStatus::failed})
        if (rawValue(s) == text) return s;
    return std::nullopt;
}

std::optional<CaptureTicket> CaptureJournal::fetchTicket(const QString& id, db::Transaction& db) {
    db::Statement s = db.prepare("SELECT " + std::string(kTicketColumns) + " FROM capture_tickets WHERE id=?");
    s.bindAll(id);
    if (!s.step()) return std::nullopt;
    return readTicket(s);
}

std::optional<ImageAsset> CaptureJournal::fetchAsset(const QString& id, db::Transaction& db) {
    db::Statement s = db.prepare("SELECT " + std::string(kAssetColumns) + " FROM image_assets WHERE id=?");
    s.bindAll(id);
    if (!s.step()) return std::nullopt;
    return readAsset(s);
}

// The identifier is that of the import's ticket, so an imported image and its source record are
// found with the same key.
std::optional<ImportedSource> CaptureJournal::fetchImportedSource(const QString& id, db::Transaction& db) {
    db::Statement s = db.prepare("SELECT id,sha256,byteCount,type FROM import_sources WHERE id=?");
    s.bindAll(id);
    if (!s.step()) return std::nullopt;
    return ImportedSource{s.text(0), s.text(1), s.integer(2), s.text(3)};
}

// The common start of captures and imports. It checks the target and inserts a ticket in the
// capturing state; no item or asset row is written yet.
CaptureTicket CaptureJournal::beginAsset(const QString& workID, const std::optional<QString>& attachingTo,
                                         SourceKind source, bool overrideDestination,
                                         const std::optional<Destination>& destination) {
    return store_->database().write([&](db::Transaction& db) {
        const std::optional<Work> work = NotebookStore::activeWork(workID, db);
        if (!work) throw StoreError::notFound(workID);
        // An active work is not enough: its project must be active too, and its destination may be
        // needed below. Either failure is reported with the work's identifier.
        const std::optional<Project> project = NotebookStore::activeProject(work->projectID, db);
        if (!project) throw StoreError::notFound(workID);
        if (attachingTo) {
            if (!attachableNote(fetchItem(*attachingTo, db), workID)) invalidTransition();
            // Two open tickets for one note would compete to fill it, and the later commit would
            // be refused.
            if (openTicketsFor(*attachingTo, QString(), db) > 0) invalidTransition();
        }
        CaptureTicket ticket;
        // With an override the given destination counts even when it is none, so the project's is
        // not used. Without one, a capture takes the project's destination and an import gets
        // none. The choice is kept in the ticket, so a later change to the project does not affect
        // this capture.
        if (overrideDestination) {
            if (destination) ticket.destinationJSON = destination->toJson();
        } else if (source == SourceKind::capture) {
            ticket.destinationJSON = project->destinationJSON;
        }
        ticket.id = newIdentifier();
        // The identifier of a new item is fixed now, although its row is inserted only by
        // commitCapture.
        ticket.itemID = attachingTo ? *attachingTo : newIdentifier();
        ticket.workID = workID;
        ticket.attachesToNote = attachingTo.has_value();
        ticket.status = CaptureStatus::capturing;
        ticket.createdAt = nowUtc();
        ticket.source = source;
        insertTicket(ticket, db);
        return ticket;
    });
}

CaptureTicket CaptureJournal::beginCapture(const QString& workID, const std::optional<QString>& attachingTo) {
    return beginAsset(workID, attachingTo, SourceKind::capture, false, std::nullopt);
}

CaptureTicket CaptureJournal::beginManualCapture(const QString& workID, const std::optional<Destination>& destination) {
    std::optional<Destination> manual = destination;
    // A manual policy keeps commitCapture from finalizing the item on its own, whatever policy the
    // caller's destination had.
    if (manual) manual->policy = DeliveryPolicy::manual;
    return beginAsset(workID, std::nullopt, SourceKind::capture, true, manual);
}

CaptureTicket CaptureJournal::beginImport(const QString& workID, const std::optional<QString>& attachingTo) {
    return beginAsset(workID, attachingTo, SourceKind::importedImage, false, std::nullopt);
}

CaptureTicket CaptureJournal::captureTicket(const QString& id) {
    return store_->database().read([&](db::Transaction& db) {
        std::optional<CaptureTicket> ticket = fetchTicket(id, db);
        if (!ticket) throw StoreError::notFound(id);
        return *ticket;
    });
}

std::vector<CaptureTicket> CaptureJournal::captureTickets() {
    return store_->database().read([&](db::Transaction& db) {
        // The rowid settles the order of tickets created at the same time.
        db::Statement s = db.prepare("SELECT " + std::string(kTicketColumns) +
                                     " FROM capture_tickets ORDER BY createdAt, rowid");
        std::vector<CaptureTicket> tickets;
        while (s.step()) tickets.push_back(readTicket(s));
        return tickets;
    });
}

std::vector<ImageAsset> CaptureJournal::assets() {
    return store_->database().read([&](db::Transaction& db) {
        db::Statement s = db.prepare("SELECT " + std::string(kAssetColumns) + " FROM image_assets ORDER BY rowid");
        std::vector<ImageAsset> assets;
        while (s.step()) assets.push_back(readAsset(s));
        return assets;
    });
}

std::optional<ImageAsset> CaptureJournal::asset(const QString& id) {
    return store_->database().read([&](db::Transaction& db) { return fetchAsset(id, db); });
}

void CaptureJournal::prepareCapture(const QString& ticketID, const ImageAsset& asset) {
    store_->database().write([&](db::Transaction& db) {
        std::optional<CaptureTicket> ticket = fetchTicket(ticketID, db);
        if (!ticket || !ticket->isOpen()) invalidTransition();
        // The asset must carry the ticket's own identifier, since commitCapture and the repair
        // look it up by that, and it stays pending until the commit.
        if (asset.id != ticket->id || asset.status != AssetStatus::pending) invalidTransition();
        // Preparing twice with the same asset succeeds without a second row. A difference in any
        // compared field, such as a byte count of 901 instead of 900, is refused rather than
        // overwritten.
        if (const std::optional<ImageAsset> existing = fetchAsset(asset.id, db)) {
            if (*existing != asset) invalidTransition();
        } else {
            insertAsset(asset, db);
        }
        ticket->status = CaptureStatus::prepared;
        updateTicket(*ticket, db);
    });
}

// Turns a prepared ticket into a finished item. The item, asset and ticket change in one
// transaction, so no reader finds an item whose asset is still pending.
CaptureItem CaptureJournal::commitCapture(const QString& ticketID) {
    return store_->database().write([&](db::Transaction& db) {
        std::optional<CaptureTicket> ticket = fetchTicket(ticketID, db);
        if (!ticket) throw StoreError::notFound(ticketID);
        // A repeated commit returns the existing item and changes nothing, so a caller unsure
        // whether the first one went through can call again without adding an item or raising a
        // revision.
        if (ticket->status == CaptureStatus::ready) {
            std::optional<CaptureItem> item = fetchItem(ticket->itemID, db);
            if (!item) invalidTransition();
            return *item;
        }
        if (ticket->status != CaptureStatus::prepared) invalidTransition();
        std::optional<ImageAsset> asset = fetchAsset(ticket->id, db);
        if (!asset || asset->status != AssetStatus::pending) invalidTransition();
        // The work may have been trashed since the ticket was begun, so it is checked again.
        if (!NotebookStore::activeWork(ticket->workID, db)) invalidTransition();
        // An import needs its source recorded by prepareImportedSource first; otherwise the item
        // would exist without a record of what was imported.
        if (ticket->source == SourceKind::importedImage && !fetchImportedSource(ticket->id, db))
            throw StoreError(StoreError::Code::missingImage);

        if (ticket->attachesToNote) {
            std::optional<CaptureItem> item = fetchItem(ticket->itemID, db);
            // The note may have been trashed, moved or given an image since the ticket was begun,
            // so the earlier check cannot be relied on.
            if (!attachableNote(item, ticket->workID)) invalidTransition();
            item->source = ticket->source;
            item->assetID = ticket->id;
            // The new revision voids a review of the former content, because sharing compares the
            // reviewed revision with this one. The note also stops being finalized, as its content
            // has changed.
            item->revision += 1;
            item->isFinalized = false;
            item->destinationJSON = ticket->destinationJSON;
            updateRecord(*item, db);
        } else {
            // New items go to the end. An empty work gives -1 + 1 = 0, and positions 0, 1 and 4
            // give 5. Trashed items count as well, so their positions are not handed out again.
            db::Statement next = db.prepare("SELECT COALESCE(MAX(position), -1) + 1 FROM items WHERE workID = ?");
            next.bindAll(ticket->workID);
            next.step();
            CaptureItem item;
            item.id = ticket->itemID;
            item.workID = ticket->workID;
            item.position = next.integer(0);
            item.source = ticket->source;
            item.assetID = ticket->id;
            item.revision = 1;
            item.destinationJSON = ticket->destinationJSON;
            insertRecord(item, db);
        }
        asset->status = AssetStatus::ready;
        updateAsset(*asset, db);
        ticket->status = CaptureStatus::ready;
        // A finished ticket keeps no failure text from an earlier attempt.
        ticket->failure.reset();
        updateTicket(*ticket, db);
        if (ticket->destinationJSON) {
            const Destination destination = Destination::fromJson(*ticket->destinationJSON);
            // Finalizing works on the stored item, so it has to come after the insert or update
            // above. Other policies leave the item unfinalized.
            if (destination.policy == DeliveryPolicy::immediately) NotebookStore::finalize(ticket->itemID, db);
        }
        // Read again because finalizing may have changed the row; the caller gets what is stored.
        std::optional<CaptureItem> item = fetchItem(ticket->itemID, db);
        if (!item) throw StoreError::notFound(ticket->itemID);
        return *item;
    });
}

void CaptureJournal::abandonUncommittedCapture(const QString& ticketID) {
    store_->database().write([&](db::Transaction& db) {
        std::optional<CaptureTicket> ticket = fetchTicket(ticketID, db);
        // Unlike stopCapture and cancelCapture, this throws for an unknown or closed ticket, so
        // the caller learns that there was nothing to abandon.
        if (!ticket || !ticket->isOpen()) invalidTransition();
        ticket->status = CaptureStatus::cancelled;
        ticket->failure.reset();
        updateTicket(*ticket, db);
    });
}

void CaptureJournal::stopCapture(const QString& ticketID, const std::optional<QString>& failure) {
    store_->database().write([&](db::Transaction& db) {
        std::optional<CaptureTicket> ticket = fetchTicket(ticketID, db);
        // A stop that arrives after the commit, or for an unknown ticket, is ignored, so it cannot
        // undo a finished capture.
        if (!ticket || !ticket->isOpen()) return;
        // A failure text makes the ticket failed, which resumeCaptureForManualRepair accepts;
        // without one it is cancelled. An asset row already recorded stays, and the repair relies
        // on that.
        ticket->status = failure ? CaptureStatus::failed : CaptureStatus::cancelled;
        ticket->failure = failure;
        updateTicket(*ticket, db);
    });
}

// Stores the cause yet marks the ticket cancelled, a pair stopCapture cannot produce because there
// any text means failed.
void CaptureJournal::cancelCapture(const QString& ticketID, const QString& cause) {
    store_->database().write([&](db::Transaction& db) {
        std::optional<CaptureTicket> ticket = fetchTicket(ticketID, db);
        if (!ticket || !ticket->isOpen()) return;
        ticket->status = CaptureStatus::cancelled;
        ticket->failure = cause;
        updateTicket(*ticket, db);
    });
}

void CaptureJournal::setAssetAvailability(const QString& assetID, bool available) {
    store_->database().write([&](db::Transaction& db) {
        std::optional<ImageAsset> asset = fetchAsset(assetID, db);
        // A pending asset is still governed by its ticket and becomes ready only through
        // commitCapture, so it is left alone here.
        if (!asset || asset->status == AssetStatus::pending) return;
        // Only a missing asset is restored. Transfer jobs paused when it went missing stay paused.
        if (available) {
            if (asset->status == AssetStatus::missing) {
                asset->status = AssetStatus::ready;
                updateAsset(*asset, db);
            }
            return;
        }
        if (asset->status == AssetStatus::ready) {
            asset->status = AssetStatus::missing;
            updateAsset(*asset, db);
        }
        // Runs even if the asset was already marked missing, so jobs created since then are paused
        // too. Only the three listed states are touched; jobs in other states keep theirs.
        db.execute("UPDATE transfer_jobs SET state = ? WHERE itemID IN (SELECT id FROM items WHERE assetID = ?) "
                   "AND state IN (?, ?, ?)",
                   rawValue(TransferState::pausedForEdit), asset->id, rawValue(TransferState::preparing),
                   rawValue(TransferState::ready), rawValue(TransferState::needsReview));
    });
}

// Puts an open or failed ticket back to the step its stored data supports, so that prepareCapture
// or commitCapture can go on from there.
CaptureTicket CaptureJournal::resumeCaptureForManualRepair(const QString& ticketID) {
    return store_->database().write([&](db::Transaction& db) {
        std::optional<CaptureTicket> ticket = fetchTicket(ticketID, db);
        if (!ticket || !(ticket->isOpen() || ticket->status == CaptureStatus::failed)) invalidTransition();
        if (!NotebookStore::activeWork(ticket->workID, db)) invalidTransition();
        if (ticket->attachesToNote) {
            if (!attachableNote(fetchItem(ticket->itemID, db), ticket->workID)) invalidTransition();
            // The ticket itself may be open, so it is left out of the count; only a different
            // ticket waiting for the same note blocks the repair.
            if (openTicketsFor(ticket->itemID, ticket->id, db) > 0) throw StoreError(StoreError::Code::pendingCapture);
        }
        std::optional<QString> destinationJSON;
        if (ticket->destinationJSON) {
            Destination destination = Destination::fromJson(*ticket->destinationJSON);
            // A repaired capture must not be delivered unasked, so a policy of immediately is
            // replaced before commitCapture can act on it.
            destination.policy = DeliveryPolicy::manual;
            destinationJSON = destination.toJson();
        }
        // A failed ticket no longer tells how far it got, but prepareCapture inserts the asset row
        // together with the prepared status. A row therefore means the ticket can be committed,
        // and none means it must be prepared again.
        const CaptureStatus status =
            fetchAsset(ticket->id, db) ? CaptureStatus::prepared : CaptureStatus::capturing;
        db.execute("UPDATE capture_tickets SET status=?, failure=NULL, destinationJSON=? WHERE id=?", rawValue(status),
                   destinationJSON, ticket->id);
        std::optional<CaptureTicket> updated = fetchTicket(ticket->id, db);
        if (!updated) throw StoreError::notFound(ticket->id);
        return *updated;
    });
}

std::optional<ImportedSource> CaptureJournal::importedSource(const QString& ticketID) {
    return store_->database().read([&](db::Transaction& db) { return fetchImportedSource(ticketID, db); });
}

std::vector<ImportedSource> CaptureJournal::importedSources() {
    return store_->database().read([&](db::Transaction& db) {
        // The columns are selected in the order of the fields of ImportedSource, which is filled
        // by position.
        db::Statement s = db.prepare("SELECT id,sha256,byteCount,type FROM import_sources ORDER BY rowid");
        std::vector<ImportedSource> sources;
        while (s.step()) sources.push_back(ImportedSource{s.text(0), s.text(1), s.integer(2), s.text(3)});
        return sources;
    });
}

void CaptureJournal::prepareImportedSource(const ImportedSource& source) {
    store_->database().write([&](db::Transaction& db) {
        std::optional<CaptureTicket> ticket = fetchTicket(source.id, db);
        // A ready ticket is accepted as well, so repeating the call after the commit is no error.
        if (!ticket || ticket->source != SourceKind::importedImage ||
            !(ticket->isOpen() || ticket->status == CaptureStatus::ready))
            invalidTransition();
        // The first record stands: the same values again change nothing, and different ones are
        // refused, so the recorded hash of an import cannot be replaced.
        if (const std::optional<ImportedSource> existing = fetchImportedSource(source.id, db)) {
            if (*existing != source) throw ImageStorageError(ImageStorageError::Code::hashMismatch);
            return;
        }
        db.execute("INSERT INTO import_sources (id,sha256,byteCount,type) VALUES (?,?,?,?)", source.id, source.sha256,
                   source.byteCount, source.type);
    });
}

}  // namespace quillstone
