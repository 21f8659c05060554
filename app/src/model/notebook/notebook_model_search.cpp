// Search paging and the trash lists.
#include "model/common/error_text.h"
#include "model/notebook/notebook_model.h"
#include "store/notebook_store.h"

namespace glimmerpad {

QString NotebookModel::searchTerm() const { return quillstone::NotebookStore::searchable(searchQuery_.trimmed()); }

bool NotebookModel::hasSearch() const
{
    return searchSource_ != SearchSource::all || searchCompletion_ != SearchCompletion::all ||
           !searchTerm().isEmpty();
}

void NotebookModel::refreshSearch()
{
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
        const bool full = hits.size() == static_cast<std::size_t>(kSearchPageSize);
        publish(searchResults_, std::move(hits));
        publish(searchHasMore_, full);
    } catch (const std::exception& error) {
        publish(searchResults_, {});
        publish(searchHasMore_, false);
        setErrorMessage(QStringLiteral("검색하지 못했습니다. ") + errorText(error));
    }
}

void NotebookModel::loadMoreSearch()
{
    quillstone::NotebookStore* const open = store();
    if (!open || !selectedProjectID_ || !searchHasMore_)
        return;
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
        setErrorMessage(errorText(error));
    }
}

void NotebookModel::clearSearch()
{
    setSearchQuery(QString());
    setSearchSource(SearchSource::all);
    setSearchCompletion(SearchCompletion::all);
}

void NotebookModel::refreshTrash()
{
    quillstone::NotebookStore* const open = store();
    if (!open || !selectedProjectID_)
        return;
    try {
        publish(trashedItems_, open->trashedItems(*selectedProjectID_));
        publish(trashedWorks_, open->trashedWorks(*selectedProjectID_));
    } catch (const std::exception& error) {
        setErrorMessage(errorText(error));
    }
}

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
