// Library search: a substring test on folded texts.
//
// The result is that of one statement filtering items by their folded note,
// their work's folded title or their ready recognised text, ordered by
// newest work, position and identifier, with LIMIT and OFFSET. Recognised
// texts are long, so testing every item for every page would read the whole
// recognition table. Instead the items that pass the filters are listed in
// result order first, and the text tests run one candidate after the other in
// that order (note, then title, then recognised text, stopping at the first
// that matches) until the page is full. Everything runs in one read
// transaction, so the page is the one the single statement would give.
#include "store/notebook_store.h"

#include "store/record_mapping.h"
#include "util/text.h"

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

// instr() keeps "%" and "_" literal: a query is never a pattern.
constexpr std::string_view kCandidatesSQL =
    "SELECT i.id\n"
    "FROM items i JOIN works w ON w.id = i.workID JOIN projects p ON p.id=w.projectID\n"
    "WHERE (? IS NULL OR w.projectID = ?) AND w.isTrashed = 0 AND i.isTrashed = 0\n"
    "AND NOT EXISTS (SELECT 1 FROM project_trash t WHERE t.projectID=p.id)\n"
    "AND (? IS NULL OR i.source=?) AND (? IS NULL OR i.isFinalized=?)\n"
    "ORDER BY w.createdAt DESC, i.position, i.id";

// The OR in a WHERE clause stops at the first test that holds.
constexpr std::string_view kMatchSQL =
    "SELECT 1 FROM items i JOIN works w ON w.id = i.workID WHERE i.id=?\n"
    "AND (instr(i.searchText, ?) > 0 OR instr(w.searchTitle, ?) > 0\n"
    "OR EXISTS (SELECT 1 FROM ocr_results o WHERE o.itemID=i.id AND o.state='ready' AND instr(o.searchText, ?) > 0))";

constexpr std::string_view kHitSQL =
    "SELECT i.*, w.title AS workTitle, p.id AS projectID, p.name AS projectName,\n"
    "CASE WHEN ? != '' AND instr(o.searchText, ?) > 0 THEN substr(o.text,1,500) ELSE NULL END AS ocrText\n"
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
        QStringList candidates;
        {
            db::Statement s = db.prepare(kCandidatesSQL);
            s.bindAll(projectID, projectID, sourceText, sourceText, finalized, finalized);
            while (s.step()) candidates << s.text(0);
        }

        // An empty query matches every candidate.
        QStringList page;
        std::int64_t skipped = 0;
        for (const QString& id : candidates) {
            if (!q.isEmpty()) {
                db::Statement s = db.prepare(kMatchSQL);
                s.bindAll(id, q, q, q);
                if (!s.step()) continue;
            }
            if (skipped < clampedOffset) {
                ++skipped;
                continue;
            }
            page << id;
            if (page.size() >= clampedLimit) break;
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
