// Library search: a substring test on folded texts.
#include "store/notebook_store.h"

#include "store/record_mapping.h"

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
constexpr std::string_view kSearchSQL =
    "SELECT i.*, w.title AS workTitle, p.id AS projectID, p.name AS projectName,\n"
    "CASE WHEN ? != '' AND instr(o.searchText, ?) > 0 THEN substr(o.text,1,500) ELSE NULL END AS ocrText\n"
    "FROM items i JOIN works w ON w.id = i.workID JOIN projects p ON p.id=w.projectID\n"
    "LEFT JOIN ocr_results o ON o.itemID=i.id AND o.state='ready'\n"
    "WHERE (? IS NULL OR w.projectID = ?) AND w.isTrashed = 0 AND i.isTrashed = 0\n"
    "AND NOT EXISTS (SELECT 1 FROM project_trash t WHERE t.projectID=p.id)\n"
    "AND (? IS NULL OR i.source=?) AND (? IS NULL OR i.isFinalized=?)\n"
    "AND (? = '' OR instr(i.searchText, ?) > 0 OR instr(w.searchTitle, ?) > 0 OR instr(o.searchText, ?) > 0)\n"
    "ORDER BY w.createdAt DESC, i.position, i.id LIMIT ? OFFSET ?";

}  // namespace

std::vector<SearchHit> NotebookStore::searchItems(const std::optional<QString>& projectID, const QString& query,
                                                  std::optional<SourceKind> source, std::optional<bool> finalized,
                                                  std::int64_t limit, std::int64_t offset) {
    const QString q = searchable(trimmedQuery(query));
    if (q.isEmpty() && !source && !finalized) return {};
    const std::int64_t clampedLimit = std::clamp<std::int64_t>(limit, 1, 500);
    const std::int64_t clampedOffset = std::max<std::int64_t>(offset, 0);
    std::optional<QString> sourceText;
    if (source) sourceText = rawValue(*source);

    return database_->read([&](db::Transaction& db) {
        db::Statement s = db.prepare(kSearchSQL);
        s.bindAll(q, q, projectID, projectID, sourceText, sourceText, finalized, finalized, q, q, q, q, clampedLimit,
                  clampedOffset);
        std::vector<SearchHit> hits;
        while (s.step()) {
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
