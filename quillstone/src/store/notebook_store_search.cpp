// Library search: a substring test on folded texts.
//
// The result is that of one statement filtering items by their folded note,
// their work's folded title or their ready recognised text, ordered by
// newest work, position and identifier, with LIMIT and OFFSET. Recognised
// texts are long, so the text tests must stop once the page is full, which
// that statement cannot do: it sorts every matching item first. So the works
// that pass the filters are listed first, newest first, with their title test
// (there are few of them). Their items are then read work by work in that
// order, each in position order with its text tests in the same statement,
// until the page is full. Works created at the same moment are read together,
// their items merged by position and identifier, exactly as the single
// statement orders them. Everything runs in one read transaction, so the page
// is the one the single statement would give.
#include "store/notebook_store.h"

#include "store/record_mapping.h"
#include "util/text.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

namespace quillstone {

namespace {

QString trimmedQuery(const QString& text) {
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && text.at(start).isSpace()) ++start;
    while (end > start && text.at(end - 1).isSpace()) --end;
    return text.mid(start, end - start);
}

// contains_text() keeps "%" and "_" literal: a query is never a pattern. Works of
// one rank were created at the same moment.
constexpr std::string_view kWorksSQL =
    "SELECT w.id, ?1 = '' OR contains_text(w.searchTitle, ?1), dense_rank() OVER (ORDER BY w.createdAt DESC)\n"
    "FROM works w JOIN projects p ON p.id=w.projectID\n"
    "WHERE (?2 IS NULL OR w.projectID = ?2) AND w.isTrashed = 0\n"
    "AND NOT EXISTS (SELECT 1 FROM project_trash t WHERE t.projectID=p.id)\n"
    "ORDER BY 3";

// The items of one work that match. The OR stops at the first test that
// holds: the title (known per work), the note, then the recognised text.
constexpr std::string_view kWorkItemsSQL =
    "SELECT i.id FROM items i\n"
    "WHERE i.workID = ?1 AND i.isTrashed = 0 AND (?2 IS NULL OR i.source=?2) AND (?3 IS NULL OR i.isFinalized=?3)\n"
    "AND (?4 OR contains_text(i.searchText, ?5)\n"
    "OR EXISTS (SELECT 1 FROM ocr_results o WHERE o.itemID=i.id AND o.state='ready' AND contains_text(o.searchText, ?5)))\n"
    "ORDER BY i.position, i.id";

// The same for works created at the same moment (JSON arrays of works, and of
// those whose title matches).
constexpr std::string_view kTiedWorksItemsSQL =
    "SELECT i.id FROM items i\n"
    "WHERE i.workID IN (SELECT value FROM json_each(?1)) AND i.isTrashed = 0\n"
    "AND (?2 IS NULL OR i.source=?2) AND (?3 IS NULL OR i.isFinalized=?3)\n"
    "AND (i.workID IN (SELECT value FROM json_each(?4)) OR contains_text(i.searchText, ?5)\n"
    "OR EXISTS (SELECT 1 FROM ocr_results o WHERE o.itemID=i.id AND o.state='ready' AND contains_text(o.searchText, ?5)))\n"
    "ORDER BY i.position, i.id";

QString jsonArray(const QStringList& values) {
    QJsonArray array;
    for (const QString& value : values) array.append(value);
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

constexpr std::string_view kHitSQL =
    "SELECT i.*, w.title AS workTitle, p.id AS projectID, p.name AS projectName,\n"
    "CASE WHEN ? != '' AND contains_text(o.searchText, ?) THEN substr(o.text,1,500) ELSE NULL END AS ocrText\n"
    "FROM items i JOIN works w ON w.id = i.workID JOIN projects p ON p.id=w.projectID\n"
    "LEFT JOIN ocr_results o ON o.itemID=i.id AND o.state='ready'\n"
    "WHERE i.id=?";

}  // namespace

std::vector<SearchHit> NotebookStore::searchItems(const std::optional<QString>& projectID, const QString& query,
                                                  std::optional<SourceKind> source, std::optional<bool> finalized,
                                                  std::int64_t limit, std::int64_t offset) {
    const QString q = searchable(trimmedQuery(withoutLoneSurrogates(query)));
    if (q.isEmpty() && !source && !finalized) return {};
    const std::int64_t clampedLimit = std::clamp<std::int64_t>(limit, 1, 500);
    const std::int64_t clampedOffset = std::max<std::int64_t>(offset, 0);
    std::optional<QString> sourceText;
    if (source) sourceText = rawValue(*source);

    return database_->read([&](db::Transaction& db) {
        struct ListedWork {
            QString id;
            bool titleMatches = false;
            std::int64_t rank = 0;
        };
        std::vector<ListedWork> works;
        {
            db::Statement s = db.prepare(kWorksSQL);
            s.bindAll(q, projectID);
            while (s.step()) works.push_back({s.text(0), s.boolean(1), s.integer(2)});
        }

        // An empty query matches every item.
        QStringList page;
        std::int64_t skipped = 0;
        // Steps one statement of matching items; false once the page is full.
        const auto take = [&](db::Statement& s) {
            while (s.step()) {
                if (skipped < clampedOffset) {
                    ++skipped;
                    continue;
                }
                page << s.text(0);
                if (page.size() >= clampedLimit) return false;
            }
            return true;
        };
        for (std::size_t first = 0; first < works.size();) {
            std::size_t end = first + 1;
            while (end < works.size() && works[end].rank == works[first].rank) ++end;
            bool more = true;
            if (end == first + 1) {
                db::Statement s = db.prepare(kWorkItemsSQL);
                s.bindAll(works[first].id, sourceText, finalized, works[first].titleMatches, q);
                more = take(s);
            } else {
                QStringList tied;
                QStringList titled;
                for (std::size_t k = first; k < end; ++k) {
                    tied << works[k].id;
                    if (works[k].titleMatches) titled << works[k].id;
                }
                db::Statement s = db.prepare(kTiedWorksItemsSQL);
                s.bindAll(jsonArray(tied), sourceText, finalized, jsonArray(titled), q);
                more = take(s);
            }
            if (!more) break;
            first = end;
        }

        std::vector<SearchHit> hits;
        hits.reserve(static_cast<std::size_t>(page.size()));
        for (const QString& id : page) {
            db::Statement s = db.prepare(kHitSQL);
            s.bindAll(q, q, id);
            if (!s.step()) continue;
            SearchHit hit;
            hit.item = readItem(s, 0);
            hit.workTitle = s.text(15);
            hit.projectID = s.text(16);
            hit.projectName = s.text(17);
            hit.ocrText = s.optionalText(18);
            hits.push_back(std::move(hit));
        }
        return hits;
    });
}

}  // namespace quillstone
