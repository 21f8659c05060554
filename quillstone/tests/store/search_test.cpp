// Library search.
#include "store_test_support.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>

using namespace quillstone;
using namespace storetest;

class Search : public StoreFixture {
protected:
    // Writes a recognition row straight into the table, so a test can choose its state freely.
    // searchText has to be folded by the same function the search uses for queries, because
    // matches are made on it while excerpts are cut from text.
    void recognised(const QString& itemID, const QString& text, const QString& state = QStringLiteral("ready")) {
        exec(store,
             "INSERT INTO ocr_results (itemID, sourceKey, generationID, state, text, searchText, languagesJSON, "
             "engineRevision) VALUES (?, 'k', 'g', ?, ?, ?, '[]', 1)",
             itemID, state, text, NotebookStore::searchable(text));
    }

    // Runs a search and keeps only the ids, in result order. The query comes first here, whereas
    // searchItems takes the project first. An empty optional means that filter is off, so
    // finalized has three settings: true, false and either.
    QStringList find(const QString& query, std::optional<QString> projectID = std::nullopt,
                     std::optional<SourceKind> source = std::nullopt, std::optional<bool> finalized = std::nullopt,
                     std::int64_t limit = 200, std::int64_t offset = 0) {
        QStringList ids;
        for (const SearchHit& hit : store.searchItems(projectID, query, source, finalized, limit, offset))
            ids << hit.id();
        return ids;
    }
};

