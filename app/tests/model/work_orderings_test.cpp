/*
 * Builds works with fixed creation and modification times and compares the orders NotebookModel
 * derives from them: the chosen sort, the recent works, and the matches of a search. The fixture
 * writes the times straight into the database, so a test calls reload() after its last change and
 * before it reads the model.
 */
#include "model_fixture.h"

using namespace modeltest;

namespace {

struct OrderingFixture {
    Fixture f;
    std::unique_ptr<NotebookModel> model = f.open();
    NotebookStore& store = *model->store();
    QString project = *model->selectedProjectID();

    // A work with a fixed creation time (minutes after a base) and, unless
    // `modified` is negative, a later fixed modification time.
    QString work(const QString& title, int created, int modified = -1, bool pinned = false,
                 const QString& projectID = {}) {
        const quillstone::Work made = store.createWork(projectID.isEmpty() ? project : projectID, title);
        const QString at = QStringLiteral("2026-01-01 %1:%2:00.000")
                               .arg(created / 60, 2, 10, QLatin1Char('0'))
                               .arg(created % 60, 2, 10, QLatin1Char('0'));
        store.database().write([&](quillstone::db::Transaction& tx) {
            tx.execute("UPDATE works SET createdAt=? WHERE id=?", at, made.id);
            // First set to the creation time, so a work without `modified` counts as last modified
            // when it was made. A value of 0 to 59 then moves it to the next day, later than
            // creation times below 1440 minutes.
            tx.execute("UPDATE work_details SET modifiedAt=? WHERE workID=?", at, made.id);
            if (modified >= 0) {
                tx.execute("UPDATE work_details SET modifiedAt=? WHERE workID=?",
                           QStringLiteral("2026-01-02 00:%1:00.000").arg(modified, 2, 10, QLatin1Char('0')), made.id);
            }
        });
        if (pinned) store.setWorkPinned(made.id, true);
        return made.id;
    }

    void reload() { model->load(*store.selection()); }

    QStringList titles(const std::vector<quillstone::Work>& works) {
        QStringList list;
        for (const auto& w : works) list << w.title;
        return list;
    }
    QStringList titles(const std::vector<MoveTarget>& targets) {
        QStringList list;
        for (const auto& t : targets) list << t.work.title;
        return list;
    }
};

}  // namespace

TEST(WorkOrderings, DisplayedWorksFollowTheChosenSortWithPinnedWorksFirst) {
    // "새 작업", made today, is the newest and the last modified.
    OrderingFixture o;
    o.work("작업 10", 1, 5);
    o.work("작업 2", 2);
    o.work("beta", 3, 1);
    o.work("Alpha", 4, 3, true);
    o.work("작업 10", 4, 2);  // same title and creation time as the others
    o.reload();

    // The expected manual order is whatever works() gives, so that case checks that
    // displayedWorks() leaves it alone.
    const QStringList manual = o.titles(o.model->works());
    struct Case {
        WorkSort sort;
        QStringList expected;
    };
    // Under created, Alpha leads because it is pinned, then come today's work and minutes 4, 3, 2
    // and 1. Titles compare numbers by value, putting 작업 2 before 작업 10. Under modified, 작업 2 is
    // last, since its time fell back to its creation a day earlier.
    for (const Case& c : std::vector<Case>{
             {WorkSort::manual, manual},
             {WorkSort::title, {"Alpha", "beta", "새 작업", "작업 2", "작업 10", "작업 10"}},
             {WorkSort::created, {"Alpha", "새 작업", "작업 10", "beta", "작업 2", "작업 10"}},
             {WorkSort::modified, {"Alpha", "새 작업", "작업 10", "작업 10", "beta", "작업 2"}},
         }) {
        SCOPED_TRACE(rawValue(c.sort).toStdString());
        o.model->setWorkSort(c.sort);
        const auto works = o.model->displayedWorks();
        EXPECT_EQ(o.titles(works), c.expected);
        // Equal titles, or equal creation times, go by identifier.
        if (c.sort == WorkSort::title) {
            EXPECT_LT(works[4].id, works[5].id);
        }
    }
}

TEST(WorkOrderings, RecentWorksAndSearchMatchesNewestFirst) {
    OrderingFixture o;
    const quillstone::Project other = o.store.createProject(QStringLiteral("다른"));
    for (int i = 0; i < 11; ++i) o.work(QStringLiteral("회의 %1").arg(i), 10 + i);
    const QString gone = o.work(QStringLiteral("회의 삭제"), 50);
    o.work(QStringLiteral("다른 회의"), 40, -1, false, other.id);
    o.store.trashWork(gone);
    o.reload();

    const auto recent = o.model->recentWorks();
    // Thirteen works are live: the initial one, eleven here and one in the other project. The list
    // stops at ten, so after the three newest come 회의 9 down to 회의 3.
    ASSERT_EQ(recent.size(), 10u);
    EXPECT_EQ(o.titles(recent).mid(0, 3), (QStringList{"새 작업", "다른 회의", "회의 10"}));
    EXPECT_EQ(recent[9].work.title, "회의 3");

    EXPECT_TRUE(o.model->searchWorkMatches().empty());
    o.model->setSearchQuery(" 회의 ");
    // The spaces around the query do not count. Eleven titles match in the current project; the
    // trashed work is left out, and the wider scope adds one more for twelve.
    const auto matches = o.model->searchWorkMatches();
    ASSERT_EQ(matches.size(), 11u);
    EXPECT_EQ(matches[0].work.title, "회의 10");
    o.model->setSearchScope(SearchScope::allProjects);
    EXPECT_EQ(o.titles(o.model->searchWorkMatches()).front(), "다른 회의");
    EXPECT_EQ(o.model->searchWorkMatches().size(), 12u);

    // A filter other than all has no work matches.
    o.model->setSearchCompletion(SearchCompletion::finalized);
    EXPECT_TRUE(o.model->searchWorkMatches().empty());
    // Back to all, so that the source filter alone accounts for the next empty result.
    o.model->setSearchCompletion(SearchCompletion::all);
    o.model->setSearchSource(SearchSource::capture);
    EXPECT_TRUE(o.model->searchWorkMatches().empty());
}
