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
//
// Pages are asked for in order (the next page, a refresh of the loaded ones),
// so each search remembers how many matches came before each group of works
// it has read through, for as long as nothing in the library changes. A later
// page starts at the group where its offset falls and counts from there.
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

// Searches whose checkpoints are kept: the one on screen, its background
// refresh and a few before.
constexpr std::size_t kKeptSearchCheckpoints = 4;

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

        // Where this search's matches stand at the groups already counted.
        const db::ContentVersion version = db.contentVersion();
        auto known = std::find_if(searchCheckpoints_.begin(), searchCheckpoints_.end(), [&](const auto& c) {
            return c.projectID == projectID && c.query == q && c.source == sourceText && c.finalized == finalized;
        });
        if (known == searchCheckpoints_.end()) {
            if (searchCheckpoints_.size() >= kKeptSearchCheckpoints) searchCheckpoints_.erase(searchCheckpoints_.begin());
            searchCheckpoints_.push_back({projectID, q, sourceText, finalized, version, {}});
        } else {
            std::rotate(known, known + 1, searchCheckpoints_.end());
        }
        SearchCheckpoints& checkpoints = searchCheckpoints_.back();
        if (checkpoints.version != version) {
            checkpoints.version = version;
            checkpoints.matchesBefore.clear();
        }
        if (checkpoints.matchesBefore.empty()) checkpoints.matchesBefore.push_back(0);

        std::vector<std::size_t> groupStarts;
        for (std::size_t k = 0; k < works.size(); ++k) {
            if (k == 0 || works[k].rank != works[k - 1].rank) groupStarts.push_back(k);
        }
        groupStarts.push_back(works.size());

        // The last group counted whose matches begin at or before the offset.
        std::size_t group = static_cast<std::size_t>(
            std::upper_bound(checkpoints.matchesBefore.begin(), checkpoints.matchesBefore.end(), clampedOffset) -
            checkpoints.matchesBefore.begin() - 1);
        group = std::min(group, groupStarts.size() - 1);

        // An empty query matches every item.
        QStringList page;
        std::int64_t skipped = checkpoints.matchesBefore[group];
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
        for (; group + 1 < groupStarts.size(); ++group) {
            const std::size_t first = groupStarts[group];
            const std::size_t end = groupStarts[group + 1];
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
            if (checkpoints.matchesBefore.size() == group + 1) checkpoints.matchesBefore.push_back(skipped + page.size());
        }

        std::vector<SearchHit> hits;
        hits.reserve(static_cast<std::size_t>(page.size()));
        for (const QString& id : page) {
            db::Statement s = db.prepare(kHitSQL);
            s.bindAll(q, q, id);
            if (!s.step()) continue;
            SearchHit hit;
            hit.item = readItem(s, 0);
            hit.workTitle = boundedName(s.text(15));
            hit.projectID = s.text(16);
            hit.projectName = boundedName(s.text(17));
            hit.ocrText = s.optionalText(18);
            hits.push_back(std::move(hit));
        }
        return hits;
    });
}

}  // namespace quillstone