TEST_F(Search, MatchesFoldedNotesTitlesAndReadyRecognisedText) {
    const auto [project, work] = library();
    store.renameWork(work.id, "Résumé draft");
    const QString cafe = store.addItem(work.id, SourceKind::note, "un café noir", std::nullopt).id;
    const QString hangul = store.addItem(work.id, SourceKind::note, QStringLiteral("\uD55C\uAE00 메모"), std::nullopt).id;
    const QString percent = store.addItem(work.id, SourceKind::note, "100% done_ok", std::nullopt).id;
    const QString plain = store.addItem(work.id, SourceKind::note, "100 percent doneXok", std::nullopt).id;
    // The note shares no word with the invoice query, so a hit can come only from the recognised
    // text. The next capture has the same word in a row that is not ready and must stay out.
    const QString byText = capture(work.id, "nothing here").id;
    recognised(byText, "Invoice TOTAL");
    const QString notReady = capture(work.id, "other").id;
    recognised(notReady, "invoice pending", "recognizing");
    const QStringList everything = {cafe, hangul, percent, plain, byText, notReady};

    struct Case {
        QString query;
        QStringList expected;
    };
    // Percent signs and underscores are ordinary characters. As LIKE wildcards, "e_o" would also
    // find "doneXok", and "0% d" would also find "100 percent doneXok". A match on the work's
    // title returns each item of that work in position order, whatever its note says. "pending"
    // finds nothing because it occurs only in the recognised text that is not ready.
    const std::vector<Case> cases = {
        {"CAFE", {cafe}},
        {QStringLiteral("Cafe\u0301"), {cafe}},
        {QStringLiteral("\u1112\u1161\u11AB"), {hangul}},  // decomposed jamo find the syllable
        {"%", {percent}},
        {"_", {percent}},
        {"0% d", {percent}},
        {"e_o", {percent}},
        {"  invoice\n", {byText}},
        {"resume", everything},  // the work's title
        {"pending", {}},
        {"zzz", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(find(c.query), c.expected) << c.query.toStdString();
}

TEST_F(Search, ExcerptOnlyWhenTheRecognisedTextMatched) {
    const auto [project, work] = library();
    const QString item = capture(work.id, "alpha").id;
    QString longText = QStringLiteral("alpha ");
    // Each turn adds three code points but four UTF-16 units, so the text has 606 code points and
    // must be cut. The first 500 are "alpha " plus 164 whole turns and two more characters, which
    // makes 665 UTF-16 units.
    for (int i = 0; i < 200; ++i) longText += QString::fromUtf8("\U0001F600가나");
    recognised(item, longText);

    // Both the note and the recognised text contain the word; the excerpt is still given, because
    // it depends only on whether the recognised text matched.
    std::vector<SearchHit> hits = store.searchItems(std::nullopt, "ALPHA", std::nullopt, std::nullopt, 10, 0);
    ASSERT_EQ(hits.size(), 1u);
    // 500 code points, not UTF-16 units.
    EXPECT_EQ(hits[0].ocrText->toUcs4().size(), 500);
    EXPECT_TRUE(longText.startsWith(*hits[0].ocrText));
    EXPECT_EQ(hits[0].workTitle, work.title);
    EXPECT_EQ(hits[0].projectID, project.id);
    EXPECT_EQ(hits[0].projectName, project.name);
    EXPECT_EQ(hits[0].item, store.item(item));

    // Now the word is in the note alone, so the hit comes without an excerpt.
    store.updateNote(item, "beta");
    hits = store.searchItems(std::nullopt, "beta", std::nullopt, std::nullopt, 10, 0);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_FALSE(hits[0].ocrText.has_value());
    // With a blank query nothing has matched any text, so the capture listed by the filter has no
    // excerpt either.
    hits = store.searchItems(std::nullopt, "", SourceKind::capture, std::nullopt, 10, 0);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_FALSE(hits[0].ocrText.has_value());
}

// Of the five items with this word, one is trashed itself and one sits in a trashed work. That
// leaves three: a note and a finalised capture in the first project, and a note in the second.
TEST_F(Search, ScopeAndFiltersAndTrash) {
    const auto [p1, w1] = library("one");
    const auto [p2, w2] = library("two");
    const QString noteItem = store.addItem(w1.id, SourceKind::note, "word", std::nullopt).id;
    const QString captureItem = capture(w1.id, "word").id;
    store.finalize(captureItem);
    const QString otherProject = store.addItem(w2.id, SourceKind::note, "word", std::nullopt).id;
    const QString trashedItem = store.addItem(w1.id, SourceKind::note, "word", std::nullopt).id;
    store.trashItem(trashedItem);
    const Work trashedWork = store.createWork(p1.id, "gone");
    store.addItem(trashedWork.id, SourceKind::note, "word", std::nullopt);
    store.trashWork(trashedWork.id);

    EXPECT_EQ(find("word").size(), 3);
    EXPECT_EQ(find("word", p1.id), QStringList({noteItem, captureItem}));
    EXPECT_EQ(find("word", std::nullopt, SourceKind::capture), QStringList({captureItem}));
    EXPECT_EQ(find("word", std::nullopt, std::nullopt, true), QStringList({captureItem}));
    // Passing false is not the same as passing nothing: it keeps the unfinalised items only.
    EXPECT_EQ(find("word", p1.id, std::nullopt, false), QStringList({noteItem}));
    // A blank query is allowed once a filter is set and then lists whatever passes it, here the
    // two active notes from both projects.
    EXPECT_EQ(find("", std::nullopt, SourceKind::note).size(), 2);

    // Naming a trashed project explicitly does not bring its items back.
    store.trashProject(p2.id);
    EXPECT_TRUE(find("word", p2.id).isEmpty());
    EXPECT_FALSE(find("word").contains(otherProject));
}

TEST_F(Search, BlankQueryWithoutFiltersDoesNotTouchTheDatabase) {
    const auto [project, work] = library();
    store.addItem(work.id, SourceKind::note, "x", std::nullopt);
    exec(store, "DROP TABLE ocr_results");  // any statement would now fail
    EXPECT_TRUE(find(" \n\t ").isEmpty());
    // The control for the line above: a real query does reach the dropped table and throws, so the
    // empty result before it came without a statement.
    EXPECT_THROW(find("x"), db::DatabaseError);
}

TEST_F(Search, LimitsOffsetsAndOrderOfWorksCreatedTogether) {
    const auto [project, work] = library();
    const Work a = store.createWork(project.id, "a");
    const Work b = store.createWork(project.id, "b");
    // Equal creation times make the two works tie, so their items must be ordered by position and
    // then by id, across both works.
    exec(store, "UPDATE works SET createdAt='2030-01-01 00:00:00.000' WHERE id IN (?, ?)", a.id, b.id);
    QStringList a_items, b_items;
    for (int i = 0; i < 3; ++i) {
        a_items << store.addItem(a.id, SourceKind::note, "hit", std::nullopt).id;
        b_items << store.addItem(b.id, SourceKind::note, "hit", std::nullopt).id;
    }
    const QString older = store.addItem(work.id, SourceKind::note, "hit", std::nullopt).id;
    QStringList expected;
    // At each position there is one item from either work, and the smaller id goes first. With the
    // item of the older work at the end, the full list has seven entries.
    for (int i = 0; i < 3; ++i) {
        QStringList level = {a_items[i], b_items[i]};
        level.sort();
        expected << level;
    }
    expected << older;
    EXPECT_EQ(find("hit"), expected);
    // A limit of 0 is raised to 1 instead of returning nothing.
    EXPECT_EQ(find("hit", std::nullopt, std::nullopt, std::nullopt, 0), expected.mid(0, 1));
    // Offset 5 leaves the second item of the last pair and the older work's item, so the page
    // crosses from the tied works into the next one.
    EXPECT_EQ(find("hit", std::nullopt, std::nullopt, std::nullopt, 2, 5), expected.mid(5, 2));
    // A negative offset counts as 0.
    EXPECT_EQ(find("hit", std::nullopt, std::nullopt, std::nullopt, 3, -4), expected.mid(0, 3));

    // There are 600 matches and a request for 10000, but a page never exceeds 500.
    for (int i = 0; i < 600; ++i) store.addItem(work.id, SourceKind::note, "many", std::nullopt);
    EXPECT_EQ(find("many", std::nullopt, std::nullopt, std::nullopt, 10000).size(), 500);
}

// The paged search must give exactly what one filtering, ordering and paging
// statement gives, for every page and filter.
TEST_F(Search, PagesEqualThoseOfOneOrderedStatement) {
    const auto [p1, w1] = library("one");
    const auto [p2, w2] = library("two");
    const auto [p3, w3] = library("three");
    // The fixed seed gives the same words, kinds and states on each run, so a mismatch can be
    // reproduced.
    QRandomGenerator random(42);
    const QStringList words = {"alpha", "Beta", "감자", "gamma", "délta", "x_y", "50%", "감자튀김"};
    std::vector<Work> works = {w1, w2, w3};
    // Even i goes to the second project and odd i to the first. With the three starting works in
    // front, works[3], [5], [7] and [9] belong to p2 and works[4], [6], [8] and [10] to p1, each
    // titled with one of the words so that titles can match too.
    for (int i = 0; i < 8; ++i) works.push_back(store.createWork(i % 2 ? p1.id : p2.id, words[i % words.size()]));
    // Works created at the same instant interleave: three here, two in the
    // other project, one of each pair with a matching title.
    exec(store, "UPDATE works SET createdAt='2030-01-01 00:00:00.000' WHERE id IN (?, ?, ?)", works[3].id,
         works[4].id, works[5].id);
    exec(store, "UPDATE works SET createdAt='2020-01-01 00:00:00.000' WHERE id IN (?, ?)", works[6].id, works[8].id);
    for (int i = 0; i < 240; ++i) {
        const Work& work = works[random.bounded(static_cast<quint32>(works.size()))];
        const QString note = words[random.bounded(words.size())] + ' ' + words[random.bounded(words.size())];
        const SourceKind kind = random.bounded(2) ? SourceKind::note : SourceKind::capture;
        const QString id = kind == SourceKind::capture ? capture(work.id, note).id
                                                       : store.addItem(work.id, kind, note, std::nullopt).id;
        // About one item in three gets recognised text, and about a quarter of those rows are
        // "failed", which must act as if there were no text.
        if (random.bounded(3) == 0) recognised(id, words[random.bounded(words.size())] + " text",
                                               random.bounded(4) ? "ready" : "failed");
        if (random.bounded(5) == 0) store.finalize(id);
        if (random.bounded(9) == 0) store.trashItem(id);
    }
    // One work and one whole project are hidden after they have been filled, so their items exist
    // and would surface if either check were lost.
    store.trashWork(works[7].id);
    trashProjectRow(p3.id);

    // The state test belongs in the join condition: moved to WHERE, it would drop items without
    // ready text. For those, instr yields NULL, which neither the OR chain nor the CASE takes as
    // true. A NULL filter parameter switches that filter off.
    const char* reference =
        "SELECT i.id, CASE WHEN ?1 != '' AND instr(o.searchText, ?1) > 0 THEN substr(o.text,1,500) END\n"
        "FROM items i JOIN works w ON w.id = i.workID JOIN projects p ON p.id=w.projectID\n"
        "LEFT JOIN ocr_results o ON o.itemID=i.id AND o.state='ready'\n"
        "WHERE (?2 IS NULL OR w.projectID = ?2) AND w.isTrashed = 0 AND i.isTrashed = 0\n"
        "AND NOT EXISTS (SELECT 1 FROM project_trash t WHERE t.projectID=p.id)\n"
        "AND (?3 IS NULL OR i.source=?3) AND (?4 IS NULL OR i.isFinalized=?4)\n"
        "AND (?1 = '' OR instr(i.searchText, ?1) > 0 OR instr(w.searchTitle, ?1) > 0 OR instr(o.searchText, ?1) > 0)\n"
        "ORDER BY w.createdAt DESC, i.position, i.id LIMIT ?5 OFFSET ?6";

    struct Query {
        QString text;
        std::optional<QString> project;
        std::optional<SourceKind> source;
        std::optional<bool> finalized;
    };
    // Both blank queries carry a filter on purpose. Without one the store returns nothing, while
    // the reference statement would return everything.
    const std::vector<Query> queries = {
        {"alpha", std::nullopt, std::nullopt, std::nullopt}, {"TEXT", std::nullopt, std::nullopt, std::nullopt},
        {"beta", p1.id, std::nullopt, std::nullopt},         {"a", std::nullopt, SourceKind::capture, std::nullopt},
        {"", std::nullopt, SourceKind::note, std::nullopt},  {"", p2.id, std::nullopt, true},
        {"%", std::nullopt, std::nullopt, std::nullopt},     {"감", std::nullopt, std::nullopt, false},
        {"감자", std::nullopt, std::nullopt, std::nullopt},  {"감자", p2.id, SourceKind::note, std::nullopt},
    };
    // Pages in order, then back and forth (what was counted for the earlier
    // pages is reused), and again after writes that move the matches.
    std::vector<std::pair<int, int>> pages = {{7, 0}, {7, 7}, {25, 30}, {500, 0}, {3, 14}, {10, 40}, {2, 100}};
    // Adds six pages with limits from 1 to 30 and offsets from 0 to 159. All pages stay within the
    // limits the store accepts unchanged, since the reference statement does no clamping.
    for (int i = 0; i < 6; ++i)
        pages.emplace_back(1 + static_cast<int>(random.bounded(30)), static_cast<int>(random.bounded(160)));
    std::size_t compared = 0;
    // Runs one query over each page through both the reference and the store, and compares ids,
    // order and excerpts. The trace names the query, the page and whether the writes had happened.
    const auto comparePages = [&](const Query& query, const char* when) {
        for (const auto& [limit, offset] : pages) {
            SCOPED_TRACE(query.text.toStdString() + " " + std::to_string(limit) + "/" + std::to_string(offset) + when);
            // The reference statement expects folded text, so the test folds it here; the store is
            // given the raw query and folds it itself.
            const QString q = NotebookStore::searchable(query.text);
            std::optional<QString> sourceText;
            if (query.source) sourceText = rawValue(*query.source);
            const auto expected = store.database().read([&](db::Transaction& tx) {
                std::vector<std::pair<QString, std::optional<QString>>> rows;
                db::Statement s = tx.prepare(reference);
                s.bindAll(q, query.project, sourceText, query.finalized, limit, offset);
                while (s.step()) rows.emplace_back(s.text(0), s.optionalText(1));
                return rows;
            });
            std::vector<std::pair<QString, std::optional<QString>>> actual;
            for (const SearchHit& hit :
                 store.searchItems(query.project, query.text, query.source, query.finalized, limit, offset))
                actual.emplace_back(hit.id(), hit.ocrText);
            EXPECT_EQ(actual, expected);
            // Counts the compared rows, because two empty pages are equal too and prove little.
            compared += expected.size();
        }
    };
    // Each query is compared, the data is changed, and the same query is compared again on the
    // same store. Anything remembered from the first pass that ignored the writes would shift or
    // repeat rows in the second.
    for (std::size_t round = 0; round < queries.size(); ++round) {
        comparePages(queries[round], "");
        // A match added to one of the newest works, an item of a work in view
        // trashed, a note changed.
        store.addItem(works[3].id, SourceKind::note, words[static_cast<int>(round % 8)] + " alpha 감자", std::nullopt);
        // The remainder runs over works[0] to works[6], which leaves out the trashed works[7].
        const std::vector<CaptureItem> items = store.items(works[round % 7].id);
        if (!items.empty()) store.trashItem(items.front().id);
        // The first item has just been trashed, so a second one is needed before the last can be
        // edited; with a single item, front and back would be the same.
        if (items.size() > 1) store.updateNote(items.back().id, "Beta 감자튀김 text");
        comparePages(queries[round], " after writes");
    }
    // Guards against a run that passes because hardly anything matched: more than 400 rows must
    // really have been compared.
    EXPECT_GT(compared, 400u);
}
