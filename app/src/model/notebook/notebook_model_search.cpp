// Search paging and the trash lists.
#include "model/common/background_task.h"
#include "model/common/error_text.h"
#include "model/notebook/notebook_model.h"
#include "model/notebook/open_library.h"
#include "store/notebook_store.h"
#include "store/store_error.h"

#include <algorithm>

namespace glimmerpad {

namespace {

// Note changes closer together than this share one search.
constexpr int kSearchRefreshDelayMs = 250;

// Both lists come from one background read and travel back together, so refreshTrash can replace
// items and works in the same step.
struct TrashLists {
    std::vector<quillstone::TrashedItemPreview> items;
    std::vector<quillstone::Work> works;
};

// What a background refresh brings back: the joined pages in search order, and whether the last
// page was full. The changed items are read separately by ID because they may no longer match the
// search.
struct RefreshedSearch {
    std::vector<quillstone::SearchHit> hits;
    bool hasMore = false;
    // The changed hits' items as they are now.
    QHash<QString, quillstone::CaptureItem> changed;
};

}  // namespace

// Uses the same searchable form that searchProjectMatches applies to project names, so the two can
// be compared directly.
QString NotebookModel::searchTerm() const { return quillstone::NotebookStore::searchable(searchQuery_.trimmed()); }

// A source or completion filter counts as a search by itself, even with an empty query.
bool NotebookModel::hasSearch() const
{
    return searchSource_ != SearchSource::all || searchCompletion_ != SearchCompletion::all ||
           !searchTerm().isEmpty();
}

// Reads the first page at once on the calling thread and discards refresh work still pending.
// Raising the generation makes a background refresh already running drop its result. Without a
// library, a project or an active search, the results are emptied instead.
void NotebookModel::refreshSearch()
{
    // First, so that what the write shows does not ask for a refresh of
    // the search about to be replaced.
    if (store() && selectedProjectID_ && hasSearch())
        writeNotesBeforeReading();
    ++searchGeneration_;
    changedSearchHits_.clear();
    if (searchRefreshTimer_)
        searchRefreshTimer_->stop();
    searchRefreshAgain_ = false;
    quillstone::NotebookStore* const open = store();
    if (!open || !selectedProjectID_ || !hasSearch()) {
        publish(searchResults_, {});
        publish(searchHasMore_, false);
        return;
    }
    const std::optional<QString> project =
        searchScope_ == SearchScope::allProjects ? std::nullopt : selectedProjectID_;
    try {
        std::vector<quillstone::SearchHit> hits = open->searchItems(
            project, searchQuery_, sourceKind(searchSource_), finalizedFilter(searchCompletion_), kSearchPageSize, 0);
        // A full page is taken to mean that more may follow. If the hits fill exactly two pages,
        // the second still reports more, and the next load returns an empty page that clears the
        // flag.
        const bool full = hits.size() == static_cast<std::size_t>(kSearchPageSize);
        publish(searchResults_, std::move(hits));
        publish(searchHasMore_, full);
    } catch (const std::exception& error) {
        publish(searchResults_, {});
        publish(searchHasMore_, false);
        setErrorMessage(QStringLiteral("검색하지 못했습니다. ") + errorText(error));
    }
}

// Only an item already among the hits is remembered. The refresh then keeps it in place if its new
// note no longer matches.
void NotebookModel::refreshSearchAfterNoteChange(const QString& itemID)
{
    if (std::any_of(searchResults_.begin(), searchResults_.end(),
                    [&](const quillstone::SearchHit& hit) { return hit.item.id == itemID; }))
        changedSearchHits_.insert(itemID);
    refreshSearchAfterItemChange();
}

// Trashed hits leave the list at once, and the rest is left to a delayed background search. Each
// call restarts the timer, so a burst shares one search: calls at 0, 100 and 200 ms fire it once,
// at about 450 ms.
void NotebookModel::refreshSearchAfterItemChange(const QStringList& trashedItemIDs)
{
    if (!hasSearch()) {
        refreshSearch();
        return;
    }
    if (!trashedItemIDs.isEmpty()) {
        std::vector<quillstone::SearchHit> kept;
        kept.reserve(searchResults_.size());
        for (const quillstone::SearchHit& hit : searchResults_) {
            if (!trashedItemIDs.contains(hit.item.id))
                kept.push_back(hit);
        }
        for (const QString& id : trashedItemIDs)
            changedSearchHits_.remove(id);
        if (kept.size() != searchResults_.size())
            publish(searchResults_, std::move(kept));
    }
    // A refresh already running may have read the library before this change.
    ++searchRefreshAsked_;
    if (!searchRefreshTimer_) {
        searchRefreshTimer_ = new QTimer(this);
        searchRefreshTimer_->setSingleShot(true);
        searchRefreshTimer_->setInterval(kSearchRefreshDelayMs);
        connect(searchRefreshTimer_, &QTimer::timeout, this, &NotebookModel::startSearchRefresh);
    }
    searchRefreshTimer_->start();
}

// Searches again in the background and merges the result with what is shown. One refresh runs at a
// time; a request made meanwhile sets searchRefreshAgain_, and the completion starts over with the
// state of that moment.
void NotebookModel::startSearchRefresh()
{
    if (!library_ || !selectedProjectID_ || !hasSearch())
        return;
    if (searchRefreshRunning_) {
        // The running one may have read the library before the latest change.
        searchRefreshAgain_ = true;
        return;
    }
    const std::optional<QString> project =
        searchScope_ == SearchScope::allProjects ? std::nullopt : selectedProjectID_;
    // As many hits as are loaded, in pages, so that nothing loaded goes away.
    const std::size_t wanted = std::max<std::size_t>(static_cast<std::size_t>(kSearchPageSize), searchResults_.size());
    // The generation reveals a replaced search or a newly loaded page, and the asked count reveals
    // a later item change. The result is shown only if neither has moved by the time it arrives.
    const std::uint64_t generation = searchGeneration_;
    const std::uint64_t asked = searchRefreshAsked_;
    searchRefreshRunning_ = true;
    runInBackground(
        this,
        [library = library_, project, query = searchQuery_, source = sourceKind(searchSource_),
         finalized = finalizedFilter(searchCompletion_), wanted, changed = changedSearchHits_] {
            RefreshedSearch refreshed;
            for (const QString& id : changed) {
                try {
                    refreshed.changed.insert(id, library->store().item(id));
                } catch (const quillstone::StoreError&) {
                    // Gone since: it leaves the results with the others.
                }
            }
            for (;;) {
                // Reads at most 500 hits per call, each call starting after those already
                // gathered. For 1200 wanted hits the limits are 500, 500 and 200, at offsets 0,
                // 500 and 1000. A page shorter than its limit ends the loop early.
                const std::size_t limit = std::min<std::size_t>(500, wanted - refreshed.hits.size());
                std::vector<quillstone::SearchHit> page =
                    library->store().searchItems(project, query, source, finalized, static_cast<std::int64_t>(limit),
                                                 static_cast<std::int64_t>(refreshed.hits.size()));
                const bool full = page.size() == limit;
                refreshed.hits.insert(refreshed.hits.end(), std::make_move_iterator(page.begin()),
                                      std::make_move_iterator(page.end()));
                if (!full || refreshed.hits.size() >= wanted) {
                    refreshed.hasMore = full;
                    return refreshed;
                }
            }
        },
        [this, generation, asked](TaskOutcome<RefreshedSearch> outcome) {
            searchRefreshRunning_ = false;
            // Checked before the outcome is looked at: with another run due, this one's hits or
            // error no longer matter.
            if (searchRefreshAgain_) {
                searchRefreshAgain_ = false;
                startSearchRefresh();
                return;
            }
            // Overtaken by another search, or by a change asked for after it
            // began (whose own refresh is on its way): what it read is older
            // than what was asked for, and is never shown.
            if (generation != searchGeneration_ || asked != searchRefreshAsked_)
                return;
            if (!outcome.value) {
                // An outcome with neither value nor error ends quietly, and the shown hits stay.
                if (outcome.error)
                    setErrorMessage(QStringLiteral("검색하지 못했습니다. ") + *outcome.error);
                return;
            }
            std::vector<quillstone::SearchHit> hits = std::move(outcome.value->hits);
            // A changed hit that no longer matches stays where it was shown,
            // with its new note, until the search itself changes.
            for (std::size_t shown = 0; shown < searchResults_.size(); ++shown) {
                const QString& id = searchResults_[shown].item.id;
                const auto current = outcome.value->changed.constFind(id);
                // Passes over hits that were not marked as changed, items that could not be read
                // or are now trashed, and hits the new search found itself, which are already up
                // to date.
                if (current == outcome.value->changed.constEnd() || current->isTrashed ||
                    std::any_of(hits.begin(), hits.end(),
                                [&](const quillstone::SearchHit& hit) { return hit.item.id == id; }))
                    continue;
                quillstone::SearchHit kept = searchResults_[shown];
                kept.item = *current;
                // The old position may lie beyond the new list, so it is capped: a hit shown at
                // index 7 goes to the end of a list of four, at index 4. Going through the old
                // list from the front puts earlier kept hits in place before later ones are
                // positioned.
                hits.insert(hits.begin() + static_cast<std::ptrdiff_t>(std::min(shown, hits.size())), std::move(kept));
            }
            publish(searchResults_, std::move(hits));
            publish(searchHasMore_, outcome.value->hasMore);
        });
}

void NotebookModel::loadMoreSearch()
{
    quillstone::NotebookStore* const open = store();
    if (!open || !selectedProjectID_ || !searchHasMore_)
        return;
    // Typed notes are written first, so that the page is read from a store that already holds
    // them.
    writeNotesBeforeReading();
    // A background refresh started before this page would drop it; it runs
    // again once this page is in.
    ++searchGeneration_;
    if (searchRefreshRunning_)
        searchRefreshAgain_ = true;
    const std::optional<QString> project =
        searchScope_ == SearchScope::allProjects ? std::nullopt : selectedProjectID_;
    try {
        std::vector<quillstone::SearchHit> page =
            open->searchItems(project, searchQuery_, sourceKind(searchSource_), finalizedFilter(searchCompletion_),
                              kSearchPageSize, static_cast<std::int64_t>(searchResults_.size()));
        const bool full = page.size() == static_cast<std::size_t>(kSearchPageSize);
        std::vector<quillstone::SearchHit> results = searchResults_;
        results.insert(results.end(), std::make_move_iterator(page.begin()), std::make_move_iterator(page.end()));
        publish(searchResults_, std::move(results));
        publish(searchHasMore_, full);
    } catch (const std::exception& error) {
        // A failed page leaves the shown hits and searchHasMore_ as they were, so loading can be
        // tried again.
        setErrorMessage(errorText(error));
    }
}

void NotebookModel::clearSearch()
{
    setSearchQuery(QString());
    setSearchSource(SearchSource::all);
    setSearchCompletion(SearchCompletion::all);
}

// The newest request wins: each call raises trashGeneration_, and a read that finishes under an
// older number is ignored. Until the newest read ends, readingTrash_ stays set, which makes
// leaveEmptiedTrash wait.
void NotebookModel::refreshTrash()
{
    const std::uint64_t generation = ++trashGeneration_;
    // The generation has already been raised here, so a read still running cannot refill the lists
    // after they are emptied.
    if (!store() || !selectedProjectID_ || !showingTrash_) {
        ChangeBatch batch(*this);
        publish(trashedItems_, {});
        publish(trashedWorks_, {});
        publish(readingTrash_, false);
        return;
    }
    writeNotesBeforeReading();
    publish(readingTrash_, true);
    runInBackground(
        this,
        [library = library_, project = *selectedProjectID_] {
            TrashLists lists;
            lists.items = library->store().trashedItemPreviews(project, kTrashNoteCodePoints);
            lists.works = library->store().trashedWorks(project);
            return lists;
        },
        [this, generation](TaskOutcome<TrashLists> outcome) {
            if (generation != trashGeneration_)
                return;
            ChangeBatch batch(*this);
            publish(readingTrash_, false);
            if (outcome.value) {
                publish(trashedItems_, std::move(outcome.value->items));
                publish(trashedWorks_, std::move(outcome.value->works));
            } else if (outcome.error) {
                setErrorMessage(*outcome.error);
            }
            // Carries out a leaveEmptiedTrash call that arrived during the read. By now
            // readingTrash_ is false, so the call goes on to check the lists instead of deferring
            // again.
            if (leaveTrashWhenRead_) {
                leaveTrashWhenRead_ = false;
                leaveEmptiedTrash();
            }
        });
}

// Finds projects whose name contains the term, in the order of projects_. Any source or completion
// filter gives an empty list, since a project itself has neither property to test here. When the
// scope is not all projects, only the selected one can match.
std::vector<quillstone::Project> NotebookModel::searchProjectMatches() const
{
    const QString term = searchTerm();
    if (term.isEmpty() || searchSource_ != SearchSource::all || searchCompletion_ != SearchCompletion::all)
        return {};
    std::vector<quillstone::Project> matches;
    for (const quillstone::Project& project : projects_) {
        const bool inScope = searchScope_ == SearchScope::allProjects ||
                             (selectedProjectID_ && project.id == *selectedProjectID_);
        if (inScope && quillstone::NotebookStore::searchable(project.name).contains(term))
            matches.push_back(project);
    }
    return matches;
}

}  // namespace glimmerpad
