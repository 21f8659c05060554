/*
 * Words the notice about capture images a recovery could not restore, and settles which project is
 * selected when a library opens. For the notice, ids from the recovery's three lists are merged,
 * looked up in the store until one can be named, and reported with the total. Selection relies on
 * ensureProject having run: with no stored selection and no project, storedOrFirstSelection
 * returns nothing.
 */
#include "model/notebook/library_opening.h"

#include "db/database.h"
#include "storage/capture_journal.h"
#include "store/notebook_store.h"
#include "util/text.h"

#include <QStringList>

namespace glimmerpad::library_opening {

bool lostImages(const quillstone::CaptureRecovery& recovery)
{
    return !recovery.missing.empty() || !recovery.failed.empty() || !recovery.missingImportedSources.empty();
}

namespace {

// "‘<work>’ 작업의 N번 캡처" for the capture of `ticketID` (its identifier is
// also its image's), or nothing when no item or work of it is left to name.
std::optional<QString> captureName(quillstone::NotebookStore& store, const QString& ticketID)
{
    // A throw while reading the ticket, item or work becomes "no name", so the caller moves on to
    // the next id and still has a message to show.
    try {
        const quillstone::CaptureTicket ticket = quillstone::CaptureJournal(store).captureTicket(ticketID);
        const quillstone::CaptureItem item = store.item(ticket.itemID);
        const std::optional<quillstone::Work> work = store.database().read(
            [&](quillstone::db::Transaction& db) { return quillstone::NotebookStore::activeWork(item.workID, db); });
        // Positions count from zero, so position 0 reads "1번 캡처".
        const QString capture = QStringLiteral("%1번 캡처").arg(item.position + 1);
        if (!work)
            return capture;
        return QStringLiteral("‘%1’ 작업의 ").arg(quillstone::isolatedName(quillstone::boundedName(work->title))) +
               capture;
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace

QString lostImagesText(quillstone::NotebookStore& store, const quillstone::CaptureRecovery& recovery)
{
    // An id found in several lists counts once: missing {a, b} with failed {b} gives 2.
    QStringList tickets;
    for (const auto* list : {&recovery.missing, &recovery.failed, &recovery.missingImportedSources})
        for (const QString& id : *list)
            if (!tickets.contains(id))
                tickets.append(id);
    std::optional<QString> named;
    for (const QString& id : tickets)
        if ((named = captureName(store, id)))
            break;
    QString lost;
    // The total includes the named capture: if only the second of two ids can be named, the text
    // gives that name and "2개".
    if (named && tickets.size() == 1)
        lost = QStringLiteral("%1 이미지가 없거나 손상되었습니다.").arg(*named);
    else if (named)
        lost = QStringLiteral("%1 등 이미지 %2개가 없거나 손상되었습니다.").arg(*named, QString::number(tickets.size()));
    else
        lost = QStringLiteral("캡처 이미지 %1개가 없거나 손상되었습니다.").arg(tickets.size());
    return lost + QStringLiteral(" 메모와 기존 파일은 보존되어 있습니다. 보관함 창의 ‘전달 ▾’ 메뉴에서 "
                                 "‘보관함 파일 점검·복구…’를 열어 확인해 주세요.");
}

void ensureProject(quillstone::NotebookStore& store)
{
    if (store.projects().empty())
        store.createProject(kPersonalProjectName);
}

std::optional<quillstone::Selection> storedOrFirstSelection(quillstone::NotebookStore& store)
{
    if (auto stored = store.selection())
        return stored;
    const std::vector<quillstone::Project> projects = store.projects();
    if (projects.empty())
        return std::nullopt;
    return store.selectProject(projects.front().id, std::nullopt, false);
}

}  // namespace glimmerpad::library_opening
